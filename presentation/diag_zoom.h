// Zoom, scale, scrolling and pages of a drawing window. The sheet is whole
// printer pages (nb_page across and down, each of the size page); the window
// shows the port at the zoom ratio (world units shown per world unit; 1/1
// normal size, 2/1 half size). Page, pages, zoom and port are attributes of
// the diagram: commands, scrolling and resizing write them, and watchers
// bring the context and the window up to date, so undo and redo restore
// views as well as contents.
#pragma once

#include <cstdint>

#include "base/geo.h"
#include "framework/fw_message.h"
#include "presentation/diag_context.h"
#include "presentation/diag_menu.h"  // the zoom commands' roles

// The letter page that stands in for a NULL page, and the page of a printer
// that does not tell its own.
constexpr int32_t DIAG_LETTER_W = 21590, DIAG_LETTER_H = 27940;
constexpr int32_t DIAG_UNKNOWN_PAGE_W = 20300, DIAG_UNKNOWN_PAGE_H = 25400;

// Divides both parts by their greatest common divisor.
void diag_ratio_reduce(int32_t ratio[2]);
// ceiling(a / b) for a positive ratio.
int32_t diag_ratio_ceiling(const int32_t ratio[2]);
// The diagram's page, pages and zoom; NULL (or a part at or below 0, from a
// damaged file) gives 21590 x 27940, 1 x 1 and 1/1.
void diag_read_page_settings(const bd_value *diagram, int32_t page[2], int32_t pages[2],
                             int32_t zoom[2]);
// The smallest whole reduction n/1 at which the whole sheet fits the client
// in both directions.
void diag_fit_ratio(int32_t out[2], const int32_t page[2], const int32_t pages[2],
                    const int32_t client[2]);
// The window's client area in normal-size world units; a width or height
// below 1000 counts as 1000 (a minimised window has none).
void diag_client_size(const diag_context *ctx, int32_t out[2]);
// Brings the context up to date from the diagram: page settings, drawing
// rectangle, fit ratio, the zoom flags, grid and page-break flags and the
// pick tolerance.
void diag_context_geometry(mm_handle ctx);
// Computes and writes the diagram's port for the context's client size and
// zoom: centred on centre, or keeping the current port's top-left corner;
// kept inside the sheet (or the port, when larger). Nonzero when written.
int16_t diag_set_port(mm_handle ctx, const geo_rect *centre);
// Shows the port in the window: the drawing context's window and viewport
// and both scroll bars; after the commit the window is invalidated, or
// scrolled by the port's offset when only its position changed.
void diag_apply_port(mm_handle ctx, const geo_rect *old_port, int16_t redraw_all,
                     int16_t after_commit);
// The first layout of a context: the page of the diagram's printer (the
// default printer's when it has none), 1 x 1 pages and 1/1 for NULL
// values, the port at the sheet's top-left corner, in one transaction; then
// the window shows it.
void diag_first_layout(mm_handle ctx);
// FM_SCROLL of a drawing window: moves the port by lines, pages or to a
// released thumb (thumb tracking does nothing), within the sheet.
void diag_window_scroll(mm_handle ctx, const fm_message *msg);
// The zoom commands (roles 29 to 32): 1 when zoom was written.
int16_t diag_zoom_command(mm_handle ctx, int16_t role);
// The zoom cells of the palette follow the context's flags (a least form
// until the panes exist: nothing to update without a pane window).
void diag_zoom_tools_update(mm_handle ctx);
// The union of the surf of the selected representations (mode 1) or of
// all (other modes); their number, the rectangle all zero for none.
int16_t diag_selection_extent(mm_handle ctx, geo_rect *out, int16_t mode);
// After the page size changed from old_page to new_page: when the
// representations would no longer fit the pages, the pages become as many
// as cover the area the old pages covered (nb_page is written).
void diag_fit_pages(mm_handle ctx, const int32_t old_page[2], const int32_t new_page[2]);

// The layout and view watchers of diagrams.
void diag_zoom_watch_install();
void diag_zoom_watch_remove();
