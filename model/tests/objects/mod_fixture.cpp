#include "model/tests/objects/mod_fixture.h"

#include "base/gfx_dc.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/app_doc.h"
#include "model/app_func.h"
#include "model/app_run.h"
#include "platform/gdi.h"
#include "platform/harness.h"
#include "platform/user.h"
#include "presentation/diag_context.h"

namespace mod_test {

namespace {

// The application's table for the model's classes (the fixture's own
// resolver binds the rest as the notation's tests do).
schema_proc model_classes(uint16_t number) {
  switch (number) {
    case 159: case 161: case 165: case 167: case 176: case 194: case 196: case 197:
      return app_resolve_function_number(number);
    default:
      return nullptr;
  }
}

}  // namespace

void ModTest::SetUp() {
  extra_resolver = model_classes;
  SymbTest::SetUp();
  // The application's defaults of new projects, models and diagrams.
  app_install_global_triggers();
  pf_harness_on_idle([this] {
    HWND box = GetActiveWindow();
    mm_handle r = box ? fw_find_record(box) : 0;
    if (!r) return false;
    {
      fw_record_lock l(r);
      if (l->template_id != 50) return false;
    }
    fw_message_box_block *b = nullptr;
    fw_get_user_data(box, 0, sizeof b, &b);
    boxes_.push_back(b && b->text ? b->text : "");
    pf_harness_key(VK_RETURN);
    return true;
  });
}

void ModTest::make_new_model() {
  ASSERT_EQ(commit([&] {
              m_ = make_model();
              uint32_t a = att("processus", "id_num");
              set(m_.process, a, bd_value_u16(type_of(a), 0));
              a = att("processus", "id_alphanum");
              set(m_.process, a, bd_value_text(type_of(a), "Context"));
              a = att("processus", "est_eclate");
              set(m_.process, a, bd_std_values.bool_true);
              a = att("processus", "no_proc");
              set(m_.process, a, bd_value_u16(type_of(a), 1));
              a = att("processus", "le_repres_zelmor");
              set(m_.process, a, m_.presentation);
            }),
            0);
  ctxh_ = diag_context_find(&m_.diagram);
  ASSERT_NE(ctxh_, 0u);
}

void ModTest::TearDown() {
  for (mm_handle h : pinned_) mm_unlock(h, 1);
  pinned_.clear();
  app_remove_global_triggers();
  SymbTest::TearDown();
}

int16_t ModTest::run_tool(int16_t (*tool)(diag_context *, const geo_point *), const bd_value &diagram, int32_t x,
                          int32_t y) {
  mm_handle h = diag_context_find(&diagram);
  EXPECT_NE(h, 0u);
  if (!h) return 0;
  void **slot = mm_lock(h, 1);
  geo_point pt{x, y};
  int16_t made = 0;
  err_code code = err_protect([&] { made = tool(static_cast<diag_context *>(*slot), &pt); });
  mm_unlock(h, 1);
  EXPECT_EQ(code, 0);
  return made;
}

int32_t ModTest::picture_dc(int w, int h, int32_t left, int32_t top, HBITMAP *bitmap) {
  HDC mem = CreateCompatibleDC(0);
  *bitmap = CreateCompatibleBitmap(mem, w, h);
  HGDIOBJ old = SelectObject(mem, *bitmap);
  RECT all{0, 0, w, h};
  FillRect(mem, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
  SelectObject(mem, old);
  DeleteDC(mem);
  int32_t dc = 0;
  gfx_dc_open(&dc, GFX_KIND_BITMAP, uintptr_t(*bitmap));
  geo_rect win{left, top - h * 635 / 24, left + w * 635 / 24, top};
  gfx_set_window(dc, &win);
  return dc;
}

diag_context *ModTest::context_of(const bd_value &diagram) {
  mm_handle h = diag_context_find(&diagram);
  if (!h) return nullptr;
  mm_lock(h, 1);
  pinned_.push_back(h);
  return ctx(h);
}

std::string ModTest::hier(const bd_value &process, const char *attr) {
  return text(process, att("processus", attr));
}

}  // namespace mod_test
