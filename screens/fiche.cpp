// Code-described forms: building the instance, the five control classes,
// showing, validating and storing, and the default handler.
#include "screens/fiche.h"

#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "base/txt.h"
#include "db/bd_report.h"
#include "db/schema_access.h"
#include "db/schema_arena.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"

using namespace schema_col;

namespace {

// ---- The instance, pinned while its addresses are held ------------------------------

// Locks and pins the instance for the scope; the address stays valid
// whatever the calls inside allocate. Errors unwind through the destructor.
class pinned {
 public:
  // The base address is read once, at the lock, so pointers from inst, field, group and priv hold
  // only while this object lives. Code that needs a field later keeps its 16-bit offset, which
  // stays meaningful across unlocks, and pins again.
  explicit pinned(mm_handle h) : h_(h), base_(static_cast<uint8_t *>(*mm_lock(h, 1))) {}
  ~pinned() { mm_unlock(h_, 1); }
  pinned(const pinned &) = delete;
  pinned &operator=(const pinned &) = delete;
  fiche_instance *inst() const { return reinterpret_cast<fiche_instance *>(base_); }
  fiche_field_block *field(uint16_t off) const {
    return reinterpret_cast<fiche_field_block *>(base_ + off);
  }
  fiche_group_block *group(uint16_t i) const {
    return reinterpret_cast<fiche_group_block *>(base_ + inst()->group_offsets[i]);
  }
  void *priv(uint16_t field_off) const { return base_ + field(field_off)->priv; }

 private:
  mm_handle h_;
  uint8_t *base_;
};

// The wait cursor for the scope, given back on every exit.
class wait_cursor {
 public:
  wait_cursor() {
    cursor_get(&saved_);
    cursor_set(&fw_cursor_wait);
  }
  ~wait_cursor() { cursor_set(&saved_); }

 private:
  HCURSOR saved_ = 0;
};

// Room for at least one group offset is counted even for a form without groups.
size_t header_size(uint16_t groups) {
  return offsetof(fiche_instance, group_offsets) + sizeof(uint16_t) * (groups ? groups : 1);
}

// Rounds up to the next multiple of 8: 13 gives 16, while 16 stays 16. Every block and private
// area starts on such a boundary.
size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Every field's offset, over groups and fields in order.
template <class F>
void each_field(const pinned &p, F &&f) {
  // The walk relies on the layout made by fiche_build: each group block is followed directly by
  // its field blocks, each rounded up to 8 bytes. A change to either side must be made in both,
  // and in the loops that walk one group by hand.
  fiche_instance *in = p.inst();
  for (uint16_t g = 0; g < in->form.count; ++g) {
    uint16_t off = uint16_t(in->group_offsets[g] + align8(sizeof(fiche_group_block)));
    uint16_t n = p.group(g)->desc.count;
    for (uint16_t i = 0; i < n; ++i) {
      f(g, off);
      off = uint16_t(off + align8(sizeof(fiche_field_block)));
    }
  }
}

// Type 0 means no type and answers false without reading a record.
bool type_holds_handle(uint32_t type) { return type && sc16(type, TYPE::is_handle); }

// Gives back the reference a value holds (text handles only) and makes it NULL.
void value_clear(bd_value *v, uint32_t type) {
  // The value's own domain decides whether a reference is given back, not the type passed in; that
  // type only marks the NULL left behind. A value must therefore carry the right domain before it
  // is stored in a field.
  if (!v->null1 && type_holds_handle(v->domain)) bd_value_data_release(v);
  *v = bd_value_null(type);
}

// dst := src with a reference of its own (text handles).
void value_assign(bd_value *dst, const bd_value *src, uint32_t type) {
  // The old content of dst goes first, so dst and src must be two distinct values. Only then is
  // the copy made and counted.
  value_clear(dst, type);
  *dst = *src;
  if (!dst->null1 && type_holds_handle(dst->domain)) bd_value_data_addref(dst);
}

uint16_t field_at(mm_handle inst, HWND dialog, int16_t control, bool *found) {
  // A control's slot holds the offset of its field block. Offset 0 is the instance header, never a
  // field, so 0 can stand for a control without a field.
  int32_t off = 0;
  *found = fw_get_slot(dialog, control, &off) != 0 && off != 0;
  (void)inst;
  return uint16_t(off);
}

// ---- Edit (kind 1) --------------------------------------------------------------------

struct edit_priv {
  // The last accepted text and the selection that went with it, kept so that edit_action can put
  // both back when a new text is refused.
  int16_t sel_start;
  int16_t sel_end;
  char text[VAL_TEXT_MAX + 1];
};

void edit_init(mm_handle h, uint16_t f) {
  pinned p(h);
  fiche_field_block *fb = p.field(f);
  auto *e = static_cast<edit_priv *>(p.priv(f));
  e->sel_start = e->sel_end = 0;
  e->text[0] = 0;
  fb->flags |= FICHE_CHANGED;
  // The empty text is tested as well: where the type does not accept it, the field starts as
  // invalid and edit_store turns it into NULL.
  if (!fb->valid_str(e->text)) fb->flags |= FICHE_INVALID;
}

// Reads the control and either accepts its text as the new reference text or puts the previous one
// back with its selection and beeps. Validity is then judged again on the text kept, whichever it
// was.
void edit_action(mm_handle h, uint16_t f, fm_message *) {
  pinned p(h);
  fiche_field_block *fb = p.field(f);
  auto *e = static_cast<edit_priv *>(p.priv(f));
  HWND d = p.inst()->dialog;
  char typed[VAL_TEXT_MAX + 2];
  dlg_get_text(d, fb->control, typed, sizeof typed);
  fb->flags = uint16_t((fb->flags | FICHE_CHANGED) & ~FICHE_INVALID);
  // A blank text is let through even when the type's check refuses it, so that the user can empty
  // the field. The test at the end then marks it invalid, and it is stored as NULL.
  if (fb->valid_str(typed) || txt_is_blank(typed)) {
    txt_copy_n(e->text, typed, sizeof e->text);
    dlg_get_selection(d, fb->control, &e->sel_start, &e->sel_end);
  } else {
    dlg_set_text(d, fb->control, e->text);
    // The selection is packed with its start in the low half and its end in the high half: 3 and 5
    // give 0x00050003. The start passes through uint16_t so that a negative one does not spread
    // its sign into the end.
    dlg_select_text(d, fb->control, int32_t(uint16_t(e->sel_start)) | (int32_t(e->sel_end) << 16));
    env_beep();
  }
  if (!fb->valid_str(e->text)) fb->flags |= FICHE_INVALID;
}

// Shows the value's text form (empty for NULL) in the field's control.
void show_text(mm_handle h, uint16_t f, const bd_value *v, char *text) {
  // The caller's buffer must hold VAL_TEXT_SIZE bytes. The dialog and control number are copied
  // out so that the control is written after the pin is released.
  HWND d;
  int16_t id;
  {
    pinned p(h);
    fiche_field_block *fb = p.field(f);
    text[0] = 0;
    if (!v->null1) fb->to_str(text, v->data1);
    d = p.inst()->dialog;
    id = fb->control;
  }
  dlg_set_text(d, id, text);
}

void edit_show(mm_handle h, uint16_t f, const bd_value *v) {
  char text[VAL_TEXT_SIZE];
  show_text(h, f, v, text);
  pinned p(h);
  fiche_field_block *fb = p.field(f);
  auto *e = static_cast<edit_priv *>(p.priv(f));
  // The text shown becomes the one edit_action falls back to, with the selection at the start. The
  // changed flag makes the next store convert the text again.
  txt_copy_n(e->text, text, sizeof e->text);
  e->sel_start = e->sel_end = 0;
  fb->flags = uint16_t((fb->flags | FICHE_CHANGED) & ~FICHE_INVALID);
  if (!fb->valid_str(text)) fb->flags |= FICHE_INVALID;
}

void edit_store(mm_handle h, uint16_t f) {
  pinned p(h);
  fiche_field_block *fb = p.field(f);
  // Nothing is converted while the text is unchanged since the last store, so calling store
  // repeatedly costs little and leaves next as it is.
  if (!(fb->flags & FICHE_CHANGED)) return;
  auto *e = static_cast<edit_priv *>(p.priv(f));
  value_clear(&fb->next, fb->type);
  // An invalid text leaves next as the NULL just set; the caller learns of it only through that
  // NULL.
  if (!(fb->flags & FICHE_INVALID)) {
    char text[VAL_TEXT_SIZE];
    // The conversion works on a copy, so the field's private text stays as typed whatever from_str
    // does with its argument.
    txt_copy_n(text, e->text, sizeof text);
    bd_value v = bd_value_null(fb->type);
    fb->from_str(v.data1, text);
    // from_str fills only the data bytes, so the value made as NULL must be marked present by
    // hand.
    v.null1 = 0;
    fb->next = v;
  }
  fb->flags &= uint16_t(~FICHE_CHANGED);
}

// ---- Check box (kind 2) -------------------------------------------------------------

void check_init(mm_handle h, uint16_t f) {
  pinned p(h);
  *static_cast<int16_t *>(p.priv(f)) = 0;
  p.field(f)->flags |= FICHE_CHANGED;
}

void check_action(mm_handle h, uint16_t f, fm_message *) {
  pinned p(h);
  fiche_field_block *fb = p.field(f);
  int16_t state = 0;
  dlg_get_check(p.inst()->dialog, fb->control, &state);
  *static_cast<int16_t *>(p.priv(f)) = state;
  fb->flags |= FICHE_CHANGED;
}

void check_show(mm_handle h, uint16_t f, const bd_value *v) {
  pinned p(h);
  fiche_field_block *fb = p.field(f);
  int16_t state = 0;
  // A NULL value shows as state 0, the same as an unchecked box.
  if (!v->null1) std::memcpy(&state, v->data1, 2);
  *static_cast<int16_t *>(p.priv(f)) = state;
  dlg_set_check(p.inst()->dialog, fb->control, state);
  fb->flags |= FICHE_CHANGED;
}

void check_store(mm_handle h, uint16_t f) {
  pinned p(h);
  fiche_field_block *fb = p.field(f);
  if (!(fb->flags & FICHE_CHANGED)) return;
  int16_t state = *static_cast<int16_t *>(p.priv(f));
  value_clear(&fb->next, fb->type);
  fb->next = bd_value_u16(fb->type, uint16_t(state));
  // The domain is set to the field's type after the value is made, because value_clear and
  // value_assign judge the value by its domain.
  fb->next.domain = fb->type;
  fb->flags &= uint16_t(~FICHE_CHANGED);
}

// ---- Static text (kind 4) -----------------------------------------------------------

void static_show(mm_handle h, uint16_t f, const bd_value *v) {
  char text[VAL_TEXT_SIZE];
  show_text(h, f, v, text);
}

// ---- Multi-line edit (kind 11) ------------------------------------------------------

void multi_init(mm_handle h, uint16_t f) {
  // One byte is enough for the terminating NUL of an empty text. From here until multi_release the
  // private area holds a handle of its own.
  mm_handle text = mm_alloc(1, 1);
  pinned p(h);
  static_cast<char *>(mm_deref(text, 1))[0] = 0;
  *static_cast<mm_handle *>(p.priv(f)) = text;
  p.field(f)->flags |= FICHE_CHANGED;
}

void multi_release(mm_handle h, uint16_t f) {
  pinned p(h);
  auto *t = static_cast<mm_handle *>(p.priv(f));
  if (*t) mm_free(*t, 0);
  *t = 0;
}

void multi_action(mm_handle h, uint16_t f, fm_message *) {
  pinned p(h);
  // The typed text stays in the control and is fetched only by multi_store, unlike the single-line
  // edit, which checks it at each action.
  p.field(f)->flags |= FICHE_CHANGED;
}

// Takes a reference to the new text, swaps it into the private area, releases the old one and then
// hands the text to the control. Taking the new reference first matters when the same handle is
// shown again: its count cannot reach zero in between.
void multi_show(mm_handle h, uint16_t f, const bd_value *v) {
  mm_handle shown;
  HWND d;
  int16_t id;
  {
    pinned p(h);
    fiche_field_block *fb = p.field(f);
    d = p.inst()->dialog;
    id = fb->control;
    fb->flags |= FICHE_CHANGED;
    if (!v->null1 && v->h1()) {
      shown = v->h1();
      mm_addref(shown);
    } else {
      shown = 0;
    }
  }
  // A NULL value, or one without a handle, is shown through a fresh empty text, so the private
  // area still ends up with a handle to release.
  if (!shown) {
    shown = mm_alloc(1, 1);
    static_cast<char *>(mm_deref(shown, 1))[0] = 0;
  }
  mm_handle old;
  {
    pinned p(h);
    auto *t = static_cast<mm_handle *>(p.priv(f));
    old = *t;
    *t = shown;
  }
  if (old) mm_free(old, 0);
  dlg_set_text_handle(d, id, shown);
}

// Fetches the control's text as a handle and passes it to next without a further reference. The
// control is read between two pins, so the field is looked up again afterwards.
void multi_store(mm_handle h, uint16_t f) {
  HWND d;
  int16_t id;
  uint32_t type;
  {
    pinned p(h);
    fiche_field_block *fb = p.field(f);
    if (!(fb->flags & FICHE_CHANGED)) return;
    d = p.inst()->dialog;
    id = fb->control;
    type = fb->type;
  }
  mm_handle text = 0;
  dlg_get_text_handle(d, id, 0, &text);
  bool blank = txt_is_blank(static_cast<const char *>(mm_deref(text, 0))) != 0;
  pinned p(h);
  fiche_field_block *fb = p.field(f);
  value_clear(&fb->next, type);
  // A blank text counts as no value: its handle is freed and next stays the NULL that value_clear
  // left.
  if (blank) {
    mm_free(text, 0);
  } else {
    fb->next.null1 = 0;
    fb->next.set_h1(text);
  }
  fb->flags &= uint16_t(~FICHE_CHANGED);
}

// Each row gives the kind, the size of the private data, then init, release, action, show and
// store. A null operation is skipped by the callers; a class without store, such as the static
// text, is displayed but never validated or written.
const fiche_control_class g_classes[] = {
    {DLG_KIND_EDIT, sizeof(edit_priv), edit_init, nullptr, edit_action, edit_show, edit_store},
    {DLG_KIND_CHECKBOX, sizeof(int16_t), check_init, nullptr, check_action, check_show, check_store},
    {DLG_KIND_PUSHBUTTON, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    {DLG_KIND_STATIC, 0, nullptr, nullptr, nullptr, static_show, nullptr},
    {DLG_KIND_MULTILINE, sizeof(mm_handle), multi_init, multi_release, multi_action, multi_show,
     multi_store},
};

// ---- Resolution -----------------------------------------------------------------------

uint32_t resolve_attr(const fiche_field_descriptor &fd, uint32_t comp) {
  // A record given by the descriptor comes before a name. An ATTR record is used as it is, an
  // ATTR_UNIQ one is looked up in the group's comp, and a record of another table gives 0 without
  // trying the name. A field with 0 has no attribute and is left out of showing and storing.
  if (fd.attr && *fd.attr) {
    uint32_t rec = *fd.attr;
    int table = schema_arena_table_of(sc_arena(), rec);
    if (table == int(T_ATTR)) return rec;
    if (table == int(T_ATTR_UNIQ) && comp) return schema_attr_of_relation(comp, rec);
    return 0;
  }
  if (fd.attr_name && comp) {
    uint32_t uniq = schema_attr_name_find(fd.attr_name);
    return uniq ? schema_attr_of_relation(comp, uniq) : 0;
  }
  return 0;
}

// P must be the signature of the procedure kept in that column, since the cast checks nothing. The
// fallback serves both a type of 0 and a type without such a procedure.
template <class P>
P type_proc_or(uint32_t type, uint32_t col, P fallback) {
  schema_proc p = type ? bd_type_proc(type, col) : nullptr;
  return p ? reinterpret_cast<P>(p) : fallback;
}

// The name of an attribute: entry 0 of its list.
void attr_display_name(char *out, uint32_t attr) {
  env_table_string(out, VAL_TEXT_SIZE, sc16(attr, ATTR::no_ressource), 0);
}

void show_message(const char *text) { fw_message_box(nullptr, text, 1, 1, 0); }

// Selects from 0 to 0x7FFF, packed as in edit_action, which covers the whole text.
void focus_whole(HWND d, int16_t id) { dlg_select_text(d, id, int32_t(0x7FFF) << 16); }

// The attribute a violation names: a missing value's attribute, a duplicate
// key's first sorted component; 0 for the others.
uint32_t violation_attr(const bd_violation &v) {
  if (v.code == BD_VIOL_MANDATORY) return v.attr;
  if (v.code == BD_VIOL_DUPLICATE && v.key) {
    for (uint32_t ac : sc_list(v.key, COLL::ppmattr_coll))
      if (sc16(ac, ATTR_COLL::ordre_tri)) return sc32(ac, ATTR_COLL::pmattr);
  }
  return 0;
}

}  // namespace

// Null for a kind without a class: such a field gets no private data and no operations, but still
// has a block and a slot.
const fiche_control_class *fiche_class_of_kind(int16_t kind) {
  for (const fiche_control_class &c : g_classes)
    if (c.kind == kind) return &c;
  return nullptr;
}

// Gives 0 until fiche_build has stored the handle and again once fiche_destroy has cleared it;
// callers that can run outside that span test for it.
mm_handle fiche_instance_of(HWND dialog) {
  mm_handle h = 0;
  fw_get_user_data(dialog, 0, sizeof h, &h);
  return h;
}

// ---- Build and destroy ------------------------------------------------------------------

mm_handle fiche_build(HWND dialog, const fiche_form_descriptor *form,
                      std::span<const bd_value> values) {
  // 1. Size: header, group blocks, field blocks, then the private data.
  size_t size = align8(header_size(form->count));
  // Private data is summed apart because it all lies behind the last field block. Each area is
  // rounded up on its own, so two check boxes of 2 bytes take 16. The filling pass below must add
  // up the same sizes in the same order.
  size_t priv = 0;
  for (uint16_t g = 0; g < form->count; ++g) {
    const fiche_group_descriptor &gd = form->groups[g];
    size += align8(sizeof(fiche_group_block));
    for (uint16_t i = 0; i < gd.count; ++i) {
      size += align8(sizeof(fiche_field_block));
      int16_t kind = 0;
      dlg_get_item_kind(dialog, gd.fields[i].control, &kind);
      if (const fiche_control_class *c = fiche_class_of_kind(kind)) priv += align8(c->priv_size);
    }
  }
  size_t total = size + priv;
  // Group, field and private offsets are 16-bit, so the whole instance has to stay below 64 KB.
  // The test comes before anything is allocated.
  if (total > 0xFFF0) err_raise(MM_ERR_NO_MEMORY);
  // 2. The instance, zero-filled.
  mm_handle h = mm_alloc(1, uint32_t(total));
  // The zeros are relied on later: a group whose relation is unknown keeps comp 0, and a field
  // without a class keeps private offset 0.
  std::memset(mm_deref(h, 1), 0, total);
  struct fields_to_init {
    uint16_t off;
    const fiche_control_class *cls;
  };
  {
    pinned p(h);
    fiche_instance *in = p.inst();
    in->form = *form;
    in->dialog = dialog;
    in->user = 0;
    // Two positions advance together: at runs through the group and field blocks, and priv_at
    // starts where those blocks end.
    uint16_t at = uint16_t(align8(header_size(form->count)));
    uint16_t priv_at = uint16_t(size);
    for (uint16_t g = 0; g < form->count; ++g) {
      // 3. The group: its occurrence and its comp.
      const fiche_group_descriptor &gd = form->groups[g];
      in->group_offsets[g] = at;
      fiche_group_block *gb = p.group(g);
      gb->desc = gd;
      // A group beyond the given values gets an empty occurrence. Its fields then show NULL and
      // fiche_validate_store does not write them. The occurrence is copied without taking a
      // reference.
      gb->occ = g < values.size() ? values[g] : bd_value_occ(0);
      // The comp is settled before the fields because resolve_attr needs it to find an attribute
      // by name. Without a given comp it is taken from the occurrence, if there is one.
      if (gd.comp) {
        gb->comp = *gd.comp;
      } else if (!gb->occ.null1 && gb->occ.h1()) {
        mm_handle o = gb->occ.h1();
        gb->comp = bd_occ_relation(&o);
      }
      at = uint16_t(at + align8(sizeof(fiche_group_block)));
      // 4. Its fields.
      for (uint16_t i = 0; i < gd.count; ++i) {
        const fiche_field_descriptor &fd = gd.fields[i];
        fiche_field_block *fb = p.field(at);
        fb->control = fd.control;
        fb->attr = resolve_attr(fd, gb->comp);
        // The descriptor's type wins over the attribute's; a field with neither is treated as a
        // string. Each of the four procedures below follows the same idea: the descriptor's, then
        // the type's, then the string one.
        fb->type = (fd.type && *fd.type) ? *fd.type
                   : fb->attr            ? sc32(fb->attr, ATTR::pmtype)
                                         : 0;
        if (!fb->type) fb->type = bd_domain(VAL_CHAINE);
        fb->valid_car = fd.valid_car ? fd.valid_car
                                     : type_proc_or(fb->type, TYPE::pmvalid_car, &valid_chaine_car);
        fb->valid_str = fd.valid_str ? fd.valid_str
                                     : type_proc_or(fb->type, TYPE::pmvalid_str, &valid_chaine);
        fb->to_str = fd.to_str ? fd.to_str : type_proc_or(fb->type, TYPE::pmto_str, &chaine_to_str);
        fb->from_str = fd.from_str ? fd.from_str
                                   : type_proc_or(fb->type, TYPE::pmfrom_str, &str_to_chaine);
        fb->current = bd_value_null(fb->type);
        fb->next = bd_value_null(fb->type);
        fb->flags = 0;
        int16_t kind = 0;
        dlg_get_item_kind(dialog, fd.control, &kind);
        fb->cls = fiche_class_of_kind(kind);
        if (fb->cls) {
          fb->priv = priv_at;
          priv_at = uint16_t(priv_at + align8(fb->cls->priv_size));
        }
        at = uint16_t(at + align8(sizeof(fiche_field_block)));
      }
    }
  }
  // The handle goes into the user data first, so that a failing init is
  // undone by the destruction.
  fw_set_user_data(dialog, 0, sizeof h, &h);
  // Offsets and classes are collected first so that each init runs without a pin held here.
  std::vector<fields_to_init> todo;
  {
    pinned p(h);
    each_field(p, [&](uint16_t, uint16_t off) { todo.push_back({off, p.field(off)->cls}); });
  }
  for (const fields_to_init &t : todo) {
    int16_t control;
    {
      pinned p(h);
      control = p.field(t.off)->control;
    }
    if (t.cls && t.cls->init) t.cls->init(h, t.off);
    // The slot is filled only after init, so a message for this control that arrives earlier finds
    // no field instead of one half prepared.
    int32_t slot = t.off;
    fw_set_slot(dialog, control, &slot);
  }
  return h;
}

void fiche_destroy(HWND dialog) {
  mm_handle h = fiche_instance_of(dialog);
  // A dialog without an instance is left alone, which also makes a second call harmless.
  if (!h) return;
  std::vector<std::pair<uint16_t, const fiche_control_class *>> fields;
  {
    pinned p(h);
    each_field(p, [&](uint16_t, uint16_t off) {
      fiche_field_block *fb = p.field(off);
      value_clear(&fb->current, fb->type);
      value_clear(&fb->next, fb->type);
      fb->flags |= FICHE_CHANGED;
      fields.push_back({off, fb->cls});
    });
  }
  // Class releases run after the pin has ended, on offsets noted beforehand, and before the block
  // that holds their private data is freed.
  for (auto &f : fields)
    if (f.second && f.second->release) f.second->release(h, f.first);
  mm_handle none = 0;
  // The dialog forgets the handle before the memory goes, so fiche_instance_of cannot return a
  // freed instance.
  fw_set_user_data(dialog, 0, sizeof none, &none);
  mm_free(h, 0);
}

// ---- Show, clear, values ----------------------------------------------------------------

namespace {
// What is needed to call a field's class once the instance is no longer pinned.
struct field_ref {
  uint16_t off;
  const fiche_control_class *cls;
};

std::vector<field_ref> fields_of(mm_handle h, bool with_attr_only) {
  std::vector<field_ref> out;
  pinned p(h);
  each_field(p, [&](uint16_t, uint16_t off) {
    fiche_field_block *fb = p.field(off);
    if (!with_attr_only || fb->attr) out.push_back({off, fb->cls});
  });
  return out;
}

void show_next(mm_handle h, const field_ref &f) {
  if (!f.cls || !f.cls->show) return;
  bd_value v;
  {
    pinned p(h);
    // This is a plain copy without a reference; a show operation that keeps the handle must take
    // its own, as multi_show does.
    v = p.field(f.off)->next;
  }
  f.cls->show(h, f.off, &v);
}
}  // namespace

// Works group by group in two passes: all attributes of the group are read into current and next,
// and only then are its controls filled. Fields without an attribute keep what they show.
void fiche_show_all(HWND dialog) {
  mm_handle h = fiche_instance_of(dialog);
  uint16_t groups;
  {
    pinned p(h);
    groups = p.inst()->form.count;
  }
  for (uint16_t g = 0; g < groups; ++g) {
    std::vector<field_ref> fields;
    bd_value occ;
    {
      pinned p(h);
      occ = p.group(g)->occ;
      uint16_t off = uint16_t(p.inst()->group_offsets[g] + align8(sizeof(fiche_group_block)));
      for (uint16_t i = 0; i < p.group(g)->desc.count; ++i) {
        if (p.field(off)->attr) fields.push_back({off, p.field(off)->cls});
        off = uint16_t(off + align8(sizeof(fiche_field_block)));
      }
    }
    for (const field_ref &f : fields) {
      uint32_t attr, type;
      {
        pinned p(h);
        attr = p.field(f.off)->attr;
        type = p.field(f.off)->type;
      }
      // The value is read with the attribute's type and then relabelled with the field's, which
      // may differ when the descriptor gives its own. Without an occurrence it stays NULL.
      bd_value read = bd_value_null(sc32(attr, ATTR::pmtype));
      if (!occ.null1 && occ.h1()) {
        bd_value o = occ;
        bd_call_consulter(&o, attr, &read);
      }
      read.domain = type;
      pinned p(h);
      fiche_field_block *fb = p.field(f.off);
      value_assign(&fb->current, &read, type);
      value_assign(&fb->next, &fb->current, type);
    }
    for (const field_ref &f : fields) show_next(h, f);
  }
}

// Empties both the database value and the pending one, then shows the NULL. Fields without an
// attribute are not touched.
void fiche_clear_all(mm_handle h) {
  std::vector<field_ref> fields = fields_of(h, true);
  for (const field_ref &f : fields) {
    {
      pinned p(h);
      fiche_field_block *fb = p.field(f.off);
      value_clear(&fb->current, fb->type);
      value_clear(&fb->next, fb->type);
    }
    show_next(h, f);
  }
}

// Leaves out unchanged when the control has no field or its class cannot store. Otherwise the
// control's present content is converted first, so the caller gets what is on screen, not the last
// stored value.
void fiche_get_value(HWND dialog, int16_t control, bd_value *out) {
  mm_handle h = fiche_instance_of(dialog);
  bool found;
  uint16_t off = field_at(h, dialog, control, &found);
  if (!found) return;
  const fiche_control_class *cls;
  {
    pinned p(h);
    cls = p.field(off)->cls;
  }
  if (!cls || !cls->store) return;
  cls->store(h, off);
  bd_value v;
  {
    pinned p(h);
    v = p.field(off)->next;
  }
  // The caller gets a reference of its own to a text handle, so that the
  // value outlives the form's.
  bd_call_dupl(out, &v);
  if (!out->null1 && type_holds_handle(out->domain)) bd_value_data_addref(out);
}

void fiche_put_value(HWND dialog, int16_t control, const bd_value *value) {
  mm_handle h = fiche_instance_of(dialog);
  bool found;
  uint16_t off = field_at(h, dialog, control, &found);
  if (!found) return;
  const fiche_control_class *cls;
  {
    pinned p(h);
    fiche_field_block *fb = p.field(off);
    // Only the pending value changes; current still holds what was last read or written.
    value_assign(&fb->next, value, fb->type);
    cls = fb->cls;
  }
  show_next(h, {off, cls});
}

void fiche_set_user(HWND dialog, uint32_t value) {
  // The instance is pinned without a test, so this and fiche_get_user may be called only while the
  // dialog has one.
  pinned p(fiche_instance_of(dialog));
  p.inst()->user = value;
}

void fiche_get_user(HWND dialog, uint32_t *out) {
  pinned p(fiche_instance_of(dialog));
  *out = p.inst()->user;
}

int16_t fiche_first_edit(mm_handle h, int16_t flag) {
  int16_t found = 0;
  pinned p(h);
  each_field(p, [&](uint16_t, uint16_t off) {
    fiche_field_block *fb = p.field(off);
    // The walk cannot stop early, so the test on found keeps the first match. A nonzero flag
    // accepts only edits bound to an attribute; 0 is returned when there is none.
    if (!found && fb->cls && fb->cls->kind == DLG_KIND_EDIT && (!flag || fb->attr))
      found = fb->control;
  });
  return found;
}

// ---- Validate and store -------------------------------------------------------------------

int16_t fiche_validate_store(HWND dialog) {
  // Runs in two stages: each field is converted and checked before the transaction starts, then
  // all groups are written together. Returns 1 when committed, and 0 when the form must stay open
  // for correction.
  mm_handle h = fiche_instance_of(dialog);
  // Validate: every mandatory value present.
  std::vector<field_ref> fields = fields_of(h, true);
  bool valid = true;
  int16_t focus = 0;
  for (const field_ref &f : fields) {
    if (!f.cls || !f.cls->store) continue;
    f.cls->store(h, f.off);
    uint32_t attr;
    bool missing;
    int16_t control;
    {
      pinned p(h);
      fiche_field_block *fb = p.field(f.off);
      attr = fb->attr;
      // The test follows store, so a text that is blank or not valid for its type has already
      // become NULL and counts as missing too.
      missing = sc16(attr, ATTR::is_mandatory) && fb->next.null1;
      control = fb->control;
    }
    if (!missing) continue;
    char name[VAL_TEXT_SIZE], tmpl[VAL_TEXT_SIZE], text[VAL_TEXT_SIZE * 2];
    attr_display_name(name, attr);
    env_load_string(tmpl, sizeof tmpl, 5008);
    txt_format(text, sizeof text, tmpl, name);
    show_message(text);
    valid = false;
    // Every missing value gets its message, but the focus goes to the first one in a single-line
    // edit; the other kinds are reported without it.
    if (!focus && f.cls->kind == DLG_KIND_EDIT) focus = control;
  }
  if (!valid) {
    if (focus) focus_whole(dialog, focus);
    return 0;
  }
  // Store: every group written in one transaction.
  uint16_t groups;
  {
    pinned p(h);
    groups = p.inst()->form.count;
  }
  err_code code = err_protect([&] {
    bd_tx_begin();
    for (uint16_t g = 0; g < groups; ++g) {
      std::vector<field_ref> gf;
      bd_value occ;
      {
        pinned p(h);
        occ = p.group(g)->occ;
        uint16_t off = uint16_t(p.inst()->group_offsets[g] + align8(sizeof(fiche_group_block)));
        for (uint16_t i = 0; i < p.group(g)->desc.count; ++i) {
          fiche_field_block *fb = p.field(off);
          if (fb->attr && fb->cls && fb->cls->store) gf.push_back({off, fb->cls});
          off = uint16_t(off + align8(sizeof(fiche_field_block)));
        }
      }
      // A group without an occurrence has nothing to write to and is skipped inside the same
      // transaction.
      if (occ.null1 || !occ.h1()) continue;
      for (const field_ref &f : gf) {
        // The check stage has normally cleared the changed flag, so this returns at once; it
        // converts again only what changed since.
        f.cls->store(h, f.off);
        bd_value v;
        uint32_t attr;
        {
          pinned p(h);
          fiche_field_block *fb = p.field(f.off);
          v = fb->next;
          attr = fb->attr;
        }
        // The value goes back to the attribute's type, the reverse of the relabelling in
        // fiche_show_all. The extra reference taken next is for the value handed to
        // bd_call_modifier, while next keeps its own for the update of current after the commit.
        v.domain = sc32(attr, ATTR::pmtype);
        if (!v.null1 && type_holds_handle(v.domain)) bd_value_data_addref(&v);
        bd_value o = occ;
        bd_call_modifier(&o, attr, &v);
      }
    }
    bd_tx_end();
  });
  if (code == 0) {
    pinned p(h);
    each_field(p, [&](uint16_t, uint16_t off) {
      fiche_field_block *fb = p.field(off);
      if (fb->attr) value_assign(&fb->current, &fb->next, fb->type);
    });
    return 1;
  }
  // Only a refused commit is dealt with here; any other error goes on to the caller.
  if (code != BD_ERR_VIOLATIONS) err_raise(code);
  // Refused at commit: the violations shown, the faulty field focused, the
  // typed contents kept to be stored again.
  bd_violation_show("");
  // Looks for the first violation that leads to a single-line edit: its attribute must be known,
  // its occurrence must be that of a group, and the field must belong to that group. Violations
  // that lead nowhere are passed over.
  int16_t target = 0;
  int32_t n = bd_violation_count();
  for (int32_t i = 0; i < n && !target; ++i) {
    bd_violation v = bd_violation_at(i);
    uint32_t attr = violation_attr(v);
    if (!attr) continue;
    pinned p(h);
    for (uint16_t g = 0; g < p.inst()->form.count && !target; ++g) {
      fiche_group_block *gb = p.group(g);
      if (gb->occ.null1 || gb->occ.h1() != v.occ.h1()) continue;
      uint16_t off = uint16_t(p.inst()->group_offsets[g] + align8(sizeof(fiche_group_block)));
      for (uint16_t k = 0; k < gb->desc.count; ++k) {
        fiche_field_block *fb = p.field(off);
        if (fb->attr == attr) {
          if (fb->cls && fb->cls->kind == DLG_KIND_EDIT) target = fb->control;
          break;
        }
        off = uint16_t(off + align8(sizeof(fiche_field_block)));
      }
    }
  }
  if (target) focus_whole(dialog, target);
  {
    pinned p(h);
    each_field(p, [&](uint16_t, uint16_t off) {
      fiche_field_block *fb = p.field(off);
      // The pending values are dropped but the controls are not. The changed flag has to be set
      // with this, because store skips an unchanged field and would leave it NULL at the next
      // attempt.
      value_clear(&fb->next, fb->type);
      fb->flags |= FICHE_CHANGED;
    });
  }
  return 0;
}

// ---- Opening and the default handler --------------------------------------------------------

void fiche_open(HWND parent, int16_t flags, HWND reference, const void *placement,
                fw_handler handler, const fiche_form_descriptor *form,
                std::span<const bd_value> values) {
  // Flags of 0 ask for the default place, centred on the parent; the caller's reference is then
  // ignored.
  if (flags == 0) {
    flags = FW_PLACE_CENTRE | FW_PLACE_INSIDE | FW_PLACE_REFERENCE;
    reference = parent;
  }
  // The block lives on this call's stack and reaches the handler by address in FM_CREER, so a
  // handler must use it during that message and not keep it.
  fiche_creation_block block{parent, flags, reference, placement, form, values};
  HWND out = 0;
  fw_open_dialog(&out, parent, form->template_id, 1, handler ? handler : fiche_default_handler,
                 sizeof(mm_handle), reinterpret_cast<intptr_t>(&block));
}

int16_t fiche_default_handler(HWND dialog, fm_message *msg) {
  // The order on creation matters: the instance is built, its values are shown, the window is
  // placed, and only then is the first bound edit selected, so the selection covers the text
  // already shown.
  switch (msg->code) {
    case FM_CREER: {
      auto *block = static_cast<const fiche_creation_block *>(msg->creer.params);
      mm_handle h = fiche_build(dialog, block->form, block->values);
      fiche_show_all(dialog);
      if (block->flags)
        fw_set_rect(dialog, block->flags, block->reference,
                    static_cast<const geo_rect *>(block->placement));
      if (int16_t id = fiche_first_edit(h, 1)) focus_whole(dialog, id);
      return 1;
    }
    case FM_ACTION: {
      int16_t id = msg->action.action;
      // Numbers 1 and 2 are tested before the field lookup, so controls with these numbers never
      // reach a class action. 1 stores and closes only on success; 2 closes without storing.
      if (id == 1) {
        int16_t done;
        {
          // The inner scope gives the cursor back before the window is closed.
          wait_cursor wait;
          done = fiche_validate_store(dialog);
        }
        if (done) fw_close_window(dialog);
        return 1;
      }
      if (id == 2) {
        fw_close_window(dialog);
        return 1;
      }
      mm_handle h = fiche_instance_of(dialog);
      if (!h) return 0;
      bool found;
      uint16_t off = field_at(h, dialog, id, &found);
      if (!found) return 0;
      const fiche_control_class *cls;
      {
        pinned p(h);
        cls = p.field(off)->cls;
      }
      // A control that has a field is answered with 1 even when its class has no action, while an
      // unknown control gives 0.
      if (cls && cls->action) cls->action(h, off, msg);
      return 1;
    }
    case FM_DETRUIRE:
      fiche_destroy(dialog);
      return 0;
    case FM_VALIDCAR: {
      mm_handle h = fiche_instance_of(dialog);
      if (!h) return 0;
      bool found;
      uint16_t off = field_at(h, dialog, msg->validcar.item, &found);
      if (!found) return 0;
      // The two answers have opposite senses: the procedure returns nonzero for a character it
      // accepts, which becomes 0 here, and a refusal becomes a beep and 1.
      val_valid_car_proc valid;
      {
        pinned p(h);
        valid = p.field(off)->valid_car;
      }
      // A nonzero answer rejects the character.
      if (valid(msg->validcar.car)) return 0;
      env_beep();
      return 1;
    }
    default:
      return 0;
  }
}
