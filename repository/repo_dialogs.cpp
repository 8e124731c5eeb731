// The update commands' dialogs and questions, and the common-item
// verifications.
#include "repository/repo_dialogs.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/env.h"
#include "base/gfx_draw.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "base/txt.h"
#include "db/schema_access.h"
#include "db/schema_lookup.h"
#include "framework/fw_item.h"
#include "framework/fw_list.h"
#include "framework/fw_menu.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "platform/gdi.h"
#include "platform/user.h"
#include "platform/user_dialog.h"
#include "presentation/diag_file.h"
#include "presentation/diag_query.h"
#include "repository/repo_document.h"
#include "repository/repo_search.h"
#include "screens/fld_api.h"

using namespace schema_col;

// Settings shared by two otherwise separate paths: the verify dialog loads its boxes from here and
// writes them back on OK, and repo_verify_common_items reads them later, when the update dialog is
// accepted. They belong to no dialog block, so a choice outlives the dialog it was made in.
repo_verify_settings repo_verify;

namespace {

std::string list_text(uint16_t list, uint16_t entry) {
  // The zeroed buffer makes the result an empty string when the lookup writes nothing. A text
  // longer than 240 characters doesn't fit in it.
  char buf[241] = {};
  env_table_string(buf, sizeof buf, list, entry);
  return buf;
}
std::string string_text(uint16_t id) {
  char buf[512] = {};
  env_load_string(buf, sizeof buf, id);
  return buf;
}

template <class T>
T *block_of(HWND d) {
  // The user data at offset 0 holds a pointer to the block, not the block itself. Each FM_CREER
  // handler stores it there before anything else runs, and T must be the type stored by that same
  // dialog, since nothing checks it.
  T *b = nullptr;
  fw_get_user_data(d, 0, sizeof b, &b);
  return b;
}

int16_t checked(HWND d, int16_t id) {
  int16_t v = 0;
  // The raw check state is reduced to exactly 0 or 1, so callers can store it as an option flag or
  // compare it with a stored one.
  dlg_get_check(d, id, &v);
  return v ? 1 : 0;
}

// ---- Pixel geometry of the dialogs' items --------------------------------------------------

RECT item_rect(HWND d, int16_t id) {
  RECT r{};
  // GetWindowRect answers in screen coordinates, while MoveWindow places a child relative to its
  // parent's client area. Both corners are converted, so a rectangle read here can be changed and
  // handed straight to move_item.
  GetWindowRect(GetDlgItem(d, id), &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(d, &a);
  ScreenToClient(d, &b);
  return RECT{a.x, a.y, b.x, b.y};
}
void move_item(HWND d, int16_t id, const RECT &r) {
  MoveWindow(GetDlgItem(d, id), r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}
void shift_item(HWND d, int16_t id, int dx, int dy) {
  RECT r = item_rect(d, id);
  move_item(d, id, RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy});
}

// Width in pixels of a text in the item's font, with the average character
// width of that font.
int text_pixels(HWND item, const std::string &text, int *average = nullptr) {
  HDC dc = GetDC(item);
  HGDIOBJ font = HGDIOBJ(SendMessage(item, WM_GETFONT, 0, 0));
  // Without selecting the item's own font the measures would be those of the DC's default font.
  // WM_GETFONT gives null for an item that uses the system font; then nothing is selected and
  // nothing has to be put back.
  HGDIOBJ was = font ? SelectObject(dc, font) : HGDIOBJ(0);
  SIZE size{};
  GetTextExtentPoint(dc, text.c_str(), int(text.size()), &size);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  // The former font must be back in the DC before the DC is released.
  if (was) SelectObject(dc, was);
  ReleaseDC(item, dc);
  if (average) *average = tm.tmAveCharWidth;
  return size.cx;
}

// The text cut with "..." to a width in pixels of the item's font.
std::string cut_to(HWND item, const std::string &text, int width) {
  // A width of zero or less means no limit here: the text comes back whole, not as a bare "...".
  if (width <= 0 || text_pixels(item, text) <= width) return text;
  // Each round measures the shortened text together with its dots, so the result fits including
  // them. If not even one character fits, the loop empties the text and "..." alone is returned,
  // which may then be wider than asked.
  std::string t = text;
  while (!t.empty() && text_pixels(item, t + "...") > width) t.pop_back();
  return t + "...";
}

// The width of an item's current text and twice the average character
// width of its font.
int item_text_width(HWND d, int16_t id) {
  char buf[256] = {};
  dlg_get_text(d, id, buf, sizeof buf);
  int average = 0;
  // The margin of two average characters scales with the font, so a label sized by this result
  // isn't cut at its last letter.
  const int w = text_pixels(GetDlgItem(d, id), buf, &average);
  return w + 2 * average;
}

// ---- The update dialog ------------------------------------------------------------------------

// Kinds of a popup: bit 0 repositories, bit 1 models.
uint8_t kind_bit(uint32_t db) { return uint8_t(1u << (repo_document_kind(db) - 1)); }

std::string document_name(uint32_t db) {
  char name[241] = {};
  repo_document_name(name, db);
  return name;
}

// Fills a popup with the instances of its kinds; the chosen one checked.
void fill_popup(HWND d, int16_t item, int16_t base, const std::vector<uint32_t> &dbs, uint32_t chosen) {
  HWND control = GetDlgItem(d, item);
  // The width is taken before layout runs. That is sound because layout shifts the popups without
  // resizing them, so names cut to fit here still fit afterwards.
  const RECT r = item_rect(d, item);
  HMENU menu = 0;
  menu_create(&menu, 2);
  const std::string none = list_text(REPO_LIST_UPDATE_LABELS, 6);
  std::string caption = none;
  // With an empty list the "none" element is the one checked. With instances present, the value
  // still being REPO_POPUP_NONE after the loop means that the chosen one was not met, and -1 then
  // checks nothing while the caption keeps the "none" text.
  int16_t check = REPO_POPUP_NONE;
  if (dbs.empty()) {
    menu_insert_item(&menu, -1, REPO_POPUP_NONE, 1, 1, none.c_str(), nullptr, 0);
  } else {
    for (size_t i = 0; i < dbs.size(); ++i) {
      const std::string text = cut_to(control, document_name(dbs[i]), r.right - r.left - 4);
      const int16_t id = int16_t(base + int16_t(i));
      // The instance travels as the element's item data, and popup_choice reads it back from
      // there. The id is just base plus index: the third instance gets base + 2.
      menu_insert_item(&menu, -1, id, 1, 0, text.c_str(), nullptr, int32_t(dbs[i]));
      if (dbs[i] == chosen) {
        check = id;
        caption = text;
      }
    }
    if (check == REPO_POPUP_NONE) check = -1;
  }
  menu_popup_bind(d, item, 2, &menu, caption.c_str(), check);
}

bool selected_scope_possible(const repo_update_dialog_block *b) {
  // A screen selection holds occurrences of one instance, selection_db, so it can limit the update
  // only while that instance is the source. This must be asked again after every change of source.
  return b->selection_available && b->context->match.selection_db == b->source;
}

void fill_scope(HWND d, repo_update_dialog_block *b) {
  // The scope is corrected before the menu is built, so the caption and the checked element below
  // can't show a scope that the greyed choice no longer allows.
  if (!selected_scope_possible(b)) b->scope = 0;
  HMENU menu = 0;
  menu_create(&menu, 2);
  const std::string all = list_text(REPO_LIST_SCOPE, 1), selected = list_text(REPO_LIST_SCOPE, 2);
  menu_insert_item(&menu, -1, REPO_POPUP_SCOPE_ALL, 1, 0, all.c_str(), nullptr, 0);
  menu_insert_item(&menu, -1, REPO_POPUP_SCOPE_SELECTED, 1, selected_scope_possible(b) ? 0 : 2, selected.c_str(),
                   nullptr, 1);
  menu_popup_bind(d, REPO_UPD_SCOPE, 2, &menu, b->scope ? selected.c_str() : all.c_str(),
                  b->scope ? REPO_POPUP_SCOPE_SELECTED : REPO_POPUP_SCOPE_ALL);
}

void update_popups(HWND d, repo_update_dialog_block *b) {
  // Kinds are masks as in kind_bit: 1 repositories, 2 models, 3 both. Updating a repository reads
  // models and writes repositories, updating a model does the reverse, and the remaining flavour
  // has repositories on both sides. An evaluation accepts either kind on both sides.
  if (b->update) {
    b->source_kinds = b->flavour == REPO_UPDATE_REPOSITORY ? 2 : 1;
    b->target_kinds = b->flavour == REPO_UPDATE_MODEL ? 2 : 1;
  } else {
    b->source_kinds = b->target_kinds = 3;
  }
  b->sources.clear();
  b->targets.clear();
  for (uint32_t db : bd_instance_list()) {
    // Instances of kind 0 have to be dropped before kind_bit is called, because it shifts by the
    // kind minus one and would get a negative shift.
    if (!repo_document_kind(db)) continue;
    if (b->source_kinds & kind_bit(db)) b->sources.push_back(db);
    if (b->target_kinds & kind_bit(db)) b->targets.push_back(db);
  }
  // The reference: the model of the first drawing window, else the
  // current data base.
  uint32_t reference = bd_db_current();
  bd_value root;
  if (diag_current_model(0, &root)) reference = diag_context_model_id(&root);
  // Prefers an instance different from the one on the other side. When the list holds nothing else
  // it falls back to the first entry, so both sides can end up equal; enabling then keeps OK
  // disabled.
  auto first_other = [](const std::vector<uint32_t> &v, uint32_t other) -> uint32_t {
    for (uint32_t db : v)
      if (db != other) return db;
    return v.empty() ? 0 : v.front();
  };
  auto has = [](const std::vector<uint32_t> &v, uint32_t db) { return std::find(v.begin(), v.end(), db) != v.end(); };
  b->source = b->target = 0;
  // The reference is tried as source first, then as target. For instance, with model M as
  // reference and repository R open, updating a repository gives source M and target R; updating a
  // model finds M only among the targets and gives source R and target M.
  if (has(b->sources, reference)) {
    b->source = reference;
    b->target = first_other(b->targets, reference);
  } else if (has(b->targets, reference)) {
    b->target = reference;
    b->source = first_other(b->sources, reference);
  } else {
    b->source = b->sources.empty() ? 0 : b->sources.front();
    b->target = first_other(b->targets, b->source);
  }
  fill_popup(d, REPO_UPD_SOURCE, REPO_POPUP_SOURCE_BASE, b->sources, b->source);
  fill_popup(d, REPO_UPD_TARGET, REPO_POPUP_TARGET_BASE, b->targets, b->target);
  if (b->model_update) {
    // A model update has no choice of scope, so the popup and its label are hidden and the scope
    // is forced to 0; accept then never asks the question about deletions in a selected scope.
    dlg_show_item(d, REPO_UPD_SCOPE, 0);
    dlg_show_item(d, REPO_UPD_SCOPE_LABEL, 0);
    b->scope = 0;
  } else {
    fill_scope(d, b);
  }
}

// The label column as wide as its widest label plus 27 dialog units; the
// popups start there and the dialog grows by as much; without the scope
// popup what stands below it moves up.
void layout(HWND d, repo_update_dialog_block *b) {
  // Labels are measured by their current text, so init_update_dialog must have set the texts for
  // the flavour before this runs. A hidden scope label is left out, or it could widen the column
  // for nothing.
  std::vector<int16_t> labels = {REPO_UPD_SOURCE_LABEL, REPO_UPD_TARGET_LABEL};
  if (!b->model_update) labels.push_back(REPO_UPD_SCOPE_LABEL);
  int widest = 0;
  for (int16_t id : labels) widest = std::max(widest, item_text_width(d, id));
  RECT gap{0, 0, 27, 0};
  MapDialogRect(d, &gap);
  // Both rectangles are read before anything moves, since every later shift derives from them.
  // Example: a label at 10, a widest text of 80 and a gap of 40 pixels put the popups at 130; if
  // they stood at 100, dx is 30. dx is negative when the labels need less room than the template
  // gave.
  const RECT label = item_rect(d, REPO_UPD_SOURCE_LABEL), popup = item_rect(d, REPO_UPD_SOURCE);
  const int start = label.left + widest + gap.right;
  const int dx = start - popup.left;
  for (int16_t id : labels) {
    RECT r = item_rect(d, id);
    r.right = r.left + widest;
    move_item(d, id, r);
  }
  for (int16_t id : {REPO_UPD_SOURCE, REPO_UPD_TARGET, REPO_UPD_SCOPE}) shift_item(d, id, dx, 0);
  for (int16_t id : {REPO_UPD_OK, REPO_UPD_CANCEL, REPO_UPD_OPTIONS, REPO_UPD_SELECTION}) shift_item(d, id, dx, 0);
  // The titles keep their left edge and only grow by dx, so they still span the dialog after it
  // widens.
  for (int16_t id : {int16_t(REPO_UPD_TITLE_EVALUATION), int16_t(17), int16_t(18), int16_t(19)}) {
    RECT r = item_rect(d, id);
    move_item(d, id, RECT{r.left, r.top, r.right + dx, r.bottom});
  }
  int dy = 0;
  if (b->model_update) {
    // The distance between two popup rows is the height freed by the hidden scope row. The
    // horizontal shift above doesn't disturb it, as only tops are compared.
    dy = item_rect(d, REPO_UPD_SCOPE).top - item_rect(d, REPO_UPD_TARGET).top;
    for (int16_t id : {REPO_UPD_INTERNAL_ONLY, REPO_UPD_CONTENTS, REPO_UPD_REPORT, REPO_UPD_VERIFY})
      shift_item(d, id, 0, -dy);
  }
  RECT w{};
  GetWindowRect(d, &w);
  // Moving the left edge by half of dx keeps the dialog centred where it was: 30 pixels wider
  // means 15 to the left and 15 to the right. The height shrinks by the freed row.
  MoveWindow(d, w.left - dx / 2, w.top, w.right - w.left + dx, w.bottom - w.top - dy, TRUE);
}

void enabling(HWND d, repo_update_dialog_block *b) {
  const bool both = b->source && b->target;
  // Mode 3 stands for a pair without an update mode, and also for a side that is not chosen. The
  // contents button stays available in mode 3 for an update, but OK needs a real mode and two
  // different instances.
  const uint8_t mode = both ? repo_update_mode_of(b->source, b->target) : 3;
  const bool contents = both && (b->update || mode != 3);
  dlg_enable_item(d, REPO_UPD_CONTENTS, contents ? 1 : 0);
  dlg_enable_item(d, REPO_UPD_OK, contents && mode != 3 && b->source != b->target ? 1 : 0);
}

void init_update_dialog(HWND d, repo_update_dialog_block *b) {
  b->dialog = d;
  dlg_show_item(d, REPO_UPD_TITLE_EVALUATION, b->update ? 0 : 1);
  for (int16_t f = 0; f < 3; ++f) dlg_show_item(d, int16_t(REPO_UPD_TITLE_FIRST + f), b->update && b->flavour == f);
  if (b->update) {
    // Each row gives the list entries of the source and target labels for one flavour; flavour 1
    // takes entries 4 and 3. The min below keeps a larger flavour inside the table by treating it
    // as 2.
    const uint16_t labels[3][2] = {{2, 5}, {4, 3}, {4, 5}};
    const uint8_t f = std::min<uint8_t>(b->flavour, 2);
    dlg_set_text(d, REPO_UPD_SOURCE_LABEL, list_text(REPO_LIST_UPDATE_LABELS, labels[f][0]).c_str());
    dlg_set_text(d, REPO_UPD_TARGET_LABEL, list_text(REPO_LIST_UPDATE_LABELS, labels[f][1]).c_str());
    dlg_set_text(d, REPO_UPD_OK, list_text(REPO_LIST_UPDATE_LABELS, 8).c_str());
  } else {
    dlg_set_text(d, REPO_UPD_OK, list_text(REPO_LIST_UPDATE_LABELS, 7).c_str());
  }
  // The box says "internal only" while the option says "semantic", so the value is inverted here
  // and inverted back in accept.
  dlg_set_check(d, REPO_UPD_INTERNAL_ONLY, b->context->options.semantic ? 0 : 1);
  update_popups(d, b);
  dlg_show_item(d, REPO_UPD_OPTIONS, 0);
  dlg_show_item(d, REPO_UPD_SELECTION, 0);
  // Comes last because it depends on the label texts set above and on the scope row already being
  // shown or hidden.
  layout(d, b);
}

void popup_choice(HWND d, repo_update_dialog_block *b, int16_t item, int16_t elem) {
  HMENU menu = 0;
  menu_popup_get_menu(d, item, &menu);
  if (item == REPO_UPD_SCOPE) {
    // Refused here as well as in the menu, so scope 1 can't be set while the selection belongs to
    // another instance than the source.
    if (elem == REPO_POPUP_SCOPE_SELECTED && !selected_scope_possible(b)) return;
    b->scope = elem == REPO_POPUP_SCOPE_SELECTED ? 1 : 0;
    menu_popup_set_checked(d, item, elem);
    dlg_set_text(d, item, list_text(REPO_LIST_SCOPE, b->scope ? 2 : 1).c_str());
    return;
  }
  if ((item != REPO_UPD_SOURCE && item != REPO_UPD_TARGET) || elem == REPO_POPUP_NONE) return;
  const uint32_t db = uint32_t(menu_get_item_data(&menu, elem));
  char text[241] = {};
  menu_get_item_text(&menu, elem, text, sizeof text);
  menu_popup_set_checked(d, item, elem);
  dlg_set_text(d, item, text);
  // A new target can't change whether the selected scope is possible, as that depends on the
  // source alone; the rest of the method is for the source.
  if (item == REPO_UPD_TARGET) {
    b->target = db;
    return;
  }
  b->source = db;
  if (!b->model_update && b->selection_available) {
    HMENU scope = 0;
    menu_popup_get_menu(d, REPO_UPD_SCOPE, &scope);
    menu_set_item_state(&scope, REPO_POPUP_SCOPE_SELECTED, 2, selected_scope_possible(b) ? 0 : 2);
    // The source has just changed under a selected scope that no longer fits it. Sending the popup
    // message instead of clearing the field takes the ordinary path, which updates scope, checked
    // element and caption together. It can't recurse further, because the scope branch sends
    // nothing.
    if (b->scope && !selected_scope_possible(b)) {
      fm_message m = fm_make(FM_POPUP);
      m.popup.item = REPO_UPD_SCOPE;
      m.popup.elem = REPO_POPUP_SCOPE_ALL;
      fw_send(d, &m);
    }
  }
}

// OK: the questions in order; a stop keeps the dialog open.
void accept(HWND d, repo_update_dialog_block *b) {
  repo_update_context *ctx = b->context;
  // The mode comes from the pair finally chosen and not from the flavour the dialog opened with.
  // It indexes the options of every entry, which has room for modes 0 to 2; the handler ensures
  // this by calling here only while OK is enabled.
  const uint8_t mode = repo_update_mode_of(b->source, b->target);
  b->flavour = mode;
  ctx->options.mode = mode;
  // With a selected scope, enabled deletions need an explicit confirmation. Any answer but 1
  // leaves the dialog open, before anything has been saved or changed in the options.
  if (b->scope == 1 && repo_any_deletion_listed(&ctx->concepts, mode)) {
    if (fw_message_box("", string_text(REPO_STR_DELETIONS_SCOPE).c_str(), 2, 2, 1) != 1) return;
  }
  if (repo_check_common_items(b->source, mode)) return;
  // Saving uses saved_mode as its index, so it must be set first. The copy is taken before the
  // project question because a "no" there switches options off, and both stops below have to put
  // them back.
  b->saved_mode = mode;
  repo_update_options_save(b, 0);
  if (!repo_link_projects_ask(ctx, b->source, b->target)) {
    repo_update_options_save(b, 1);
    return;
  }
  if (!repo_report_open(&ctx->report, b->update)) {
    repo_update_options_save(b, 1);
    return;
  }
  // From here on nothing can refuse, so the choices are now handed to the context for the update
  // to use. Both the options and the matching carry the mode and must agree.
  ctx->source = b->source;
  ctx->target = b->target;
  ctx->options.mode = mode;
  ctx->match.mode = mode;
  b->accepted = 1;
  ctx->match.scope = b->scope;
  ctx->options.semantic = checked(d, REPO_UPD_INTERNAL_ONLY) ? 0 : 1;
  // Keys follow in modes 1 and 2 but not in mode 0. The flags are changed only on a real switch,
  // because that makes the compiled programs stale and costs a new compilation.
  const uint16_t keys = mode != 0 ? 1 : 0;
  if (keys != ctx->options.keys_follow) {
    ctx->options.keys_follow = keys;
    repo_attr_flags_keys(&ctx->flags, int16_t(keys));
    ctx->concepts.stale = 1;
  }
  fw_close_window(d);
}

}  // namespace

void repo_update_options_save(repo_update_dialog_block *b, int16_t restore) {
  // Copies the options of saved_mode alone, one per entry. Restoring matches them by index, so the
  // table must keep its entries and their order in between. Before a first save the copy is empty
  // and restoring does nothing.
  std::vector<repo_concept_entry> &entries = b->context->concepts.entries;
  if (!restore) {
    b->saved.clear();
    for (const repo_concept_entry &e : entries) b->saved.push_back(e.options[b->saved_mode]);
    return;
  }
  for (size_t i = 0; i < entries.size() && i < b->saved.size(); ++i) entries[i].options[b->saved_mode] = b->saved[i];
}

int16_t repo_update_dialog_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      // The block belongs to whoever opened the dialog and must outlive it, because just its
      // address is kept.
      auto *b = static_cast<repo_update_dialog_block *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof b, &b);
      init_update_dialog(d, b);
      enabling(d, b);
      return 1;
    }
    case FM_POPUP: {
      repo_update_dialog_block *b = block_of<repo_update_dialog_block>(d);
      popup_choice(d, b, msg->popup.item, msg->popup.elem);
      enabling(d, b);
      return 1;
    }
    case FM_ACTION: {
      repo_update_dialog_block *b = block_of<repo_update_dialog_block>(d);
      switch (msg->action.action) {
        case REPO_UPD_OK:
          // The state of the button is the guard: it proves that both instances are set, that they
          // differ and that the mode is below 3, which accept relies on without testing again.
          if (dlg_is_item_enabled(d, REPO_UPD_OK)) accept(d, b);
          return 1;
        case REPO_UPD_CANCEL:
          fw_close_window(d);
          return 1;
        case REPO_UPD_CONTENTS:
          if (!dlg_is_item_enabled(d, REPO_UPD_CONTENTS)) return 1;
          // The concepts dialog takes its mode from the context, so the mode of the current pair
          // is stored there first. It may be 3 here; that dialog then shows mode 0.
          b->flavour = repo_update_mode_of(b->source, b->target);
          b->context->options.mode = b->flavour;
          repo_concepts_dialog(b->context, b->update, d);
          return 1;
        case REPO_UPD_REPORT:
          repo_report_options_dialog(b->context, b->update, d);
          return 1;
        case REPO_UPD_VERIFY:
          repo_verify_dialog(d);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER:
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

// ---- Projects ----------------------------------------------------------------------------------

namespace {

bd_value read_attr(const bd_value &occ, uint32_t attr) {
  // Works on a copy because the call takes a pointer to a modifiable value, while callers hold
  // constant ones.
  bd_value o = occ, v;
  bd_call_consulter(&o, attr, &v);
  return v;
}

}  // namespace

void repo_link_projects(repo_update_context *ctx, uint32_t reference, uint32_t relinked) {
  // Gives the relinked instance's project the key and shared values of the reference's project. It
  // reads everything under the reference first, then writes everything under the other instance in
  // one transaction. When either has no project it returns without change. The attribute records
  // looked up here serve both instances.
  const uint32_t projet = schema_relation_by_name("projet");
  const uint32_t key_attr = repo_key_attr(projet);
  bd_value ref_project, project;
  if (!repo_read_project(reference, &ref_project) || !repo_read_project(relinked, &project)) return;
  // The reference's values: its key and what a modification writes, texts
  // as private copies.
  struct copied {
    uint32_t attr;
    bool text;
    std::string s;
    bd_value v;
  };
  std::vector<copied> values;
  repo_in_db(reference, [&] {
    for (uint32_t attr : sc_list(projet, COMP::ppmattr)) {
      const repo_attr_flag_entry *f = repo_attr_flags(&ctx->flags, attr);
      // Links are left out of the copy, as they lead to occurrences of the reference instance.
      // They get their own treatment in the second loop of the transaction.
      if (!f || (f->flags & REPO_AF_LINK)) continue;
      // The key is taken whatever its flags say, since it is what makes the two projects the same.
      // Other attributes need both flags: shared plain and written on modification.
      const bool written = attr == key_attr || ((f->flags & REPO_AF_SHARED_PLAIN) && (f->flags & REPO_AF_WRITE_MODIFY));
      if (!written) continue;
      bd_value v = read_attr(ref_project, attr);
      copied c{attr, (f->flags & REPO_AF_OUT_OF_LINE) != 0, "", v};
      // An out-of-line text is turned into a string while the reference instance is still
      // selected, so that it no longer depends on that instance once the other one is selected.
      if (c.text && !v.null1) c.s = mod_text_of(v);
      values.push_back(c);
    }
  });
  bd_value new_key;
  repo_in_db(reference, [&] { new_key = read_attr(ref_project, key_attr); });
  repo_in_db(relinked, [&] {
    err_code code = err_protect([&] {
      bd_tx_begin();
      for (copied &c : values) {
        bd_value v = c.v;
        // The text value is built anew inside the relinked instance from the private copy. A null
        // text skips this and is written as null, so a value absent in the reference is cleared
        // here too.
        if (c.text && !c.v.null1) v = bd_value_text(sc32(c.attr, ATTR::pmtype), c.s.c_str());
        bd_call_modifier(&project, c.attr, &v);
      }
      // Every member's mirror of the project's key.
      for (uint32_t list : sc_list(projet, COMP::ppmattr)) {
        const repo_attr_flag_entry *f = repo_attr_flags(&ctx->flags, list);
        if (!f || !(f->flags & REPO_AF_LINK)) continue;
        for (bd_value m : mod_links(&project, list)) {
          // Null members and those whose state is not 1 are passed over, so that only live
          // occurrences are modified.
          if (m.null1 || bd_occ_state(&m) != 1) continue;
          mm_handle h = m.h1();
          // The mirror is looked up from each member's own relation, as the lists lead to
          // different concepts. A member whose concept has no such attribute keeps no copy of the
          // key and is skipped.
          const uint32_t mirror = schema_relation_attr_by_name(bd_occ_relation(&h), "cle_projet");
          if (!mirror) continue;
          bd_value k = new_key;
          bd_call_modifier(&m, mirror, &k);
        }
      }
      bd_tx_end();
    });
    if (code) {
      // err_protect has caught the error before the transaction's end was reached. The changes are
      // rolled back first and the error is then raised again, so the caller doesn't take the
      // projects for linked.
      bd_call_event(BD_HOOK_ROLLBACK);
      err_raise(code);
    }
  });
}

int16_t repo_link_projects_ask(repo_update_context *ctx, uint32_t source, uint32_t target) {
  // Returns 1 to go on and 0 to stop. Instances that already share their project need no question.
  if (repo_same_project(source, target)) return 1;
  const uint8_t mode = ctx->options.mode;
  std::string text;
  if (mode == 2) {
    text = string_text(REPO_STR_LINK_REPOSITORIES);
  } else {
    char name[128] = {};
    repo_concept_display_name(schema_relation_by_name("repres_zelmor"), name, sizeof name);
    char out[512] = {};
    txt_format(out, sizeof out, string_text(REPO_STR_LINK_MODEL).c_str(), static_cast<const char *>(name));
    text = out;
  }
  const int16_t answer = fw_message_box("", text.c_str(), 2, 4, 3);
  // Answer 2 cancels, 3 links the projects, and anything else is taken as "no" and goes on below
  // with reduced options.
  if (answer == 2) return 0;
  if (answer == 3) {
    // In mode 0 the target gives the values and the source is relinked; in mode 1 it is the other
    // way round. Between two repositories neither side is given, so the user names the reference
    // in a dialog and may still cancel there.
    uint32_t reference = mode == 0 ? target : source, relinked = mode == 0 ? source : target;
    if (mode == 2) {
      const uint8_t which = repo_reference_dialog(source, target);
      if (which == 2) return 0;
      reference = which == 0 ? source : target;
      relinked = which == 0 ? target : source;
    }
    repo_link_projects(ctx, reference, relinked);
    return 1;
  }
  // No: the project is not modified, and representations, which would
  // need the same project, perhaps not transferred.
  repo_concept_table *t = &ctx->concepts;
  // This changes the caller's option table at once, even if the next question stops the command.
  // accept can undo it because it saved the options beforehand.
  t->entries[t->project_index].options[mode].modify = 0;
  repo_concept_entry *variants[2] = {repo_repr_mode_variant(t, mode), repo_repr_variant(t)};
  bool representations = false;
  for (repo_concept_entry *e : variants) {
    if (!e) continue;
    const repo_concept_option &o = e->options[mode];
    if (o.add || o.modify || o.remove) representations = true;
  }
  if (!representations) return 1;
  // Asked only when a representation option is really on. Going on switches off additions,
  // modifications and deletions for both variants; stopping returns 0 before they are touched.
  if (fw_message_box("", string_text(REPO_STR_NO_REPRESENTATIONS).c_str(), 2, 2, 1) != 1) return 0;
  for (repo_concept_entry *e : variants)
    if (e) e->options[mode].add = e->options[mode].modify = e->options[mode].remove = 0;
  return 1;
}

// ---- The reference dialog ----------------------------------------------------------------------

namespace {

struct reference_block {
  uint32_t source = 0, target = 0;
  // 0 means the source is the reference, 1 the target, and 2 that the user cancelled.
  uint8_t answer = 0;
};

int16_t reference_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *b = static_cast<reference_block *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof b, &b);
      for (int16_t id : {int16_t(4), int16_t(5)}) {
        const RECT r = item_rect(d, id);
        // Fourteen dialog units, converted to pixels, are kept free beside the name, so that the
        // name is cut to what remains of the item's width.
        RECT box{0, 0, 14, 0};
        MapDialogRect(d, &box);
        const std::string name = document_name(id == 4 ? b->source : b->target);
        dlg_set_text(d, id, cut_to(GetDlgItem(d, id), name, r.right - r.left - box.right).c_str());
      }
      dlg_set_check(d, 4, 1);
      dlg_set_check(d, 5, 0);
      // Agrees with the source box checked just above: a user who presses OK at once, without
      // touching a choice, gets answer 0.
      b->answer = 0;
      return 1;
    }
    case FM_ACTION: {
      reference_block *b = block_of<reference_block>(d);
      switch (msg->action.action) {
        case 4:
        case 5:
          // The answer is recorded on each click, so OK has nothing to read and simply closes.
          // Cancel and closing the window overwrite it with 2.
          b->answer = msg->action.action == 4 ? 0 : 1;
          return 1;
        case 1:
          fw_close_window(d);
          return 1;
        case 2:
          b->answer = 2;
          fw_close_window(d);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER:
      block_of<reference_block>(d)->answer = 2;
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

uint8_t repo_reference_dialog(uint32_t source, uint32_t target) {
  // The block lives on this stack frame and is read right after the call, so the dialog has to be
  // closed by the time fw_open_dialog returns.
  reference_block b;
  b.source = source;
  b.target = target;
  HWND d = 0;
  fw_open_dialog(&d, fw_desktop, REPO_DLG_REFERENCE, 1, reference_handler, int16_t(sizeof(void *)),
                 reinterpret_cast<intptr_t>(&b));
  return b.answer;
}

// ---- The report options dialog ----------------------------------------------------------------

namespace {

enum : int16_t { R_PARAMETERS = 4, R_ADDITIONS = 5, R_MODIFICATIONS = 6, R_VALUES = 7, R_DELETIONS = 8,
                 R_REJECTIONS = 9, R_CONFLICT_VALUES = 10, R_TITLE_UPDATE = 12, R_TITLE_EVALUATION = 13 };

struct report_block {
  repo_report_options *options = nullptr;
  uint8_t update = 1;
};

// A dependent box is enabled only while its section's box is checked;
// disabling it clears it.
void report_enabling(HWND d) {
  const std::pair<int16_t, int16_t> pairs[2] = {{R_MODIFICATIONS, R_VALUES}, {R_REJECTIONS, R_CONFLICT_VALUES}};
  for (auto [section, values] : pairs) {
    // Checking the section again enables the dependent box but doesn't bring its former check
    // back. Since the box is cleared, OK can't store values for a section that is off.
    const int16_t on = checked(d, section);
    if (!on) dlg_set_check(d, values, 0);
    dlg_enable_item(d, values, on);
  }
}

int16_t report_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *b = static_cast<report_block *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof b, &b);
      // The details are indexed 0 additions, 1 modifications, 2 deletions, 3 rejections, whereas
      // the item numbers have the value boxes in between. Reading here and storing on OK must keep
      // the same pairing.
      const repo_report_options &o = *b->options;
      dlg_show_item(d, R_TITLE_UPDATE, b->update ? 1 : 0);
      dlg_show_item(d, R_TITLE_EVALUATION, b->update ? 0 : 1);
      dlg_set_check(d, R_PARAMETERS, o.options_section ? 1 : 0);
      dlg_set_check(d, R_ADDITIONS, o.details[0] ? 1 : 0);
      dlg_set_check(d, R_MODIFICATIONS, o.details[1] ? 1 : 0);
      dlg_set_check(d, R_DELETIONS, o.details[2] ? 1 : 0);
      dlg_set_check(d, R_REJECTIONS, o.details[3] ? 1 : 0);
      dlg_set_check(d, R_VALUES, o.modification_values ? 1 : 0);
      dlg_set_check(d, R_CONFLICT_VALUES, o.conflict_values ? 1 : 0);
      // Runs after all boxes are set, since it decides by the checked sections. Stored values of
      // an unchecked section therefore appear cleared.
      report_enabling(d);
      return 1;
    }
    case FM_ACTION: {
      report_block *b = block_of<report_block>(d);
      switch (msg->action.action) {
        case 1: {
          // The options are written only here. Clicks change nothing but the boxes, so cancelling
          // or closing needs no undo.
          repo_report_options &o = *b->options;
          o.options_section = uint16_t(checked(d, R_PARAMETERS));
          o.details[0] = uint16_t(checked(d, R_ADDITIONS));
          o.details[1] = uint16_t(checked(d, R_MODIFICATIONS));
          o.details[2] = uint16_t(checked(d, R_DELETIONS));
          o.details[3] = uint16_t(checked(d, R_REJECTIONS));
          o.modification_values = uint16_t(checked(d, R_VALUES));
          o.conflict_values = uint16_t(checked(d, R_CONFLICT_VALUES));
          fw_close_window(d);
          return 1;
        }
        case 2:
          fw_close_window(d);
          return 1;
        case R_MODIFICATIONS:
        case R_REJECTIONS:
          report_enabling(d);
          return 1;
        default:
          return 0;
      }
    }
    case FM_FERMER:
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void repo_report_options_dialog(repo_update_context *ctx, uint8_t update, HWND parent) {
  report_block b;
  b.options = &ctx->report;
  b.update = update;
  HWND d = 0;
  fw_open_dialog(&d, parent ? parent : fw_desktop, REPO_DLG_REPORT, 1, report_handler, int16_t(sizeof(void *)),
                 reinterpret_cast<intptr_t>(&b));
}

// ---- The concepts dialog -----------------------------------------------------------------------

namespace {

enum : int16_t { C_OK = 1, C_CANCEL = 2, C_MODIFY = 4, C_TITLE_UPDATE = 5, C_REPR_2 = 6, C_OTHERS = 7, C_MERGE = 8,
                 C_REPLACE = 9, C_COMMENTS = 10, C_NAME_COL = 11, C_LIST = 15, C_ADD = 16, C_MODIFY_BOX = 17,
                 C_DELETE = 18, C_TITLE_COMPARE = 19, C_REPR_1 = 20, C_REPR_0 = 21 };

// The rows are a working copy: the Modify button changes them, and concepts_store carries them to
// the concept table on OK. Cancel drops them with the block.
struct concepts_block {
  repo_update_context *context = nullptr;
  uint8_t update = 1;
  uint8_t mode = 0;
  int16_t repr_item = C_REPR_0;
  repo_options_rows_result rows;
  geo_rect columns[4] = {};  // items 11, 16, 17, 18
};

std::vector<int32_t> selected_rows(HWND d) {
  std::vector<int32_t> out;
  // Each call looks for the next selected row after k, so -1 starts before the first. The result
  // is a snapshot, in list order.
  int32_t k = -1;
  while (lst_next_selected(d, C_LIST, k, &k)) out.push_back(k);
  return out;
}

// The index 0, 1, 2 means add, modify, delete throughout this dialog, in the same order as the box
// arrays and the drawn columns.
uint16_t *row_flag(repo_options_row &r, int which) { return which == 0 ? &r.add : which == 1 ? &r.modify : &r.remove; }

bool row_differs(HWND d, repo_options_row &r) {
  const int16_t boxes[3] = {C_ADD, C_MODIFY_BOX, C_DELETE};
  for (int k = 0; k < 3; ++k)
    if ((*row_flag(r, k) != 0) != (checked(d, boxes[k]) != 0)) return true;
  return false;
}

void modify_enabling(HWND d, concepts_block *b) {
  bool differs = false;
  // The button is useful only when at least one selected row would change. Testing the index first
  // ignores a selected line beyond the rows.
  for (int32_t i : selected_rows(d))
    if (i < int32_t(b->rows.rows.size()) && row_differs(d, b->rows.rows[size_t(i)])) differs = true;
  dlg_enable_item(d, C_MODIFY, differs ? 1 : 0);
}

// Each box checked when every selected row has its flag, cleared when none
// has, kept when they differ; cleared without a selection.
void selection_changed(HWND d, concepts_block *b) {
  const std::vector<int32_t> rows = selected_rows(d);
  const int16_t boxes[3] = {C_ADD, C_MODIFY_BOX, C_DELETE};
  for (int k = 0; k < 3; ++k) {
    size_t on = 0;
    // Counting the rows that have the flag separates three cases. With two rows selected, 2 checks
    // the box, 0 clears it, and 1 leaves it as the previous selection had it; pressing Modify
    // would then give that state to both rows.
    for (int32_t i : rows) on += *row_flag(b->rows.rows[size_t(i)], k) ? 1 : 0;
    if (rows.empty() || on == 0) dlg_set_check(d, boxes[k], 0);
    else if (on == rows.size()) dlg_set_check(d, boxes[k], 1);
  }
  // The boxes may just have changed, so the comparison with the rows has to follow them.
  modify_enabling(d, b);
}

void modify_rows(HWND d, concepts_block *b) {
  const int16_t boxes[3] = {C_ADD, C_MODIFY_BOX, C_DELETE};
  for (int32_t i : selected_rows(d)) {
    repo_options_row &r = b->rows.rows[size_t(i)];
    if (!row_differs(d, r)) continue;
    // All three flags are taken from the boxes together, not just the one that differs. Rows
    // already equal to the boxes are skipped above, which spares their redrawing.
    for (int k = 0; k < 3; ++k) *row_flag(r, k) = uint16_t(checked(d, boxes[k]));
    lst_redraw_range(d, C_LIST, i, i);
  }
  modify_enabling(d, b);
}

void draw_concept_row(HWND d, concepts_block *b, const fm_message *msg) {
  const size_t i = msg->liste_dessine.elem;
  int32_t dc = 0;
  fw_get_context(d, &dc);
  // A draw request for a line beyond the rows is ignored, as is one without a drawing context.
  if (!dc || i >= b->rows.rows.size()) return;
  const repo_options_row &r = b->rows.rows[i];
  const int32_t y = msg->liste_dessine.point.y;
  char name[128] = {};
  repo_concept_name(r.entry, name, sizeof name);
  gfx_move_to(dc, b->columns[0].x_min, y);
  // The name may run up to the start of the additions column, where it is cut, so it can't cover
  // the first bullet.
  gfx_text_out_ellipsis(dc, name, int16_t(std::strlen(name)), b->columns[1].x_min - b->columns[0].x_min);
  const std::string bullet(1, char(txt_bullet_char()));
  const uint16_t flags[3] = {r.add, r.modify, r.remove};
  for (int k = 0; k < 3; ++k) {
    if (!flags[k]) continue;
    // Column 0 is the name, so flag k is drawn in column k + 1, below the box it belongs to.
    gfx_move_to(dc, b->columns[k + 1].x_min + 108, y);
    gfx_text_out(dc, bullet.c_str(), 1);
  }
}

void concepts_init(HWND d, concepts_block *b) {
  repo_update_context *ctx = b->context;
  // The mode indexes three options per entry. A pair without a mode arrives here as 3 and is shown
  // as mode 0 instead of reading past them.
  b->mode = ctx->options.mode > 2 ? 0 : ctx->options.mode;
  repo_options_rows(&ctx->concepts, b->mode, &b->rows);
  b->repr_item = b->mode == 0 ? C_REPR_0 : b->mode == 1 ? C_REPR_1 : C_REPR_2;
  const int16_t columns[4] = {C_NAME_COL, C_ADD, C_MODIFY_BOX, C_DELETE};
  for (int k = 0; k < 4; ++k) dlg_get_item_rect(d, columns[k], &b->columns[k]);
  dlg_set_check(d, C_COMMENTS, ctx->options.include_comments ? 1 : 0);
  // The list asks for its lines to be drawn from the rows, so their count is set only after
  // repo_options_rows has filled them.
  lst_set_count(d, C_LIST, int32_t(b->rows.rows.size()));
  dlg_set_check(d, C_OTHERS, b->rows.other_representations ? 1 : 0);
  dlg_set_check(d, C_MERGE, b->rows.other_replace ? 0 : 1);
  dlg_set_check(d, C_REPLACE, b->rows.other_replace ? 1 : 0);
  // Merge or replace matters only when the other representations are transferred, so the two
  // choices follow that box, here and on each click on it.
  dlg_enable_item(d, C_MERGE, b->rows.other_representations ? 1 : 0);
  dlg_enable_item(d, C_REPLACE, b->rows.other_representations ? 1 : 0);
  dlg_show_item(d, C_TITLE_UPDATE, b->update ? 1 : 0);
  dlg_show_item(d, C_TITLE_COMPARE, b->update ? 0 : 1);
  // The representation box of the mode reads its report text without ": ".
  const int16_t items[3] = {C_REPR_0, C_REPR_1, C_REPR_2};
  const uint16_t texts[3] = {32, 31, 30};
  for (int k = 0; k < 3; ++k) {
    // Three items share the role of the representation box, one per mode; just the one of the
    // current mode is shown, and repr_item remembers it for concepts_store.
    dlg_show_item(d, items[k], items[k] == b->repr_item ? 1 : 0);
    std::string t = list_text(REPO_LIST_REPORT, texts[k]);
    if (t.size() >= 2 && t.compare(t.size() - 2, 2, ": ") == 0) t.resize(t.size() - 2);
    dlg_set_text(d, items[k], t.c_str());
  }
  dlg_set_check(d, b->repr_item, b->rows.mode_representation ? 1 : 0);
  selection_changed(d, b);
}

void concepts_store(HWND d, concepts_block *b) {
  // Boxes changed without pressing Modify still count: they are applied to the selected rows
  // before the rows are stored, so OK doesn't lose them.
  modify_rows(d, b);
  repo_update_context *ctx = b->context;
  const uint8_t mode = b->mode;
  for (repo_options_row &r : b->rows.rows) {
    repo_concept_option &o = r.entry->options[mode];
    o.add = r.add;
    o.modify = r.modify;
    o.remove = r.remove;
  }
  const uint16_t comments = uint16_t(checked(d, C_COMMENTS));
  // As with the keys in accept, the flags are touched and the programs marked stale only when the
  // setting really changes.
  if (comments != ctx->options.include_comments) {
    ctx->options.include_comments = comments;
    repo_attr_flags_comments(&ctx->flags, int16_t(comments));
    ctx->concepts.stale = 1;
  }
  if (repo_concept_entry *e = repo_repr_mode_variant(&ctx->concepts, mode)) {
    const uint16_t on = uint16_t(checked(d, b->repr_item));
    e->options[mode].add = e->options[mode].modify = on;
    // In mode 1 the single box also governs deletions. In the other modes the deletion flag of
    // this entry keeps its value.
    if (mode == 1) e->options[mode].remove = on;
  }
  const uint8_t replace = uint8_t(checked(d, C_REPLACE));
  if (repo_concept_entry *e = repo_concept_by_variant(&ctx->concepts, 3)) {
    const uint16_t on = uint16_t(checked(d, C_OTHERS));
    e->options[mode].add = e->options[mode].modify = on;
    // Deletion is switched off for this variant in every mode, whatever the box says; the box
    // governs additions and modifications.
    e->options[mode].remove = 0;
    e->options[mode].replace = replace;
  }
  // Variant 4 takes over just the replace flag. Its additions, modifications and deletions are
  // handled elsewhere, not by the box for the others.
  if (repo_concept_entry *e = repo_concept_by_variant(&ctx->concepts, 4)) e->options[mode].replace = replace;
}

int16_t concepts_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *b = static_cast<concepts_block *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof b, &b);
      concepts_init(d, b);
      return 1;
    }
    case FM_LISTE_DESSINE:
      draw_concept_row(d, block_of<concepts_block>(d), msg);
      return 1;
    case FM_LISTE_SELECT:
      selection_changed(d, block_of<concepts_block>(d));
      return 1;
    case FM_LISTE_EXEC:
      return 1;
    case FM_ACTION: {
      concepts_block *b = block_of<concepts_block>(d);
      switch (msg->action.action) {
        case C_OK:
          concepts_store(d, b);
          fw_close_window(d);
          return 1;
        case C_CANCEL:
          fw_close_window(d);
          return 1;
        case C_MODIFY:
          modify_rows(d, b);
          return 1;
        case C_ADD:
        case C_MODIFY_BOX:
        case C_DELETE:
          // A click on a flag box alters no row. It only decides again whether Modify has
          // something to do.
          modify_enabling(d, b);
          return 1;
        case C_OTHERS: {
          const int16_t on = checked(d, C_OTHERS);
          dlg_enable_item(d, C_MERGE, on);
          dlg_enable_item(d, C_REPLACE, on);
          return 1;
        }
        default:
          return 0;
      }
    }
    case FM_FERMER:
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void repo_concepts_dialog(repo_update_context *ctx, uint8_t update, HWND parent) {
  concepts_block b;
  b.context = ctx;
  b.update = update;
  HWND d = 0;
  fw_open_dialog(&d, parent ? parent : fw_desktop, REPO_DLG_CONCEPTS, 1, concepts_handler, int16_t(sizeof(void *)),
                 reinterpret_cast<intptr_t>(&b));
}

// ---- The screen selection ----------------------------------------------------------------------

int16_t repo_collect_screen_selection(repo_update_context *ctx) {
  mm_handle table = 0;
  // Returns 1 only when at least one occurrence was taken. Without an active selection the match
  // settings stay untouched.
  if (!ecran_active_selection(&table) || !table) return 0;
  bd_value current;
  ecran_active_occurrence(&current);
  int16_t taken = 0;
  const int32_t n = tab_count(table);
  // The screens open over a drawing window: the selection is of its model.
  bd_value root;
  const uint32_t db = diag_current_model(0, &root) ? diag_context_model_id(&root) : bd_db_current();
  for (int32_t i = 0; i < n; ++i) {
    bd_value v;
    tab_read(table, i, &v, 1);
    // The occurrence current on the screen is left out of the selection even when the table lists
    // it.
    if (v.null1 || (!current.null1 && v.h1() == current.h1())) continue;
    mm_handle h = v.h1();
    repo_concept_entry *e = repo_concept_by_comp(&ctx->concepts, bd_occ_relation(&h));
    // Only concepts marked as selectable can start a selected scope; occurrences of others are
    // dropped silently, so a selection made up of them returns 0.
    if (!e || !e->selectable) continue;
    // The table is created on the first occurrence accepted, so an unsuitable selection leaves no
    // empty table behind. If one exists already, the handles are appended to it.
    if (!ctx->match.selection) tab_create(&ctx->match.selection, 0, sizeof(uint32_t));
    uint32_t occ = v.h1();
    tab_insert(ctx->match.selection, -1, &occ, 1);
    taken = 1;
  }
  tab_destroy(table);
  // selected_scope_possible compares this instance with the chosen source, so it must be the one
  // the handles belong to.
  if (taken) ctx->match.selection_db = db;
  return taken;
}

// ---- Common-item verifications ------------------------------------------------------------------

namespace {

bool named(uint32_t rec, uint32_t col, const char *name) { return rec && std::strcmp(sc_str(rec, col), name) == 0; }

bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}

bool is_true(const bd_value &v) { return !v.null1 && v.data1[0] != 0; }

// "Some %1s are not linked to a common item": Yes goes on.
int16_t verify_ask(uint32_t comp, bool data_elements) {
  std::string what;
  // For data elements the question uses its own wording, and comp is not consulted; otherwise the
  // concept's display name is inserted.
  if (data_elements) {
    what = string_text(REPO_STR_DATA_ELEMENT);
  } else {
    char name[128] = {};
    repo_concept_display_name(comp, name, sizeof name);
    what = name;
  }
  const std::string plural_e = "";
  char out[512] = {};
  txt_format(out, sizeof out, string_text(REPO_STR_NOT_LINKED).c_str(), plural_e.c_str(), what.c_str());
  return fw_message_box("", out, 2, 3, 3) == 3 ? 1 : 0;
}

// The members of the start's list whose link to a common item is NULL and
// that the filter keeps: 1 when one exists.
template <class F>
bool any_unlinked(const bd_value &start, uint32_t list, uint32_t item_link, F &&keep) {
  for (const bd_value &m : mod_links(&start, list)) {
    // The filter comes last and sees only live members without a common item, so the callers'
    // filters need not test for either. The search ends at the first hit, since one is enough to
    // ask the question.
    if (!alive(m)) continue;
    if (!mod_link(&m, item_link).null1) continue;
    if (keep(m)) return true;
  }
  return false;
}

struct verify_block {
  HWND dialog = 0;
  int16_t cancelled = 0;
};

int16_t verify_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *b = static_cast<verify_block *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof b, &b);
      b->dialog = d;
      dlg_set_check(d, 5, repo_verify.data_elements ? 1 : 0);
      dlg_set_check(d, 6, repo_verify.characteristics ? 1 : 0);
      repo_own_concept own;
      repo_find_own_concept(&own);
      if (own.found) {
        dlg_set_check(d, 7, repo_verify.own_concept ? 1 : 0);
        dlg_set_text(d, 7, (std::string("For ") + own.name).c_str());
      } else {
        // Without such a concept in the schema the box is disabled and left unchecked. OK reads it
        // only while enabled, so the stored setting survives for a schema that has one.
        dlg_enable_item(d, 7, 0);
      }
      return 1;
    }
    case FM_ACTION: {
      verify_block *b = block_of<verify_block>(d);
      if (msg->action.action == 1) {
        repo_verify.data_elements = uint16_t(checked(d, 5));
        repo_verify.characteristics = uint16_t(checked(d, 6));
        if (dlg_is_item_enabled(d, 7)) repo_verify.own_concept = uint16_t(checked(d, 7));
        fw_close_window(d);
        return 1;
      }
      if (msg->action.action == 2) {
        b->cancelled = 1;
        fw_close_window(d);
        return 1;
      }
      return 0;
    }
    case FM_FERMER:
      block_of<verify_block>(d)->cancelled = 1;
      fw_close_window(d);
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void repo_find_own_concept(repo_own_concept *out) {
  *out = repo_own_concept();
  const uint32_t item = schema_relation_by_name("item_commun");
  const uint32_t zelmor = schema_relation_by_name("repres_zelmor");
  if (!item) return;
  for (uint32_t dir : sc_list(item, COMP::ppmdir_orig)) {
    const uint32_t attr = sc32(dir, DIR::pmattr);
    // Keeps the parent directions of item_commun whose attribute exists and doesn't carry the
    // shared tool tag "AXU", which leaves concepts outside the shared ones. The loop doesn't stop
    // at a match, so with several the last one counts.
    if (!sc16(dir, DIR::is_parent) || !attr || named(attr, ATTR::outil, "AXU")) continue;
    const uint32_t dest = sc32(dir, DIR::pmcomp_dest);
    const uint32_t reverse = sc32(dir, DIR::pmdir_dest);
    out->found = 1;
    // The attribute of the reverse direction is the link from the concept back to its common item.
    // It is 0 when there is no reverse direction, and the verification is then skipped.
    out->item_role = reverse ? sc32(reverse, DIR::pmattr) : 0;
    out->repr_role = 0;
    for (uint32_t d2 : sc_list(dest, COMP::ppmdir_orig)) {
      const uint32_t a2 = sc32(d2, DIR::pmattr);
      // Looks in the concept found for a link that points to repres_zelmor and is not a parent
      // direction. The attribute of its reverse is the list on the representation's side, which
      // any_unlinked walks from the record.
      if (sc16(d2, DIR::is_parent) || sc32(d2, DIR::pmcomp_dest) != zelmor || !a2) continue;
      const uint32_t type = sc32(a2, ATTR::pmtype);
      if (!type || sc16(type, TYPE::define) != 10) continue;
      const uint32_t back = sc32(d2, DIR::pmdir_dest);
      out->repr_role = back ? sc32(back, DIR::pmattr) : 0;
    }
    repo_attr_display_name(attr, out->name, sizeof out->name);
  }
}

int16_t repo_verify_dialog(HWND parent) {
  verify_block b;
  HWND d = 0;
  fw_open_dialog(&d, parent ? parent : fw_desktop, REPO_DLG_VERIFY, 1, verify_handler, int16_t(sizeof(void *)),
                 reinterpret_cast<intptr_t>(&b));
  return b.cancelled ? 0 : 1;
}

int16_t repo_verify_common_items(uint32_t instance, const bd_value *project, const bd_value *zelmor) {
  // Returns 1 to go on, 0 when the user declined. An instance without a project has no members to
  // check and passes.
  if (!project || project->null1) return 1;
  int16_t go_on = 1;
  // The walks and the questions all run with the instance selected. The checks go in a fixed order
  // and each later one needs go_on, so one refusal ends the questions.
  repo_in_db(instance, [&] {
    const uint32_t projet = schema_relation_by_name("projet");
    if (repo_verify.data_elements) {
      const uint32_t sub = schema_relation_by_name("sous_struct");
      const uint32_t item = schema_relation_attr_by_name(sub, "le_item_commun");
      const uint32_t category = schema_relation_attr_by_name(sub, "categorie");
      const bool found = any_unlinked(*project, schema_relation_attr_by_name(projet, "les_sous_struct"), item,
                                      [&](const bd_value &m) {
                                        bd_value o = m, v;
                                        bd_call_consulter(&o, category, &v);
                                        int16_t c = 0;
                                        std::memcpy(&c, v.data1, sizeof c);
                                        // Keeps the members whose category is 1. The number is
                                        // copied out of the value's bytes first, but it counts
                                        // only when the value isn't null.
                                        return !v.null1 && c == 1;
                                      });
      if (found && !verify_ask(sub, true)) go_on = 0;
    }
    if (go_on && repo_verify.characteristics) {
      const uint32_t caract = schema_relation_by_name("caract");
      const uint32_t item = schema_relation_attr_by_name(caract, "le_item_commun");
      const uint32_t component = schema_relation_attr_by_name(caract, "le_composante");
      const uint32_t comp_rel = schema_relation_by_name("composante");
      const uint32_t category = schema_relation_attr_by_name(comp_rel, "le_categ_comp");
      const uint32_t zm = schema_relation_attr_by_name(schema_relation_by_name("categ_comp"), "est_zelmorant");
      const bool found = any_unlinked(*project, schema_relation_attr_by_name(projet, "les_caract"), item,
                                      [&](const bd_value &m) {
                                        bd_value k = mod_link(&m, component);
                                        bd_value c = k.null1 ? k : mod_link(&k, category);
                                        // The path goes from characteristic to component to
                                        // category. If either link is missing, the characteristic
                                        // can't be recognised as ZELMORANT and is reported; with a
                                        // category it is reported unless est_zelmorant is true.
                                        if (c.null1) return true;
                                        bd_value o = c, v;
                                        bd_call_consulter(&o, zm, &v);
                                        return !is_true(v);
                                      });
      if (found && !verify_ask(caract, false)) go_on = 0;
    }
    if (go_on && repo_verify.own_concept && zelmor && !zelmor->null1) {
      repo_own_concept own;
      repo_find_own_concept(&own);
      // Both roles are needed: one to list the occurrences from the representation record, the
      // other to see whether each is linked to a common item.
      if (own.found && own.item_role && own.repr_role) {
        const bool found = any_unlinked(*zelmor, own.repr_role, own.item_role, [](const bd_value &) { return true; });
        // The question names the concept that owns the link to the common item, found through the
        // attribute's own record.
        if (found && !verify_ask(sc32(own.item_role, ATTR::pmcomp), false)) go_on = 0;
      }
    }
  });
  return go_on;
}

int16_t repo_check_common_items(uint32_t instance, uint8_t mode) {
  bd_value project, record;
  // The result is reversed against repo_verify_common_items: 1 tells accept to stop, 0 to go on.
  if (!repo_read_project(instance, &project)) return 0;
  // In mode 1 no representation record is looked up, so the null passed on skips the check of the
  // own concept while the two checks on the project still run.
  const bool with_record = mode != 1 && repo_find_own_record(instance, &record);
  return repo_verify_common_items(instance, &project, with_record ? &record : nullptr) ? 0 : 1;
}
