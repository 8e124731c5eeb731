// Printer records: making and copying them, the printers of WIN.INI and
// their sync with the platform's printer list, records for a named printer
// through the driver's ExtDeviceMode, device contexts sizing a record and
// reading its fonts, and the page size.
//
// Records come from model files, so every read is bounded by the record's
// size: a DEVMODE is handed to a driver only when D says it is whole and
// inside the record, and names are read within their fields.
#include "base/prn.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "base/gfx_font.h"
#include "base/prn_internal.h"
#include "platform/kernel.h"
#include "platform/testmode.h"
#include "platform/user.h"

namespace {

bool g_synced = false;  // this run has synced WIN.INI's printers

// The read stops at the field's end when no NUL is found, so a device name that fills all 33 bytes
// comes back whole and nothing of the next field is taken.
std::string field(const char *r, uint32_t at, uint32_t size) {
  return std::string(r + at, strnlen(r + at, size));
}

// Clears the whole field first, so no tail of a longer old value stays in the record. At least the
// last byte remains NUL: a 12-character driver name put into the 9-byte field keeps its first 8
// characters.
void put_field(char *r, uint32_t at, uint32_t size, const std::string &v) {
  std::memset(r + at, 0, size);
  std::memcpy(r + at, v.data(), v.size() < size ? v.size() : size - 1);
}

// Copies bytes instead of casting the pointer because fields can lie at odd offsets: the font
// count follows a DEVMODE of the driver's own size.
int16_t get16(const char *p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void put16(char *p, int16_t v) { std::memcpy(p, &v, 2); }
int32_t get32(const char *p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(char *p, int32_t v) { std::memcpy(p, &v, 4); }

bool same_name(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The DEVMODE bytes of a record when D says they are a whole DEVMODE lying
// inside the record, else empty.
std::vector<char> record_devmode(mm_handle h) {
  const char *r = static_cast<const char *>(mm_deref(h, 0));
  uint32_t size = mm_size(h);
  if (size < PRN_RECORD_SIZE || r[32] != 0) return {};
  int32_t d = get16(r + PRN_DEVMODE_SIZE_AT);
  // With a 68-byte DEVMODE, D must be at least 70 and the record at least 92 + 70 = 162 bytes. A
  // negative D fails the first test, before the cast to unsigned could turn it into a large
  // number.
  if (d - 2 < int32_t(sizeof(DEVMODE)) || PRN_DEVMODE_SIZE_AT + uint32_t(d) > size) return {};
  // Returned as a copy, so the settings stay valid while the record's block is resized or moved.
  return std::vector<char>(r + PRN_DEVMODE_AT, r + PRN_DEVMODE_AT + (d - 2));
}

// Resizes a record to a DEVMODE of n bytes (0: none) with an unread font
// list.
void shape_record(mm_handle h, uint32_t n) {
  // For n = 68 the block becomes 164 bytes: D = 70 at 92, the DEVMODE at 94 to 161 and the count
  // at 162, which is 92 + D. The pointer is taken after the resize, since that may move the block.
  // The count of -1 is what makes prn_create_dc read the fonts.
  mm_realloc(h, PRN_RECORD_SIZE + n, 0);
  char *r = static_cast<char *>(mm_deref(h, 1));
  put16(r + PRN_DEVMODE_SIZE_AT, int16_t(n + 2));
  std::memset(r + PRN_DEVMODE_AT, 0, n);
  put16(r + PRN_DEVMODE_AT + n, -1);
}

// Frees a library when its scope ends.
struct library {
  HINSTANCE h;
  explicit library(const std::string &file) : h(LoadLibrary(file.c_str())) {}
  ~library() {
    // LoadLibrary answers a failure with an error code below 32, which is no handle to free.
    // Copying is deleted so that one handle is not freed twice.
    if (h >= 32) FreeLibrary(h);
  }
  library(const library &) = delete;
  library &operator=(const library &) = delete;
};

}  // namespace

// ---- WIN.INI reads -------------------------------------------------------------------

std::vector<std::string> prn_profile_keys(const char *section) {
  for (int size = 1024;; size *= 2) {
    std::vector<char> buf(size_t(size), 0);
    int n = GetProfileString(section, nullptr, "", buf.data(), size);
    // GetProfileString returns size - 2 when a key list was cut short, so 1022 of 1024 means
    // trying again with 2048. Growth stops at 4 MB, and whatever fits there is used.
    if (n >= size - 2 && size < (1 << 22)) continue;
    std::vector<std::string> keys;
    // Each name ends in a NUL and the list in an empty name. An empty section gives that empty
    // name at once, hence no keys.
    for (const char *p = buf.data(); *p; p += std::strlen(p) + 1) keys.emplace_back(p);
    return keys;
  }
}

std::string prn_profile_value(const char *section, const char *key, int size) {
  std::vector<char> buf(size_t(size), 0);
  int n = GetProfileString(section, key, "", buf.data(), size);
  return std::string(buf.data(), size_t(n > 0 ? n : 0));
}

// For "CUPS,CUPS:" index 1 starts at offset 5 and gives "CUPS:"; index 2 finds no second comma and
// gives "". A missing field and an empty one look the same to the caller.
std::string prn_comma_field(const std::string &v, int index) {
  size_t at = 0;
  for (int i = 0; i < index; ++i) {
    at = v.find(',', at);
    if (at == std::string::npos) return "";
    ++at;
  }
  size_t end = v.find(',', at);
  return v.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// ---- Records -------------------------------------------------------------------------

int32_t prn_new() {
  mm_handle h = mm_alloc(1, PRN_RECORD_SIZE);
  char *r = static_cast<char *>(mm_deref(h, 1));
  std::memset(r, 0, PRN_RECORD_SIZE);
  // The font count stays 0, not -1, so prn_create_dc sizes such a record but reads no fonts into
  // it.
  put16(r + PRN_DEVMODE_SIZE_AT, 2);
  return int32_t(h);
}

void prn_free(int32_t record) {
  if (record) mm_free(mm_handle(record), 0);
}

void prn_copy(int32_t dst, int32_t src) {
  if (dst == src) return;
  uint32_t n = mm_size(mm_handle(src));
  mm_realloc(mm_handle(dst), n, 0);
  // Both pointers are taken after the resize, which may move blocks.
  std::memcpy(mm_deref(mm_handle(dst), 1), mm_deref(mm_handle(src), 0), n);
}

// ---- WIN.INI -------------------------------------------------------------------------

void prn_devices_sync() {
  struct printer {
    std::string device, driver, port;
  };
  std::vector<printer> list;
  pf_printer_enum(
      [](LPCSTR device, LPCSTR driver, LPCSTR port, void *data) {
        static_cast<std::vector<printer> *>(data)->push_back({device, driver, port});
      },
      &list);
  std::vector<std::string> keys = prn_profile_keys("DEVICES");
  // The result points into keys and is valid until keys next changes. The calls that keep or read
  // through it come after the adding and removing loops.
  auto key_of = [&](const std::string &name) -> const std::string * {
    for (const std::string &k : keys)
      if (same_name(k, name)) return &k;
    return nullptr;
  };
  for (const printer &p : list)
    if (!key_of(p.device) &&
        WriteProfileString("devices", p.device.c_str(), (p.driver + "," + p.port).c_str()))
      keys.push_back(p.device);
  // Keys of print-service queues that have gone; every other key is the
  // user's and stays.
  for (size_t i = 0; i < keys.size();) {
    std::string driver = prn_comma_field(prn_profile_value("DEVICES", keys[i].c_str(), 256), 0);
    // A key is a candidate for removal when its driver is CUPS, and a listed CUPS printer of the
    // same name, in any case, clears it.
    bool gone = same_name(driver, "CUPS");
    for (const printer &p : list)
      if (same_name(p.driver, "CUPS") && same_name(p.device, keys[i])) gone = false;
    // A null value deletes the key. After a deletion i stays put because the next key has moved
    // into its slot; if the write fails, the key stays in the list and i moves on.
    if (gone && WriteProfileString("devices", keys[i].c_str(), nullptr)) {
      keys.erase(keys.begin() + long(i));
      continue;
    }
    ++i;
  }
  std::string device = prn_profile_value("WINDOWS", "DEVICE", 256);
  const std::string *key = key_of(prn_comma_field(device, 0));
  // The present default stays if it names a key with a usable value, by the same
  // longer-than-one-character test as prn_lookup_devices.
  if (key && prn_profile_value("DEVICES", key->c_str(), 256).size() > 1) return;
  std::string name = pf_test_mode() ? "Capture" : pf_printer_default_queue();
  if (name.empty() || !key_of(name)) name = "PDF";
  if (!key_of(name)) return;
  // Takes the key's own spelling from WIN.INI, giving for example "PDF,PDF,FILE:".
  std::string value = *key_of(name) + "," + prn_profile_value("DEVICES", key_of(name)->c_str(), 256);
  if (value != device) WriteProfileString("windows", "device", value.c_str());
}

void prn_devices_sync_once() {
  if (g_synced) return;
  // Set before the sync, so one that throws is not repeated until prn_devices_new_run clears the
  // flag.
  g_synced = true;
  prn_devices_sync();
}

void prn_devices_new_run() { g_synced = false; }

int16_t prn_lookup_devices(char *record, int16_t verify) {
  std::string device = field(record, PRN_DEVICE_AT, 33);
  if (device.empty()) return 0;
  prn_devices_sync_once();
  char value[32] = {};
  if (GetProfileString("DEVICES", device.c_str(), "", value, sizeof value) <= 1) return 0;
  std::string v = value;
  std::string driver = prn_comma_field(v, 0), port = prn_comma_field(v, 1);
  if (!verify) {
    put_field(record, PRN_DRIVER_AT, 9, driver);
    put_field(record, PRN_PORT_AT, 42, port);
    return 1;
  }
  // Driver and port are compared with case, unlike the printer names in prn_devices_sync.
  return driver == field(record, PRN_DRIVER_AT, 9) && port == field(record, PRN_PORT_AT, 42) ? 1 : 0;
}

int16_t prn_record_listed(int32_t record) {
  mm_handle h = mm_handle(record);
  if (!record || mm_size(h) < PRN_RECORD_SIZE) return 0;
  char copy[PRN_RECORD_SIZE];
  // The lookup works on a copy, so no pointer into the record is held while it syncs and reads
  // WIN.INI.
  std::memcpy(copy, mm_deref(h, 0), sizeof copy);
  return prn_lookup_devices(copy, 1);
}

// ---- A record for a named printer -------------------------------------------------------

int32_t prn_from_name(const char *name, int32_t from, int16_t copy_only) {
  mm_handle h = mm_alloc(1, PRN_RECORD_SIZE);
  {
    char *r = static_cast<char *>(mm_deref(h, 1));
    std::memset(r, 0, PRN_RECORD_SIZE);
    put_field(r, PRN_DEVICE_AT, 33, name ? name : "");
    put16(r + PRN_DEVMODE_SIZE_AT, 2);
    put16(r + PRN_DEVMODE_AT, -1);
  }
  bool ok = false;
  try {
    char probe[PRN_RECORD_SIZE];
    std::memcpy(probe, mm_deref(h, 0), sizeof probe);
    if (prn_lookup_devices(probe, 0)) {
      std::memcpy(mm_deref(h, 1), probe, sizeof probe);
      std::string device = field(probe, PRN_DEVICE_AT, 33), port = field(probe, PRN_PORT_AT, 42);
      library lib(field(probe, PRN_DRIVER_AT, 9) + ".DRV");
      if (lib.h >= 32) {
        HWND owner = GetActiveWindow();
        auto ext = reinterpret_cast<EXTDEVICEMODEPROC>(GetProcAddress(lib.h, "ExtDeviceMode"));
        if (ext) {
          // Mode 0 asks the driver just for the size of its DEVMODE, private data included. A
          // result of 0 or less leaves the record without a DEVMODE, and that still counts as
          // success.
          int n = ext(owner, lib.h, nullptr, device.c_str(), port.c_str(), nullptr, nullptr, 0);
          if (n > 0) {
            shape_record(h, uint32_t(n));
            // The settings to start from: from's DEVMODE when it is whole.
            std::vector<char> in;
            UINT mode = DM_COPY;
            if (!copy_only) {
              mode |= DM_PROMPT;
              if (from) in = record_devmode(mm_handle(from));
              if (!in.empty()) mode |= DM_MODIFY;
            }
            // The driver writes into a buffer of its own size: its set-up
            // dialog may move the record.
            std::vector<char> out(size_t(n) > sizeof(DEVMODE) ? size_t(n) : sizeof(DEVMODE), 0);
            int r = ext(owner, lib.h, reinterpret_cast<DEVMODE *>(out.data()), device.c_str(),
                        port.c_str(), in.empty() ? nullptr : reinterpret_cast<const DEVMODE *>(in.data()),
                        nullptr, mode);
            if (r == IDOK) {
              std::memcpy(static_cast<char *>(mm_deref(h, 1)) + PRN_DEVMODE_AT, out.data(), size_t(n));
              ok = true;
            } else {
              // After a cancel or failure the record shrinks back to 96 bytes with D = 2. With
              // copy_only it is still returned in that state; otherwise it is freed below.
              shape_record(h, 0);
            }
          } else {
            ok = true;
          }
        } else {
          if (!copy_only) {
            prn_message(102, device.c_str(), 2);
            auto old = reinterpret_cast<DEVICEMODEPROC>(GetProcAddress(lib.h, "DeviceMode"));
            if (old) old(owner, lib.h, device.c_str(), port.c_str());
          }
          ok = true;
        }
      }
    }
  } catch (...) {
    mm_free(h, 0);
    throw;
  }
  // The caller owns the returned record and releases it with prn_free.
  if (copy_only || ok) return int32_t(h);
  mm_free(h, 0);
  return 0;
}

void prn_default(int32_t *out) {
  prn_devices_sync_once();
  char device[33] = {};
  GetProfileString("WINDOWS", "DEVICE", "", device, sizeof device);
  if (char *comma = std::strchr(device, ',')) *comma = 0;
  *out = prn_from_name(device, 0, 1);
  // Opened for its effect on the record: prn_create_dc stores the page size and fonts. The handle
  // in *out stays the same while its block grows.
  if (HDC dc = prn_create_dc(*out, 0)) DeleteDC(dc);
}

// ---- Device contexts ---------------------------------------------------------------------

HDC prn_create_dc(int32_t record, int16_t output) {
  mm_handle h = mm_handle(record);
  if (!record || mm_size(h) < PRN_RECORD_SIZE) return 0;
  char *r = static_cast<char *>(mm_deref(h, 1));
  bool older = r[32] != 0;
  uint32_t size_at = older ? 82 : PRN_PAGE_WIDTH_AT;
  // Cleared before the device is opened, so after a failure prn_page_size reports no size rather
  // than a stale one.
  put32(r + size_at, 0);
  put32(r + size_at + 4, 0);
  std::string device = field(r, PRN_DEVICE_AT, 33), driver = field(r, PRN_DRIVER_AT, 9),
              port = field(r, PRN_PORT_AT, 42);
  std::vector<char> dm = record_devmode(h);
  const void *devmode = dm.empty() ? nullptr : dm.data();
  HDC dc = output ? CreateDC(driver.c_str(), device.c_str(), port.c_str(), devmode)
                  : CreateIC(driver.c_str(), device.c_str(), port.c_str(), devmode);
  if (!dc) return 0;
  try {
    // Taken again because opening the device may have moved the block. A width of 210 mm is stored
    // as 21000.
    r = static_cast<char *>(mm_deref(h, 1));
    put32(r + size_at, GetDeviceCaps(dc, HORZSIZE) * 100);
    put32(r + size_at + 4, GetDeviceCaps(dc, VERTSIZE) * 100);
    if (!older) {
      // D = 2 puts the count at 94, D = 70 at 162. Read as unsigned, a negative D gives a large
      // offset that the next test checks against the record's size, not one before the field.
      uint32_t count_at = PRN_DEVMODE_SIZE_AT + uint32_t(uint16_t(get16(r + PRN_DEVMODE_SIZE_AT)));
      if (count_at + 2 <= mm_size(h) && get16(r + count_at) == -1) {
        mm_handle list = gfx_font_list_build(dc, 1);
        try {
          uint32_t n = mm_size(list);
          // The list starts where the -1 was and replaces it with its own first bytes, so a later
          // call does not read the fonts again. The block is cut or grown to end with the list.
          mm_realloc(h, count_at + n, 0);
          std::memcpy(static_cast<char *>(mm_deref(h, 1)) + count_at, mm_deref(list, 0), n);
        } catch (...) {
          mm_free(list, 0);
          throw;
        }
        mm_free(list, 0);
      }
    }
  } catch (...) {
    DeleteDC(dc);
    throw;
  }
  return dc;
}

int16_t prn_page_size(int32_t record, geo_point *size) {
  mm_handle h = mm_handle(record);
  int32_t w = 0, ht = 0;
  if (record && mm_size(h) >= PRN_RECORD_SIZE) {
    const char *r = static_cast<const char *>(mm_deref(h, 0));
    uint32_t at = r[32] != 0 ? 82 : PRN_PAGE_WIDTH_AT;
    w = get32(r + at);
    ht = get32(r + at + 4);
  }
  // Width alone decides. A null or short record also lands here and gets 203 x 254 mm, with 0
  // telling the caller that the size is a default.
  if (w == 0) {
    size->x = 20300;
    size->y = 25400;
    return 0;
  }
  size->x = w;
  size->y = ht;
  return 1;
}
