// The resource compiler's layouts: STRINGTABLE entries grouped into the
// Windows string blocks, numbered lists packed into type-2000 resources of
// 16 lists, and the blobs as they stand (see rc.h for the byte layouts).
#include "tools/rc/rc.h"

namespace {

void put_word(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  b[at] = uint8_t(v & 0xFF);
  b[at + 1] = uint8_t((v >> 8) & 0xFF);
}

std::string where(const rc_origin &o) { return o.file + ":" + std::to_string(o.line); }

// Block r of RT_STRING: strings 16 (r - 1) to 16 (r - 1) + 15, each a length
// byte and its characters.
std::vector<uint8_t> string_block(const rc_state &st, uint16_t block) {
  std::vector<uint8_t> b;
  for (uint32_t k = 0; k < 16; ++k) {
    uint32_t id = 16u * (block - 1u) + k;
    auto it = st.strings.find(uint16_t(id));
    if (id > 0xFFFF || it == st.strings.end()) {
      b.push_back(0);
      continue;
    }
    b.push_back(uint8_t(it->second.bytes.size()));
    b.insert(b.end(), it->second.bytes.begin(), it->second.bytes.end());
  }
  return b;
}

// Resource r of type 2000: the lists 16 (r - 1) ... 16 (r - 1) + 15. Every
// offset is a word, so each must stay below 65536; false (with a message)
// when one does not.
bool list_resource(rc_state *st, uint16_t res, std::vector<uint8_t> *out) {
  std::vector<uint8_t> &b = *out;
  b.assign(32, 0);
  for (uint32_t k = 0; k < 16; ++k) {
    uint32_t n = 16u * (res - 1u) + k;
    auto it = st->lists.find(uint16_t(n));
    if (n > 0xFFFF || it == st->lists.end()) continue;
    const rc_state::list_def &l = it->second;
    if (b.size() % 2) b.push_back(0);  // lists start on even offsets
    size_t list_at = b.size();
    if (list_at > 0xFFFF) {
      st->errors.push_back(where(l.at) + ": LIST " + std::to_string(n) +
                           " starts beyond 65535 bytes of its resource (word offsets)");
      return false;
    }
    put_word(b, 2 * k, uint32_t(list_at));
    size_t count = l.strings.size();
    b.resize(list_at + 2 + 2 * count, 0);
    put_word(b, list_at, uint32_t(count));
    for (size_t j = 0; j < count; ++j) {
      size_t off = b.size() - list_at;
      if (off > 0xFFFF) {
        st->errors.push_back(where(l.at) + ": LIST " + std::to_string(n) +
                             " is longer than 65535 bytes (word offsets)");
        return false;
      }
      put_word(b, list_at + 2 + 2 * j, uint32_t(off));
      b.insert(b.end(), l.strings[j].begin(), l.strings[j].end());
      b.push_back(0);
    }
  }
  return true;
}

}  // namespace

bool rc_build(rc_state *st, std::vector<rc_resource> *out) {
  out->clear();
  if (!st->errors.empty()) return false;
  bool ok = true;
  std::map<std::pair<uint16_t, uint16_t>, std::vector<uint8_t>> all;

  for (auto &[id, def] : st->strings) {
    uint16_t block = uint16_t(id / 16 + 1);
    if (!all.count({RC_TYPE_STRING, block})) all[{RC_TYPE_STRING, block}] = string_block(*st, block);
  }
  for (auto &[n, def] : st->lists) {
    uint16_t res = uint16_t(n / 16 + 1);
    if (all.count({RC_TYPE_LIST, res})) continue;
    std::vector<uint8_t> b;
    if (list_resource(st, res, &b)) all[{RC_TYPE_LIST, res}] = std::move(b);
    else ok = false;
  }
  // The parser keeps blobs of types 6 and 2000 out, so no blob can clash
  // with a built resource.
  for (auto &[key, def] : st->blobs) all[key] = def.bytes;

  if (!ok) return false;
  for (auto &[key, bytes] : all) out->push_back({key.first, key.second, std::move(bytes)});
  return true;
}

// ---- Menus, accelerators and dialogs ------------------------------------------

namespace {

void add_word(std::vector<uint8_t> &b, uint32_t v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t((v >> 8) & 0xFF));
}

void add_dword(std::vector<uint8_t> &b, uint32_t v) {
  add_word(b, v & 0xFFFF);
  add_word(b, v >> 16);
}

void add_sz(std::vector<uint8_t> &b, const std::string &s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}

constexpr uint16_t k_mf_popup = 0x10;
constexpr uint16_t k_mf_end = 0x80;

void menu_level(std::vector<uint8_t> &b, const std::vector<rc_menu_item> &items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const rc_menu_item &it = items[i];
    uint16_t flags = it.flags;
    if (it.popup) flags |= k_mf_popup;
    if (i + 1 == items.size()) flags |= k_mf_end;
    add_word(b, flags);
    if (!it.popup) add_word(b, it.id);
    add_sz(b, it.text);
    if (it.popup) menu_level(b, it.items);
  }
}

// The ordinal byte of a predefined control class, or 0.
uint8_t class_ordinal(const std::string &name) {
  static const char *const names[] = {"button", "edit", "static", "listbox", "scrollbar", "combobox"};
  std::string low;
  for (char c : name) low += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (int i = 0; i < 6; ++i)
    if (low == names[i]) return uint8_t(0x80 + i);
  return 0;
}

}  // namespace

std::vector<uint8_t> rc_menu_bytes(const std::vector<rc_menu_item> &bar) {
  std::vector<uint8_t> b;
  add_word(b, 0);  // version
  add_word(b, 0);  // header size
  menu_level(b, bar);
  return b;
}

std::vector<uint8_t> rc_accel_bytes(const std::vector<rc_accel> &table) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i < table.size(); ++i) {
    b.push_back(uint8_t(table[i].flags | (i + 1 == table.size() ? 0x80 : 0)));
    add_word(b, table[i].key);
    add_word(b, table[i].cmd);
  }
  return b;
}

std::vector<uint8_t> rc_dialog_bytes(const rc_dialog &d) {
  std::vector<uint8_t> b;
  add_dword(b, d.style);
  b.push_back(uint8_t(d.items.size()));
  add_word(b, d.x);
  add_word(b, d.y);
  add_word(b, d.cx);
  add_word(b, d.cy);
  if (d.menu_is_ordinal) {
    b.push_back(0xFF);
    add_word(b, d.menu_ordinal);
  } else {
    add_sz(b, d.menu);
  }
  add_sz(b, d.cls);
  add_sz(b, d.caption);
  if (d.style & 0x40) {  // DS_SETFONT
    add_word(b, d.point_size);
    add_sz(b, d.face);
  }
  for (const rc_dialog_item &it : d.items) {
    add_word(b, it.x);
    add_word(b, it.y);
    add_word(b, it.cx);
    add_word(b, it.cy);
    add_word(b, it.id);
    add_dword(b, it.style);
    if (uint8_t o = class_ordinal(it.cls)) b.push_back(o);
    else add_sz(b, it.cls);
    if (it.text_is_ordinal) {
      b.push_back(0xFF);
      add_word(b, it.text_ordinal);
    } else {
      add_sz(b, it.text);
    }
    b.push_back(0);  // no extra data
  }
  return b;
}
