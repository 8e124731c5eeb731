// A fixture for printer and information contexts: the printer side's call
// points filled by a stand-in that makes device contexts of the platform's
// printer drivers for printer records built by the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_dc.h"
#include "base/gfx_font.h"
#include "base/mm.h"
#include "base/tests/gfx_fixture.h"
#include "platform/gdi.h"

namespace gfx_test {

// What the printer side would do, as far as the contexts need it: a record
// lists a printer unless told otherwise; its device context comes from the
// platform's driver named in the record, and the record's page size from
// the device's HORZSIZE and VERTSIZE.
struct fake_printer_side {
  bool listed = true;
  bool no_dc = false;
  int32_t page_width_delta = 0;  // added to the page width the device gives
  std::vector<int16_t> messages;
};
inline fake_printer_side g_side;

inline int16_t fake_listed(int32_t) { return g_side.listed ? 1 : 0; }

inline HDC fake_create_dc(int32_t printer, int16_t output) {
  if (g_side.no_dc) return 0;
  const char *r = static_cast<const char *>(mm_deref(mm_handle(printer), 0));
  std::string device(r + PRN_DEVICE_AT), driver(r + PRN_DRIVER_AT), port(r + PRN_PORT_AT);
  HDC d = output ? CreateDC(driver.c_str(), device.c_str(), port.c_str(), nullptr)
                 : CreateIC(driver.c_str(), device.c_str(), port.c_str(), nullptr);
  if (!d) return 0;
  int32_t w = GetDeviceCaps(d, HORZSIZE) * 100 + g_side.page_width_delta, h = GetDeviceCaps(d, VERTSIZE) * 100;
  char *rw = static_cast<char *>(mm_deref(mm_handle(printer), 1));
  std::memcpy(rw + PRN_PAGE_WIDTH_AT, &w, 4);
  std::memcpy(rw + PRN_PAGE_HEIGHT_AT, &h, 4);
  return d;
}

inline void fake_message(int16_t id, const char *, int16_t) { g_side.messages.push_back(id); }

class GfxPrinterTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    g_side = fake_printer_side{};
    saved_listed_ = gfx_printer_listed;
    saved_create_ = gfx_printer_create_dc;
    saved_message_ = gfx_printer_message;
    gfx_printer_listed = fake_listed;
    gfx_printer_create_dc = fake_create_dc;
    gfx_printer_message = fake_message;
    pf_printer_capture_clear();
  }
  void TearDown() override {
    for (int32_t r : records_) mm_free(mm_handle(r), 0);
    pf_printer_capture_clear();
    pf_printer_pdf_output(nullptr);
    gfx_printer_listed = saved_listed_;
    gfx_printer_create_dc = saved_create_;
    gfx_printer_message = saved_message_;
    GfxTest::TearDown();
  }

  // A printer record without DEVMODE: device, driver, port, page size, and
  // a font list (count -1 when fonts is null: never read).
  int32_t record(const char *device, const char *driver, const char *port, int32_t w = 21000,
                 int32_t h = 29700, const std::vector<std::pair<gfx_font_list_entry, std::vector<int16_t>>> *fonts = nullptr) {
    std::vector<char> b(96, 0);
    std::strncpy(b.data() + PRN_DEVICE_AT, device, 32);
    std::strncpy(b.data() + PRN_DRIVER_AT, driver, 8);
    std::strncpy(b.data() + PRN_PORT_AT, port, 41);
    std::memcpy(b.data() + PRN_PAGE_WIDTH_AT, &w, 4);
    std::memcpy(b.data() + PRN_PAGE_HEIGHT_AT, &h, 4);
    int16_t d = 2, count = fonts ? int16_t(fonts->size()) : int16_t(-1);
    std::memcpy(b.data() + 92, &d, 2);
    std::memcpy(b.data() + 94, &count, 2);
    if (fonts)
      for (const auto &[e, sizes] : *fonts) {
        const char *p = reinterpret_cast<const char *>(&e);
        b.insert(b.end(), p, p + GFX_FONT_LIST_ENTRY);
        const char *s = reinterpret_cast<const char *>(sizes.data());
        b.insert(b.end(), s, s + 2 * sizes.size());
      }
    mm_handle r = mm_alloc(1, uint32_t(b.size()));
    std::memcpy(mm_deref(r, 1), b.data(), b.size());
    records_.push_back(int32_t(r));
    return int32_t(r);
  }
  static prn_job job(int32_t printer, const char *doc) {
    prn_job j{};
    j.printer = printer;
    j.last_page = -1;
    j.copies = 1;
    std::strncpy(j.document, doc, sizeof j.document - 1);
    return j;
  }
  static void page_size(int32_t printer, int32_t *w, int32_t *h) {
    const char *r = static_cast<const char *>(mm_deref(mm_handle(printer), 0));
    std::memcpy(w, r + PRN_PAGE_WIDTH_AT, 4);
    std::memcpy(h, r + PRN_PAGE_HEIGHT_AT, 4);
  }
  static void new_frame(int32_t dc) { Escape(gfx_dc_lock(dc)->device, NEWFRAME, 0, nullptr, nullptr); }

  std::vector<int32_t> records_;
  int16_t (*saved_listed_)(int32_t) = nullptr;
  HDC (*saved_create_)(int32_t, int16_t) = nullptr;
  void (*saved_message_)(int16_t, const char *, int16_t) = nullptr;
};

}  // namespace gfx_test
