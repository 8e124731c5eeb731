// The drawing window's dispatcher: what the presentation does with the
// framework messages of a diagram's window. Painting, zoom, scrolling,
// clicks, tools and the diagram commands come with their own parts of the
// presentation; until then their messages are not handled.
#include "db/schema_access.h"
#include "framework/fw_registry.h"
#include "presentation/diag_context.h"
#include "presentation/diag_menu.h"

using namespace schema_col;

namespace {

// Hides this diagram (est_montre := FALSE); the watcher closes the window.
int16_t window_close(diag_context_hold &ctx) {
  bd_value diagram = ctx.get()->diagram;
  uint32_t a = diag_schema.attr[DIAG_A_EST_MONTRE];
  bd_value v = bd_value_u16(sc32(a, ATTR::pmtype), 0);
  bd_db_select(ctx.get()->model);
  bd_tx_begin();
  bd_call_modifier(&diagram, a, &v);
  bd_tx_end();
  return 1;
}

}  // namespace

int16_t diag_window_handler(diag_context_hold &ctx, HWND hwnd, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      int32_t dc = 0;
      fw_get_context(hwnd, &dc);
      diag_context *c = ctx.get();
      c->dc = uint32_t(dc);
      c->client[0] = c->client[1] = 1000;
      return 1;
    }
    case FM_FERMER:
      return window_close(ctx);
    case FM_CAR:
      fw_send(ctx.get()->desktop, msg);
      return 0;
    case FM_DEPLACER:
      return 1;
    case FM_MENU:
      return diagram_menu_command(ctx, msg);
    default:
      return 0;
  }
}
