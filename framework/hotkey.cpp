// Key-sequence hot keys: the table of entries and the matcher.
#include "framework/hotkey.h"

#include <cstring>

#include "base/chr.h"
#include "base/err.h"
#include "base/mm.h"
#include "base/tab.h"

namespace {

constexpr int SLOTS = 10;  // slot 0 the prefix, 1..8 the sequences, 9 always empty

struct hotkey_entry {
  const char *group;
  hotkey_callback callback;
  mm_handle sequences[SLOTS];  // converted copies (pairs of modifier value, key), 0 = none
  uint8_t lengths[SLOTS];      // pair counts
  uint8_t positions[SLOTS];    // pairs matched so far
};

mm_handle hotkey_table = 0;

// A converted copy of text: the modifier digit becomes its value, Shift
// upper-cases a lower-case letter, Ctrl turns a letter into its control
// code. Its pair count goes to *length.
mm_handle convert(const char *text, uint8_t *length) {
  size_t pairs = std::strlen(text) / 2;
  if (pairs > 255) pairs = 255;
  mm_handle h = mm_alloc(1, uint32_t(pairs * 2 + 1));
  uint8_t *out = static_cast<uint8_t *>(mm_deref(h, 1));
  for (size_t i = 0; i < pairs; ++i) {
    uint8_t mod = uint8_t(uint8_t(text[2 * i]) - '0');
    uint8_t key = uint8_t(text[2 * i + 1]);
    if ((mod & 1) && txt_is_class(key, TXT_C_LOWER)) key = txt_char_upper(key);
    if (mod & 2) {
      if (txt_is_class(key, TXT_C_LOWER)) key = uint8_t(key - 0x60);
      else if (txt_is_class(key, TXT_C_UPPER)) key = uint8_t(key - 0x40);
    }
    out[2 * i] = mod;
    out[2 * i + 1] = key;
  }
  out[pairs * 2] = 0;
  *length = uint8_t(pairs);
  return h;
}

bool armed(const hotkey_entry &e) {
  return !e.sequences[0] || e.positions[0] == e.lengths[0];
}

// Whether the keystroke matches the pair of slot s at its position.
bool matches(const hotkey_entry &e, int s, uint8_t car, int16_t etat) {
  if (e.positions[s] >= e.lengths[s]) return false;
  const uint8_t *pair = static_cast<const uint8_t *>(mm_deref(e.sequences[s], 0)) +
                        2 * e.positions[s];
  return int16_t(pair[0]) == etat && pair[1] == car;
}

}  // namespace

int32_t hotkey_register(const char *group, hotkey_callback callback, const char *prefix,
                        std::initializer_list<const char *> sequences) {
  int n = 0;
  for (const char *s : sequences) {
    if (!s) break;
    ++n;
  }
  if (n > SLOTS - 2) err_raise(HOTKEY_ERR_TOO_MANY);
  hotkey_entry e{};
  e.group = group;
  e.callback = callback;
  if (prefix) e.sequences[0] = convert(prefix, &e.lengths[0]);
  int slot = 1;
  for (const char *s : sequences) {
    if (!s) break;
    e.sequences[slot] = convert(s, &e.lengths[slot]);
    ++slot;
  }
  if (!hotkey_table) tab_create(&hotkey_table, 0, sizeof(hotkey_entry), 240, 4);
  return tab_insert(hotkey_table, -1, &e, 1);
}

int16_t hotkey_feed(const fm_message *msg) {
  if (!hotkey_table) return 0;
  uint8_t car = msg->code == FM_CTRL ? msg->ctrl.car : msg->car.car;
  int16_t etat = msg->code == FM_CTRL ? msg->ctrl.etat : msg->car.etat;
  int32_t count = tab_count(hotkey_table);

  // Prefix pass: a keystroke that advances any prefix is consumed.
  bool advanced = false;
  for (int32_t i = 0; i < count; ++i) {
    hotkey_entry e;
    tab_read(hotkey_table, i, &e, 1);
    if (!e.sequences[0] || armed(e) || !matches(e, 0, car, etat)) continue;
    advanced = true;
    ++e.positions[0];
    tab_write(hotkey_table, i, &e, 1);
    if (armed(e) && e.callback) e.callback(0);
  }
  if (advanced) return 1;

  // Sequence pass: the first completed sequence calls back and stops all.
  hotkey_callback done = nullptr;
  int16_t done_slot = 0;
  for (int32_t i = 0; i < count && !done; ++i) {
    hotkey_entry e;
    tab_read(hotkey_table, i, &e, 1);
    if (!armed(e)) continue;
    bool changed = false;
    for (int s = 1; s < SLOTS && e.sequences[s]; ++s) {
      if (!matches(e, s, car, etat)) continue;
      changed = true;
      if (++e.positions[s] == e.lengths[s]) {
        done = e.callback;
        done_slot = int16_t(s);
        break;
      }
    }
    if (changed) tab_write(hotkey_table, i, &e, 1);
    if (done_slot) break;
  }
  if (!done_slot) return 0;

  // Reset: armed entries keep their prefix; the others start again.
  for (int32_t i = 0; i < count; ++i) {
    hotkey_entry e;
    tab_read(hotkey_table, i, &e, 1);
    bool arm = armed(e);
    for (int s = arm ? 1 : 0; s < SLOTS; ++s) e.positions[s] = 0;
    tab_write(hotkey_table, i, &e, 1);
  }
  if (done) done(done_slot);
  return 1;
}

void hotkey_term() {
  if (!hotkey_table) return;
  int32_t count = tab_count(hotkey_table);
  for (int32_t i = 0; i < count; ++i) {
    hotkey_entry e;
    tab_read(hotkey_table, i, &e, 1);
    for (mm_handle h : e.sequences)
      if (h) mm_free(h, 1);
  }
  tab_destroy(hotkey_table);
  hotkey_table = 0;
}
