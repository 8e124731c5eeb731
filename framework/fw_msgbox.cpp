// The framework's message box: DIALOG 50 laid out around its text (icon
// margins, lines wrapped at half the screen width, TAB-centred paragraphs,
// the buttons of the set from right to left OK, Cancel, No, Yes), drawn in
// the bold "Helv" font, with the system's box as the fallback when it
// cannot be shown.
#include <algorithm>
#include <cstring>

#include "base/env.h"
#include "base/gfx.h"
#include "base/gfx_dc.h"
#include "base/gfx_draw.h"
#include "base/gfx_font.h"
#include "base/gfx_text.h"
#include "base/tab.h"
#include "framework/fw_item.h"
#include "framework/fw_place.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "framework/journal.h"
#include "platform/user.h"
#include "platform/user_dialog.h"

namespace {

// A modal dialog works on a block that lives on the stack of fw_message_box, and the answer comes
// back through that block. FM_CREER stores the block's address as user data, wraps the text into a
// line table and places the controls; FM_ITEM_DESSINE draws from that table; FM_ACTION and
// FM_FERMER set the answer and close. One journal hook may supply the answer before anything
// opens, and another is told the answer at the end. World y grows upwards, so the buttons have the
// small y values and the text lies above them.
constexpr int16_t MSGBOX_DIALOG = 50;
constexpr int16_t MSGBOX_TEXT = 5;
// The box's own button ids (not the system box's IDYES and IDNO).
constexpr int16_t BOX_OK = 1;
// The ids also choose bits in the low byte of the button set, bit id - 1: OK is 1, Cancel 2, Yes 4
// and No 8.
constexpr int16_t BOX_CANCEL = 2;
constexpr int16_t BOX_YES = 3;
constexpr int16_t BOX_NO = 4;

// One line of the table: its offset in the text and its length (negative
// for a centred line).
struct msgbox_line {
  int16_t offset;
  int16_t length;
};

// The user data is the pointer itself, not a copy of the block. It stays null if none was stored,
// which FM_DETRUIRE checks.
fw_message_box_block *block_of(HWND dlg) {
  fw_message_box_block *b = nullptr;
  fw_get_user_data(dlg, 0, sizeof b, &b);
  return b;
}

int32_t dialog_context(HWND dlg) {
  int32_t dc = 0;
  return fw_get_context(dlg, &dc);
}

const char *line_break() {
  const char *lb = env_linebreak();
  // An empty break must not get through: strstr would match it at once and the paragraph loop in
  // layout would never advance.
  return lb && *lb ? lb : "\r\n";
}

void layout(HWND dlg, fw_message_box_block *b) {
  int32_t dc = dialog_context(dlg);
  gfx_font font = gfx_font_bold;
  gfx_set_font(dc, &font);
  const int32_t lh = font.line_height;
  // Half the icon size in world units serves as the general margin, so the icon itself is 2 * iw
  // wide and 2 * ih high.
  const int32_t iw = fix_mul(GetSystemMetrics(SM_CXICON) / 2, gfx_screen_scale.world_x);
  const int32_t ih = fix_mul(GetSystemMetrics(SM_CYICON) / 2, gfx_screen_scale.world_y);
  geo_rect b1{};
  dlg_get_item_rect(dlg, 1, &b1);
  const int32_t bw = b1.x_max - b1.x_min, bh = b1.y_max - b1.y_min;
  // The high byte of the set holds the number of buttons: 0x030E gives 3.
  const int n = (b->buttons >> 8) & 0xFF;
  const bool icon = b->icon_id != 0;
  // With an icon the left margin is a margin, the icon and another margin: iw + 2 * iw + iw.
  const int32_t lm = icon ? 4 * iw : iw;
  // The width starts from what the button row needs, counting at least two buttons. The left
  // margin is taken off because the buttons may extend below the icon.
  int32_t w = (bw + iw) * std::max(n, 2) - lm;
  int32_t lines = 0;
  b->heading_width = 0;
  if (b->heading) {
    int32_t hw = 0, hh = 0;
    gfx_text_extent(dc, b->heading, int16_t(std::strlen(b->heading)), &hw, &hh);
    w = std::max(w, hw);
    b->heading_width = hw;
    // The heading counts as two lines, itself and a blank one; draw moves down by the same amount.
    lines = 2;
  }
  int32_t screen_w = fix_mul(GetSystemMetrics(SM_CXSCREEN), gfx_screen_scale.world_x);
  // Never narrower than the buttons or the heading, so the text can use width that the box needs
  // anyway.
  const int32_t wrap = std::max(screen_w / 2 - 2 * iw, w);
  // Paragraphs at each line break; lines of at most wrap, broken after the
  // last whole word.
  const char *text = b->text;
  const char *lb = line_break();
  const size_t lb_len = std::strlen(lb);
  const int32_t total = int32_t(std::strlen(text));
  int32_t start = 0;
  for (;;) {
    const char *found = std::strstr(text + start, lb);
    int32_t end = found ? int32_t(found - text) : total;
    int32_t pos = start;
    bool centred = pos < end && text[pos] == '\t';
    if (centred) ++pos;
    bool first = true;
    // The first flag gives an empty paragraph one line of length 0. "A", a two-character break and
    // "B" give the lines (0, 1) and (3, 1).
    while (first || pos < end) {
      first = false;
      int16_t k = 0;
      if (pos < end) {
        k = gfx_text_fit(dc, text + pos, int16_t(end - pos), wrap, GFX_FIT_AFTER);
        // At least one character is taken even when nothing fits; otherwise the loop would not
        // end.
        if (k < 1) k = 1;
        int32_t tw = 0, th = 0;
        gfx_text_extent(dc, text + pos, k, &tw, &th);
        w = std::max(w, tw);
      }
      msgbox_line line{int16_t(pos), int16_t(centred ? -k : k)};
      tab_insert(b->lines, -1, &line, 1);
      ++lines;
      // Steps over the line and then over the blanks at the break, so that a continued line does
      // not begin with them.
      pos += k;
      while (pos < end && text[pos] == ' ') ++pos;
    }
    if (!found) break;
    start = end + int32_t(lb_len);
  }
  w += 54;
  // A short text beside an icon gets extra room: lh for one line, lh / 2 for two. The loop above
  // makes at least one line, so the division is never by zero.
  const int32_t gap = icon && lines < 3 ? lh / lines : 0;
  const int32_t cw = lm + w + iw;
  const int32_t ch = lines * lh + bh + 3 * ih + 2 * gap;
  int32_t screen_h = fix_mul(GetSystemMetrics(SM_CYSCREEN), gfx_screen_scale.world_y);
  geo_rect client{(screen_w - cw) / 2, (screen_h - ch) / 2, 0, 0};
  client.x_max = client.x_min + cw;
  client.y_max = client.y_min + ch;
  fw_set_rect(dlg, FW_PLACE_RECT | FW_PLACE_CLIENT, 0, &client);
  geo_rect area{lm, 2 * ih + bh, lm + w, lines * lh + 2 * ih + bh + gap};
  dlg_set_item_rect(dlg, MSGBOX_TEXT, &area);
  if (icon) {
    int32_t top = ch - lh * 3 / 2;
    geo_rect ir{iw, top - 2 * ih, 3 * iw, top};
    dlg_set_item_rect(dlg, b->icon_id, &ir);
  }
  int32_t right = lm + w;
  // Placing starts at the right edge, and a button outside the set takes no room. For Yes and No,
  // No is rightmost with Yes to its left.
  const int16_t order[4] = {BOX_OK, BOX_CANCEL, BOX_NO, BOX_YES};
  for (int16_t id : order) {
    if (!(b->buttons & (1 << (id - 1)))) continue;
    geo_rect br{right - bw, ih, right, ih + bh};
    dlg_set_item_rect(dlg, id, &br);
    HWND button = dlg_item(dlg, id);
    SetWindowLong(button, GWL_STYLE, GetWindowLong(button, GWL_STYLE) | WS_TABSTOP);
    right -= bw + iw;
  }
  // Until a button is pressed, answer holds the default button; 0 leaves the focus alone.
  if (b->answer) dlg_focus_item(dlg, b->answer);
}

void draw(HWND dlg, fw_message_box_block *b, const geo_rect &r) {
  int32_t dc = dialog_context(dlg);
  gfx_font font = gfx_font_bold;
  gfx_set_font(dc, &font);
  const int32_t lh = font.line_height;
  // The first baseline lies one ascent below the top edge, and later lines subtract from y.
  int32_t y = r.y_max - font.ascent;
  if (b->heading_width) {
    gfx_move_to(dc, r.x_min + (r.x_max - r.x_min - b->heading_width) / 2, y);
    gfx_text_out(dc, b->heading, int16_t(std::strlen(b->heading)));
    y -= 2 * lh;
  }
  int32_t n = tab_count(b->lines);
  for (int32_t i = 0; i < n; ++i) {
    msgbox_line line{};
    tab_read(b->lines, i, &line, 1);
    int16_t len = line.length < 0 ? int16_t(-line.length) : line.length;
    int32_t x = r.x_min;
    if (line.length < 0) {
      int32_t tw = 0, th = 0;
      gfx_text_extent(dc, b->text + line.offset, len, &tw, &th);
      x = r.x_min + (r.x_max - r.x_min - tw) / 2;
    }
    gfx_move_to(dc, x, y);
    if (len) gfx_text_out(dc, b->text + line.offset, len);
    y -= lh;
  }
}

// The pressed button: ids outside the set are ignored, except that an
// OK-only box takes any of them (Escape included) as OK.
int16_t press(HWND dlg, fw_message_box_block *b, int16_t id) {
  int mask = b->buttons & 0xFF;
  // With the set 0x0C, Escape (id 2) finds its bit clear and is ignored. The answer is stored
  // before the window closes.
  if (id >= 1 && id <= 4 && (mask & (1 << (id - 1)))) {
    b->answer = id;
  } else if (mask == 0x01) {
    b->answer = BOX_OK;
  } else {
    return 1;
  }
  fw_close_window(dlg);
  return 1;
}

}  // namespace

int16_t fw_message_box_proc(HWND dlg, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      fw_message_box_block *b = static_cast<fw_message_box_block *>(msg->creer.params);
      fw_set_user_data(dlg, 0, sizeof b, &b);
      // The table must exist before layout, which inserts the lines.
      tab_create(&b->lines, 0, sizeof(msgbox_line));
      layout(dlg, b);
      return 1;
    }
    case FM_ITEM_DESSINE:
      if (msg->item_dessine.item == MSGBOX_TEXT) draw(dlg, block_of(dlg), msg->item_dessine.rect);
      return 1;
    case FM_ACTION:
      return press(dlg, block_of(dlg), msg->action.action);
    case FM_FERMER:
      return press(dlg, block_of(dlg), BOX_CANCEL);
    case FM_DETRUIRE: {
      fw_message_box_block *b = block_of(dlg);
      if (b && b->lines) {
        tab_destroy(b->lines);
        // Zero tells fw_message_box that the table is already gone, so it is not destroyed twice.
        b->lines = 0;
      }
      return 1;
    }
    default:
      return 0;
  }
}

int16_t fw_message_box(const char *heading, const char *text, int16_t icon, int16_t buttons,
                       int16_t def) {
  if (fw_journal_box_answer) {
    // Asked before the arguments are checked; a negative value means that the box is to be shown.
    // A replayed answer returns here and is not noted again.
    int16_t replayed = fw_journal_box_answer(heading, text, buttons, def);
    if (replayed >= 0) return replayed;
  }
  // High byte the count, low byte the buttons: OK; OK and Cancel; Yes and No; Cancel, Yes and No.
  // Entry 0 only fills the index.
  static const int16_t sets[5] = {0, 0x0101, 0x0203, 0x020C, 0x030E};
  if (icon < 1 || icon > 3 || buttons < 1 || buttons > 4 || !text)
    err_raise(FW_ERR_MSGBOX_ARG);
  const int16_t set = sets[buttons];
  // A default must belong to the set: OK (1) with Yes and No (0x0C) raises. 0 means no default.
  if (def && (def < 1 || def > 4 || !(set & (1 << (def - 1))))) err_raise(FW_ERR_MSGBOX_ARG);
  if (heading) {
    const char *p = heading;
    while (*p == ' ') ++p;
    // A heading of blanks alone counts as none, so no lines are reserved for it.
    if (!*p) heading = nullptr;
  }
  fw_message_box_block block{heading, text, int16_t(icon == 1 ? 6 : icon == 2 ? 7 : 0), set,
                             def, 0, 0};
  err_code code = 0;
  {
    // Nothing of the box is recorded: its answer is (DA below).
    jnl_suspend_guard suspended;
    code = err_protect([&] {
      HWND box = 0;
      fw_open_dialog(&box, 0, MSGBOX_DIALOG, FW_MODE_MODAL, fw_message_box_proc,
                     int16_t(sizeof(void *)), intptr_t(&block));
    });
  }
  if (block.lines) tab_destroy(block.lines);  // the box died before its FM_DETRUIRE
  int16_t answer = block.answer;
  // On an error the system box shows the low memory text, not the caller's, and the answer is
  // Cancel even for a set without that button.
  if (code) {
    MessageBox(0, fw_low_memory_text, "", MB_SYSTEMMODAL | MB_ICONHAND);
    answer = BOX_CANCEL;
  }
  if (fw_journal_note) fw_journal_note("DA", answer);
  return answer;
}
