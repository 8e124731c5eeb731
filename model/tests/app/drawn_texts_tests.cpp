// What the drawing tools' symbols show in each formalism: the texts a
// process, a store and an external entity drawn with the palette tools
// write, read back from the picture Edit > Copy makes of each (the same
// graphic method paints the window and the printed page).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/gfx_picture.h"
#include "db/bd.h"
#include "db/schema_access.h"
#include "framework/fw_registry.h"
#include "model/app_doc.h"
#include "model/app_run.h"
#include "model/mod_class.h"
#include "model/tests/common/app_fixture.h"
#include "notation/symb_db.h"
#include "notation/symb_zones.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_clip.h"
#include "presentation/diag_context.h"
#include "presentation/diag_tool.h"

namespace app_test {
namespace {

// The texts of a stored picture's TextOut records, in drawing order.
std::vector<std::string> picture_texts(int32_t picture) {
  std::vector<std::string> out;
  size_t size = mm_size(mm_handle(picture));
  const uint8_t *b = static_cast<const uint8_t *>(mm_deref(mm_handle(picture), 0));
  auto u16 = [&](size_t at) { return uint32_t(b[at] | b[at + 1] << 8); };
  size_t at = GFX_PICTURE_HEADER + 18;  // past the metafile's header
  while (at + 6 <= size) {
    size_t words = u16(at) | u16(at + 2) << 16;
    uint32_t function = u16(at + 4);
    if (words < 3 || function == 0) break;
    if (function == 0x0521) {
      size_t n = u16(at + 6);
      out.emplace_back(reinterpret_cast<const char *>(b + at + 8), n);
    }
    at += 2 * words;
  }
  return out;
}

// The texts of the selection, copied to the clipboard as a picture.
std::vector<std::string> selection_texts(mm_handle ctx) {
  std::vector<std::string> out;
  int16_t copied = 0;
  err_code e = err_protect([&] { copied = diag_copy_selection(ctx, 0); });
  if (e) return {"(copy error " + std::to_string(e) + ")"};
  if (!copied) return {"(nothing copied)"};
  int32_t picture = 0;
  gfx_clipboard_open();
  int16_t got = gfx_clipboard_get(&picture, GFX_CLIP_PICTURE);
  gfx_clipboard_close();
  if (!got) return {"(no picture)"};
  out = picture_texts(picture);
  gfx_picture_free(picture);
  return out;
}

using texts = std::vector<std::string>;
struct formalism_case {
  symb_formalism code;
  const char *png;
  texts process, named_process, store, entity;
};

class DrawnTextsTest : public AppTest {};

// Gane-Sarson's and Merise's processes show their number, and their name
// once they have one; Yourdon-DeMarco's bubble shows the name alone, so a
// process the tool has just drawn is blank there until it is named. Stores
// and external entities show their prefixed identifiers. Rows and columns
// as each formalism lays them out: Gane-Sarson's store is a column with its
// identifier first, Merise's process shows its synchronisation rule (none
// yet), its name, then its number.
TEST_F(DrawnTextsTest, EachFormalismShowsTheNumberedObjectsTheToolsDraw) {
  const formalism_case cases[] = {
      {SYMB_GANE_SARSON, "drawn_gane_sarson.png", {"1"}, {"1", "Pay clerks"}, {"S-1", "S-1"}, {"EE-1", "EE-1"}},
      {SYMB_MERISE, "drawn_merise.png", {"2"}, {"Pay clerks", "2"}, {"S-2"}, {"EE-2"}},
      {SYMB_YOURDON_DEMARCO, "drawn_yourdon_demarco.png", {}, {"Pay clerks"}, {"S-3"}, {"EE-3"}},
  };
  answer_ = 4;  // No to the save question at the end
  std::vector<formalism_case> seen;
  on_idle({[&] {
    mm_handle h = 0;
    for (mm_handle c : diag_context_list()) {
      diag_context_hold hold(c);
      if (hold.get()->window) h = c;
    }
    ASSERT_NE(h, 0u);
    for (const formalism_case &fc : cases) {
      formalism_case got{fc.code, fc.png, {}, {}, {}, {}};
      diag_context_hold c(h);
      bd_value model = c.get()->root;
      err_code e = err_protect([&] { symb_apply_formalism(&model, fc.code); });
      ASSERT_EQ(e, 0);
      // Each formalism draws one row further down; each tool leaves its
      // new symbol alone selected.
      int32_t y = -5000 - 9000 * int32_t(seen.size());
      geo_point store_at{16000, y}, entity_at{28000, y}, process_at{4000, y};
      app_palette_tool_action(c.get(), &store_at, 0, diag_tool{0, 2011});
      got.store = selection_texts(h);
      app_palette_tool_action(c.get(), &entity_at, 0, diag_tool{0, 2010});
      got.entity = selection_texts(h);
      app_palette_tool_action(c.get(), &process_at, 0, diag_tool{0, 2009});
      got.process = selection_texts(h);
      bd_value context = mod_link(&c.get()->root, att("repres_zelmor", "le_processus_contex"));
      std::vector<bd_value> children = mod_links(&context, att("processus", "les_processus_enfant"));
      ASSERT_EQ(children.size(), seen.size() + 1);
      // The newest process has the highest number.
      uint32_t id_num = att("processus", "id_num");
      std::sort(children.begin(), children.end(), [&](const bd_value &x, const bd_value &y) {
        return symb_db::read_number(&x, id_num, 0) < symb_db::read_number(&y, id_num, 0);
      });
      bd_value name = bd_value_text(sc32(att("processus", "nom"), schema_col::ATTR::pmtype), "Pay clerks");
      bd_tx_begin();
      bd_call_modifier(&children.back(), att("processus", "nom"), &name);
      bd_tx_end();
      got.named_process = selection_texts(h);
      UpdateWindow(c.get()->window);
      pf_harness_save_png(fw_desktop, (std::string(mm_stress_flags() ? "stress." : "") + fc.png).c_str());
      seen.push_back(got);
    }
    PostMessage(fw_desktop, WM_CLOSE, 0, 0);
  }});
  app_run();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].png);
    EXPECT_EQ(seen[i].process, cases[i].process);
    EXPECT_EQ(seen[i].named_process, cases[i].named_process);
    EXPECT_EQ(seen[i].store, cases[i].store);
    EXPECT_EQ(seen[i].entity, cases[i].entity);
  }
}

}  // namespace
}  // namespace app_test
