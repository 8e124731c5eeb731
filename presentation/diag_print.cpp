// Printing diagrams: page set-up, the print job and its cancel dialog, and
// the page loop.
#include "presentation/diag_print.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/txt.h"
#include "db/bd.h"
#include "framework/fw_cursor.h"
#include "framework/fw_registry.h"
#include "framework/fw_scroll.h"
#include "framework/fw_shell.h"
#include "platform/gdi.h"
#include "platform/user.h"
#include "presentation/diag_context.h"
#include "presentation/diag_file.h"
#include "presentation/diag_query.h"
#include "presentation/diag_zoom.h"

// Prints diagrams through one process-wide job record. diag_print_begin fills the record from the
// print dialog and opens the cancel dialog, diag_print_diagram draws the pages, and diag_print_end
// must follow to free what the job owns and close the dialog. While pages print, the context is
// switched to the printer and put back afterwards, and the page callback pumps the cancel dialog
// to pick up its flag. Drawing goes through diag_draw_query, which lets the method of each role's
// relation paint itself.
prn_job diag_print_job{};
int16_t diag_print_dialog_kind = 2;
mm_handle diag_printing_context = 0;

namespace {

constexpr int16_t ITEM_CANCEL = 2;

const gfx_color kBlack{0, 0, 0};
const gfx_color kWhite{0xFFFF, 0xFFFF, 0xFFFF};

// The printer record the job holds is the print dialog's copy, which
// nothing else owns: the job's end frees it.
bool g_job_owns_printer = false;
// The printer context of the page loop (0 outside it).
int32_t g_print_dc = 0;

diag_context *at(mm_handle h) { return static_cast<diag_context *>(mm_deref(h, 0)); }
uint32_t attr(int slot) { return diag_schema.attr[slot]; }

// Reads on a copy because the call wants a modifiable occurrence. An unset schema slot, a NULL
// occurrence or a zero handle skips the read, so callers only have to look at null1.
bd_value rd(const bd_value &occ, int slot) {
  bd_value o = occ, out;
  if (!attr(slot) || o.null1 || !o.h1()) return out;
  bd_call_consulter(&o, attr(slot), &out);
  return out;
}

gfx_color colour_of(const bd_value &v, const gfx_color &fallback, bool mono) {
  if (mono || v.null1) return fallback;
  gfx_color c{};
  std::memcpy(&c, v.data1, sizeof c);
  return c;
}

// The window sits in the low 16 bits; the mask removes anything above them, so a window 0x8004
// comes back as 0x8004 and not sign-extended.
HWND cancel_dialog(const prn_job *job) { return HWND(uint32_t(job->callback_data) & 0xFFFF); }

// The range 0 to -1 means all pages: page_loop compares unsigned, where -1 becomes 65535. The old
// printer record is overwritten and not freed, so a running job has to be ended first.
void reset_job(int32_t printer) {
  diag_print_job = prn_job{};
  diag_print_job.printer = printer;
  diag_print_job.first_page = 0;
  diag_print_job.last_page = -1;
  diag_print_job.copies = 1;
  g_job_owns_printer = false;
}

// The pages, column by column, for each copy; 1 when a page end stopped
// the job.
int16_t page_loop(prn_job *job, mm_handle h, int32_t dc, const geo_point &size, bool mono) {
  int32_t page[2], pages[2], zoom[2];
  bd_value diagram = at(h)->diagram;
  diag_read_page_settings(&diagram, page, pages, zoom);
  // A copy count of zero or less still prints once.
  int16_t copies = job->copies > 0 ? job->copies : 1;
  for (int16_t copy = 0; copy < copies; ++copy) {
    // Numbering restarts with each copy, so the page range applies to every copy alike.
    uint16_t number = 1;
    int32_t x = 0;
    for (int32_t col = 0; col < pages[0]; ++col, x += size.x) {
      int32_t y = 0;
      // The sheet extends downwards from y = 0. With pages of 200 by 300, column 1, row 1 covers x
      // 200 to 400 and y -600 to -300. With two rows per column that page is number 4. The steps
      // stand in the loop header so that a skipped page still advances y and the number.
      for (int32_t row = 0; row < pages[1]; ++row, y -= size.y, ++number) {
        if (number < uint16_t(job->first_page) || number > uint16_t(job->last_page)) continue;
        geo_rect r{x, y - size.y, x + size.x, y};
        prn_page_begin(dc);
        gfx_set_window(dc, &r);
        diag_draw_query(h, dc, DIAG_Q_DRAW, r, mono, nullptr);
        if (prn_page_end(dc)) return 1;
      }
    }
  }
  return 0;
}

}  // namespace

int16_t diag_draw_query(mm_handle h, int32_t dc, int query, const geo_rect &area, bool mono, bd_value *last_role) {
  // The methods are given the context's address: pinned while they draw,
  // since drawing (into a picture above all) allocates.
  diag_context_pin pinned(h);
  bd_value ctx = diag_ctx_value(h), diagram = at(h)->diagram, rect = diag_rect_value(area);
  bd_value rep, surf, outlined, colour, back, text, role;
  // The variables are bound by position to bd_arg(0) to bd_arg(9) of the drawing program in
  // diag_query.cpp; the order here and there must change together. The outputs are refilled by
  // each cur.next().
  qp_cursor_guard cur(
      qp_open(diag_query(query), &ctx, &diagram, &rect, &rep, &surf, &outlined, &colour, &back, &text, &role));
  int16_t count = 0;
  while (cur.next()) {
    uint32_t relation = diag_role_relation(&role);
    if (!relation) continue;
    ++count;
    // Rows come in numero order, so this ends as the role painted last; it stays untouched when
    // nothing is drawn.
    if (last_role) *last_role = role;
    geo_rect r = diag_rect_of(&surf);
    int16_t flag = outlined.null1 ? 0 : int16_t(bd_rd16(outlined.data1, 0));
    gfx_color fg = colour_of(colour, kBlack, mono), bg = colour_of(back, kWhite, mono),
              tx = colour_of(text, kBlack, mono);
    gfx_set_color(dc, &fg);
    gfx_set_back_color(dc, &bg);
    // The action points at locals of this iteration, so a method may use them only during the
    // call.
    diag_action_draw a{DIAG_ACT_DRAW, uint32_t(dc), &r, &fg, &bg, &tx, &flag, at(h)};
    diag_call_method(relation, &role, reinterpret_cast<diag_action *>(&a));
  }
  return count;
}

// ---- The job ----------------------------------------------------------------------------

prn_job *diag_page_setup(mm_handle h, int16_t kind) {
  bd_db_select(at(h)->model);
  bd_value diagram = at(h)->diagram;
  bd_value format = rd(diagram, DIAG_A_FORMAT_IMP);
  reset_job(format.null1 ? 0 : int32_t(format.h1()));
  if (prn_dialog(&diag_print_job, kind)) {
    // A nonzero dialog result is a cancel; the cleared field keeps a later diag_print_end from
    // freeing the diagram's own record.
    diag_print_job.printer = 0;
    return nullptr;
  }
  if (kind == 0) {
    // The diagram keeps the chosen printer and its page.
    geo_point size{0, 0};
    prn_page_size(diag_print_job.printer, &size);
    bd_tx_begin();
    // A NULL of the attribute's own type is made first and then turned into a value, so that the
    // type stored with it matches the schema.
    bd_value v = bd_value_null(sc32(attr(DIAG_A_FORMAT_IMP), schema_col::ATTR::pmtype));
    v.null1 = 0;
    v.set_h1(uint32_t(diag_print_job.printer));
    bd_call_modifier(&diagram, attr(DIAG_A_FORMAT_IMP), &v);
    bd_value p = bd_value_null(sc32(attr(DIAG_A_PAGE), schema_col::ATTR::pmtype));
    p.null1 = 0;
    int32_t pair[2] = {size.x, size.y};
    std::memcpy(p.data1, pair, sizeof pair);
    bd_call_modifier(&diagram, attr(DIAG_A_PAGE), &p);
    bd_tx_end();
  } else {
    // The dialog's working copy: the diagram's record stays the diagram's.
    g_job_owns_printer = true;
  }
  return &diag_print_job;
}

prn_job *diag_print_begin(mm_handle h) {
  prn_job *job = nullptr;
  if (h) {
    job = diag_page_setup(h, diag_print_dialog_kind);
  } else {
    int32_t def = 0;
    prn_default(&def);
    reset_job(def);
    int16_t cancelled = prn_dialog(&diag_print_job, diag_print_dialog_kind);
    // The dialog has left its own record in the job, so the default one can go in either case. The
    // ownership flag stays off on this path; the caller has to end the job with release set, as
    // diag_print_model does.
    if (def) prn_free(def);
    if (cancelled) {
      diag_print_job.printer = 0;
    } else {
      job = &diag_print_job;
    }
  }
  if (!job) return nullptr;
  HWND dlg = 0;
  fw_open_dialog(&dlg, fw_desktop, DIAG_PRINT_CANCEL_DIALOG, FW_MODE_EXCLUSIVE, diag_print_cancel_handler,
                 2, 0);
  job->callback_data = int32_t(uint16_t(dlg));
  // Lets the dialog handle its waiting messages before the drawing starts to occupy the program.
  fw_pump_dialog(dlg);
  job->page_callback = diag_print_page_callback;
  return job;
}

void diag_print_end(prn_job *job, int16_t release) {
  if (!job) return;
  if ((release || g_job_owns_printer) && job->printer) prn_free(job->printer);
  // Cleared along with the ownership flag, so ending the same job twice frees nothing twice.
  job->printer = 0;
  g_job_owns_printer = false;
  HWND dlg = cancel_dialog(job);
  job->callback_data = 0;
  job->page_callback = nullptr;
  if (dlg && IsWindow(dlg)) {
    fw_pump_dialog(dlg);
    // Asked again because pumping may already have closed the dialog.
    if (IsWindow(dlg)) fw_close_window(dlg);
  }
}

void diag_print_caption(char *out, mm_handle h) {
  char title[TXT_INSERT_SIZE] = {};
  diag_model_title(title, sizeof title, h);
  bd_value numero = rd(at(h)->diagram, DIAG_A_NUMERO);
  txt_format(out, 33, "%0[^1]", title, &numero);
}

int16_t diag_print_cancel_handler(HWND hwnd, fm_message *msg) {
  int16_t flag = 0;
  switch (msg->code) {
    case FM_CREER:
      // Two bytes of the dialog's user data hold the cancel flag, cleared here and read by
      // diag_print_page_callback.
      fw_set_user_data(hwnd, 0, 2, &flag);
      return 0;
    case FM_ACTION:
      if (msg->action.action != ITEM_CANCEL) return 0;
      // The dialog stays: the page loop sees the flag at the next page end.
      flag = 1;
      fw_set_user_data(hwnd, 0, 2, &flag);
      return 1;
    case FM_MOUSE_MOVE:
      cursor_set(&fw_cursor_arrow);
      return 1;
    default:
      return 0;
  }
}

int16_t diag_print_page_callback(int32_t, int16_t, int32_t data) {
  HWND dlg = HWND(uint32_t(data) & 0xFFFF);
  // Without a dialog there is nothing to cancel, and the job goes on.
  if (!dlg || !IsWindow(dlg)) return 0;
  fw_pump_dialog(dlg);
  int16_t flag = 0;
  if (IsWindow(dlg)) fw_get_user_data(dlg, 0, 2, &flag);
  if (flag && g_print_dc && !gfx_printing_dc) {
    // A cancelled job leaves nothing behind: the document is aborted, not
    // ended, so that no partial file or spooled part of it remains. (While
    // a page is being ejected the device aborts it itself.)
    gfx_dc_lock dc(g_print_dc);
    Escape(dc->device, ABORTDOC, 0, nullptr, nullptr);
  }
  return flag;
}

// ---- Printing a diagram -------------------------------------------------------------------

int16_t diag_print_diagram(prn_job *job, mm_handle h, int16_t apply_format) {
  uint32_t model = at(h)->model;
  diag_flush_model_texts(model);
  bd_db_select(model);
  bool mono = true;
  {
    bd_value v = rd(at(h)->root, DIAG_A_ROOT_S_COULEUR_IMP);
    // A NULL or zero colour setting on the root means black and white.
    mono = v.null1 || bd_rd16(v.data1, 0) == 0;
  }
  // The context as it is, written back whatever happens.
  std::vector<uint8_t> saved(mm_size(h));
  // A byte copy is enough because only plain fields (dc, zoom, display switches) are set below;
  // restore puts the bytes back into the same block.
  std::memcpy(saved.data(), mm_deref(h, 0), saved.size());
  auto restore = [&] {
    std::memcpy(mm_deref(h, 1), saved.data(), std::min<size_t>(saved.size(), mm_size(h)));
    diag_printing_context = 0;
    g_print_dc = 0;
    // Whatever was asked to paint meanwhile is painted now.
    if (HWND w = at(h)->window) fw_invalidate(w, nullptr);
  };
  if (apply_format) {
    bd_value format = rd(at(h)->diagram, DIAG_A_FORMAT_IMP);
    if (!format.null1 && format.h1() && job->printer) prn_copy(job->printer, int32_t(format.h1()));
  }
  geo_point size{0, 0};
  // Measured after the format was copied, since the copied record decides the page size.
  prn_page_size(job->printer, &size);
  int16_t result = 0;
  int32_t dc = 0;
  err_code code = err_protect([&] {
    // The document name must be in the job before the printer context is opened on it.
    diag_print_caption(job->document, h);
    gfx_dc_open(&dc, GFX_KIND_PRINTER, uintptr_t(job));
    g_print_dc = dc;
    diag_printing_context = h;
    diag_context *c = at(h);
    c->dc = uint32_t(dc);
    c->zoom[0] = c->zoom[1] = 1;
    c->texts_shown = 1;
    c->enlarge_disabled = 1;
    c->reduce_disabled = 0;
    if (size.x > 0 && size.y > 0) result = page_loop(job, h, dc, size, mono);
    // Cleared before closing, so that a page callback arriving during the close does not abort the
    // document.
    g_print_dc = 0;
    gfx_dc_close(&dc);
  });
  if (code == GFX_ERR_PRINTER) {
    result = 1;
  } else if (code) {
    // Closing gets its own protection: a second error here must not replace the first or keep the
    // context from being restored.
    if (dc) err_protect([&] { gfx_dc_close(&dc); });
    restore();
    err_raise(code);
  }
  restore();
  return result;
}

void diag_print_window(mm_handle h) {
  prn_job *job = diag_print_begin(h);
  if (!job) return;
  // The error is held back until the job has ended, so the cancel dialog never outlives a failed
  // print.
  err_code code = err_protect([&] { diag_print_diagram(job, h, 0); });
  diag_print_end(job, 0);
  if (code) err_raise(code);
}

int16_t diag_print_model(uint32_t model) {
  bd_db_select(model);
  prn_job *job = diag_print_begin(0);
  if (!job) return 0;
  int16_t all = 1;
  err_code code = err_protect([&] {
    std::vector<bd_value> diagrams;
    {
      bd_value d;
      // The diagrams are gathered first, so this cursor is closed before printing opens queries of
      // its own.
      qp_cursor_guard cur(qp_open(diag_query(DIAG_Q_DIAGRAMS), &d));
      while (cur.next()) diagrams.push_back(d);
    }
    for (bd_value &d : diagrams) {
      bd_db_select(model);
      mm_handle h = diag_context_of(&d);
      if (!h) continue;
      int16_t r = 1;
      err_code e = err_protect([&] { r = diag_print_diagram(job, h, 1); });
      // Gives back the lock taken by diag_context_of, also when printing raised an error, which is
      // passed on only afterwards.
      diag_context_unlock(h);
      if (e) err_raise(e);
      if (r) {
        all = 0;
        break;
      }
    }
  });
  // Release is set because the job began without a context, and no diagram owns its printer
  // record.
  diag_print_end(job, 1);
  if (code) err_raise(code);
  return all;
}
