// Print jobs: the end of each page (NEWFRAME with the drawing objects let
// go, the failure message GDI left to us, the page callback), the abort
// procedure GDI calls while a page is spooled, and the printing messages
// (shown by the framework's message box: an upward call to its public
// header).
#include <cstring>
#include <string>

#include "base/gfx_dc.h"
#include "base/prn.h"
#include "framework/fw_shell.h"
#include "platform/kernel.h"

namespace {

// The device name of the context's printer record.
std::string device_of(const gfx_dc *dc) {
  int32_t printer = gfx_dc_printer(dc);
  if (!printer || mm_size(mm_handle(printer)) < PRN_RECORD_SIZE) return "";
  const char *r = static_cast<const char *>(mm_deref(mm_handle(printer), 0));
  return std::string(r, strnlen(r, 33));
}

}  // namespace

void prn_page_begin(int32_t) {}

int16_t prn_page_end(int32_t handle) {
  gfx_dc_lock dc(handle);
  gfx_dc_unrealize(dc.dc);
  gfx_printing_dc = dc.dc;
  int r = Escape(dc->device, NEWFRAME, 0, nullptr, nullptr);
  gfx_printing_dc = nullptr;
  gfx_dc_realize(dc.dc);
  if (r < 0) {
    dc->status |= 1;
    if (r & SP_NOTREPORTED) {
      int16_t id = r == SP_OUTOFDISK ? 108 : r == SP_OUTOFMEMORY ? 109 : 107;
      prn_message(id, device_of(dc.dc).c_str(), 1);
    }
  } else if (!(dc->status & 1) && dc->page_callback &&
             dc->page_callback(gfx_dc_printer(dc.dc), 2, dc->callback_data)) {
    dc->status |= 1;
    Escape(dc->device, ENDDOC, 0, nullptr, nullptr);
  }
  return int16_t(dc->status & 1);
}

BOOL PRINTPROC(HDC, int code) {
  gfx_dc *dc = gfx_printing_dc;
  if (!dc) return 1;
  if (code != 0 ||
      (!(dc->status & 1) && dc->page_callback && dc->page_callback(gfx_dc_printer(dc), 2, dc->callback_data)))
    dc->status |= 1;
  return (dc->status & 1) ? 0 : 1;
}

void prn_message(int16_t id, const char *arg, int16_t icon) {
  char text[129] = {};
  LoadString(PF_PROGRAM_INSTANCE, UINT(uint16_t(id)), text, sizeof text);
  std::string s = text;
  size_t at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, arg ? arg : "");
  fw_message_box(nullptr, s.c_str(), icon, 1, 1);
}
