// Printer drivers as libraries: LoadLibrary, GetProcAddress and
// FreeLibrary over the built-in drivers (and the ones a test registers),
// and the built-in drivers' ExtDeviceMode.
//
// No library is ever loaded from disk: a printer record names its driver,
// and records come from model files, so a name only ever selects one of
// the drivers built into the program.
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace {

struct driver_module {
  std::string name;  // without ".DRV"
  bool builtin = false;
  bool present = true;  // false once a test's driver is cleared
  EXTDEVICEMODEPROC ext = nullptr;
  DEVICEMODEPROC old = nullptr;
  int uses = 0;
};

// Module handles are kFirstModule + index: above 32, as Windows' module
// handles are, and below the handles of the other families' meanings.
constexpr HINSTANCE kFirstModule = 0x100;

int builtin_ext_device_mode(HWND owner, HINSTANCE module, DEVMODE *out, LPCSTR device,
                            LPCSTR port, const DEVMODE *in, LPCSTR profile, UINT mode);

std::vector<driver_module> &modules() {
  static std::vector<driver_module> m = [] {
    std::vector<driver_module> v;
    for (const char *n : {"PDF", "CUPS", "CAPTURE"}) {
      driver_module d;
      d.name = n;
      d.builtin = true;
      d.ext = builtin_ext_device_mode;
      v.push_back(d);
    }
    return v;
  }();
  return m;
}

driver_module *module_of(HINSTANCE h) {
  auto &m = modules();
  if (h < kFirstModule || size_t(h - kFirstModule) >= m.size()) return nullptr;
  driver_module *d = &m[size_t(h - kFirstModule)];
  return d->present ? d : nullptr;
}

bool visible(const driver_module &d) {
  if (!d.present) return false;
  if (!d.builtin) return pf_test_mode();
  return d.name != "CAPTURE" || pf_test_mode();
}

// A field of in when it lies in range, else the default's.
template <typename T>
void keep_if(T *field, T value, bool ok) {
  if (ok) *field = value;
}

bool known_paper(int code) {
  return code == DMPAPER_A4 || code == DMPAPER_LETTER || code == DMPAPER_LEGAL ||
         code == DMPAPER_A3 || code == DMPAPER_A5;
}

// The settings of in over the defaults dm, field by field where in holds a
// value in range; in is used only when it is a DEVMODE of the device.
void merge_devmode(DEVMODE *dm, const DEVMODE *in, LPCSTR device) {
  if (!in || in->dmSize != sizeof(DEVMODE) || in->dmSpecVersion != 0x030A ||
      strncasecmp(in->dmDeviceName, device ? device : "", sizeof in->dmDeviceName) != 0)
    return;
  uint32_t f = in->dmFields;
  keep_if(&dm->dmOrientation, in->dmOrientation,
          (f & DM_ORIENTATION) && (in->dmOrientation == DMORIENT_PORTRAIT ||
                                   in->dmOrientation == DMORIENT_LANDSCAPE));
  bool lengths = (f & DM_PAPERLENGTH) && (f & DM_PAPERWIDTH) && in->dmPaperLength > 0 &&
                 in->dmPaperWidth > 0;
  if ((f & DM_PAPERSIZE) && known_paper(in->dmPaperSize)) {
    dm->dmPaperSize = in->dmPaperSize;
    if (lengths) {
      dm->dmPaperLength = in->dmPaperLength;
      dm->dmPaperWidth = in->dmPaperWidth;
    }
  } else if (lengths) {
    dm->dmPaperSize = 0;
    dm->dmPaperLength = in->dmPaperLength;
    dm->dmPaperWidth = in->dmPaperWidth;
  }
  keep_if(&dm->dmCopies, in->dmCopies, (f & DM_COPIES) && in->dmCopies >= 1 && in->dmCopies <= 99);
  keep_if(&dm->dmScale, in->dmScale, (f & DM_SCALE) && in->dmScale > 0);
  keep_if(&dm->dmPrintQuality, in->dmPrintQuality,
          (f & DM_PRINTQUALITY) && in->dmPrintQuality >= 72 && in->dmPrintQuality <= 1200);
  keep_if(&dm->dmYResolution, in->dmYResolution,
          (f & DM_YRESOLUTION) && in->dmYResolution >= 72 && in->dmYResolution <= 1200);
}

int builtin_ext_device_mode(HWND owner, HINSTANCE module, DEVMODE *out, LPCSTR device,
                            LPCSTR port, const DEVMODE *in, LPCSTR, UINT mode) {
  driver_module *d = module_of(module);
  if (!d) return -1;
  DEVMODE dm;
  if (!pf_printer_default_devmode(d->name.c_str(), device, &dm)) return -1;
  if (mode == 0) return int(sizeof(DEVMODE));
  if (mode & DM_MODIFY) merge_devmode(&dm, in, device);
  if ((mode & DM_PROMPT) && pf_printer_setup_dialog(owner, &dm) != IDOK) return IDCANCEL;
  if ((mode & DM_COPY) && out) std::memcpy(out, &dm, sizeof dm);
  return IDOK;
}

}  // namespace

HINSTANCE LoadLibrary(LPCSTR name) {
  if (!name) return 2;
  const char *base = name;
  for (const char *p = name; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  size_t n = std::strlen(base);
  if (n <= 4 || strcasecmp(base + n - 4, ".DRV") != 0) return 2;
  std::string want(base, n - 4);
  auto &m = modules();
  for (size_t i = 0; i < m.size(); ++i)
    if (visible(m[i]) && strcasecmp(m[i].name.c_str(), want.c_str()) == 0) {
      ++m[i].uses;
      return HINSTANCE(kFirstModule + i);
    }
  return 2;
}

FARPROC GetProcAddress(HINSTANCE module, LPCSTR name) {
  driver_module *d = module_of(module);
  if (!d || !name) return nullptr;
  if (std::strcmp(name, "ExtDeviceMode") == 0) return reinterpret_cast<FARPROC>(d->ext);
  if (std::strcmp(name, "DeviceMode") == 0) return reinterpret_cast<FARPROC>(d->old);
  return nullptr;
}

void FreeLibrary(HINSTANCE module) {
  auto &m = modules();
  if (module < kFirstModule || size_t(module - kFirstModule) >= m.size()) return;
  driver_module &d = m[size_t(module - kFirstModule)];
  if (d.uses > 0) --d.uses;
}

BOOL pf_printer_driver_register(LPCSTR driver, EXTDEVICEMODEPROC ext, DEVICEMODEPROC old) {
  if (!pf_test_mode() || !driver || !*driver) return FALSE;
  auto &m = modules();
  for (driver_module &d : m)
    if (strcasecmp(d.name.c_str(), driver) == 0) {
      if (d.builtin) return FALSE;
      d.ext = ext;
      d.old = old;
      d.present = true;
      return TRUE;
    }
  driver_module d;
  d.name = driver;
  d.ext = ext;
  d.old = old;
  m.push_back(d);
  return TRUE;
}

void pf_printer_drivers_clear() {
  // Handles stay stable: a registered driver is only emptied.
  for (driver_module &d : modules())
    if (!d.builtin) {
      d.ext = nullptr;
      d.old = nullptr;
      d.present = false;
    }
}

int pf_printer_driver_uses() {
  int n = 0;
  for (const driver_module &d : modules()) n += d.uses;
  return n;
}
