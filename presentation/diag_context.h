// Diagram contexts: the presentation state of one loaded diagram (its
// model, geometry, grid, tools, fonts and drawing window), one movable
// memory block per diagram listed in the context table, and the drawing
// window that follows the diagram's est_montre.
#pragma once

#include <cstdint>
#include <vector>

#include "base/gfx_font.h"
#include "base/mm.h"
#include "presentation/diag.h"

// Flags word of a context.
enum : uint16_t {
  DIAG_CTX_COUNTED = 0x0001,   // nb_modif already raised since the load
  DIAG_CTX_PASSWORD = 0x0002,  // the save password was given
};

// The fixed part; the concept fonts (doc->font_count records) and the
// application part (doc->context_extra bytes) follow it in the block.
struct diag_context {
  diag_doc_class *doc;
  mm_handle self;
  HWND desktop;
  uint32_t model;
  bd_value project;
  bd_value represent;
  bd_value root;
  bd_value diagram;
  uint32_t dc;
  uint32_t layout_dc;
  int32_t tolerance[2];
  int32_t pages[2];
  int32_t page[2];
  geo_rect drawing;
  uint16_t texts_shown;
  uint16_t enlarge_disabled;
  uint16_t reduce_disabled;
  int32_t zoom[2];
  int32_t fit[2];
  uint16_t page_breaks_shown;
  uint16_t grid_active;
  uint16_t grid_shown;
  int32_t grid[2];
  uint16_t layout_pending;
  uint32_t saved_changes;
  uint16_t flags;
  uint16_t dropped;
  HWND window;
  diag_pane_descriptor *primary_pane;
  diag_tool secondary_tool;
  diag_tool primary_tool;
  diag_tool previous_tool;
  int32_t client[2];
  gfx_font current_font;
};

// The concept fonts and the application part of a locked context.
inline gfx_font *diag_context_fonts(diag_context *c) { return reinterpret_cast<gfx_font *>(c + 1); }
inline uint8_t *diag_context_app_part(diag_context *c) {
  return reinterpret_cast<uint8_t *>(diag_context_fonts(c) + c->doc->font_count);
}

// One lock on a context, given back at scope end; a dropped context is
// freed at its last lock. The address is read again after anything that
// may allocate (get()).
class diag_context_hold {
 public:
  explicit diag_context_hold(mm_handle h);
  ~diag_context_hold();
  diag_context_hold(const diag_context_hold &) = delete;
  diag_context_hold &operator=(const diag_context_hold &) = delete;
  diag_context *get() const;
  mm_handle handle() const { return h_; }

 private:
  mm_handle h_;
  void **slot_;
};

// The context pinned in place for a scope (given back as written): for
// code that hands its address to methods that may allocate.
class diag_context_pin {
 public:
  explicit diag_context_pin(mm_handle h) : h_(h) { mm_lock(h_, 1); }
  ~diag_context_pin() { mm_unlock(h_, 1); }
  diag_context_pin(const diag_context_pin &) = delete;
  diag_context_pin &operator=(const diag_context_pin &) = delete;

 private:
  mm_handle h_;
};

// Every handle of the context table, in table order (a copy: closing and
// dropping may change the table while the caller walks it).
std::vector<mm_handle> diag_context_list();
// Builds the context of a diagram (the current instance's), appends it to
// the context table, opens its window when the diagram is shown; returns it
// locked.
mm_handle create_diagram_context(const bd_value *diagram);
// The context of a loaded diagram, or 0.
mm_handle diag_context_find(const bd_value *diagram);
// Builds the context when missing (then unlocks it); returns its handle.
mm_handle diag_context_ensure(const bd_value *diagram);
// Opens the drawing window when the diagram is shown (NULL counts as shown).
void diag_context_update_window(mm_handle ctx);
// Closes the window and writes its place (unless forgetting the model or the
// diagram is gone).
void diag_context_close_window(mm_handle ctx, int16_t forget_model);
// Closes the window, removes the context from the table and frees it when
// nobody holds it.
void diag_context_drop(const bd_value *diagram);
// The change watcher of diagrams (installed twice: in the commit and after).
void diag_diagram_watch(struct bd_watch_event *event);
// Installs and removes the context watchers.
void diag_context_watch_install();
void diag_context_watch_remove();
// The context handle stored in a drawing window, or 0.
mm_handle diag_context_of_window(HWND hwnd);
// The presentation's share of a drawing window's messages.
int16_t diag_window_handler(diag_context_hold &ctx, HWND hwnd, fm_message *msg);
