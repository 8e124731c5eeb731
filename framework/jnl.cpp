// The journal's outcome call points, null until a journal starts.
#include "framework/jnl.h"

void (*jnl_write_file_choice)(int16_t, const char *, const char *) = nullptr;
int16_t (*jnl_read_file_choice)(fic_ref *) = nullptr;
void (*jnl_write_font_choice)(int16_t, const gfx_font *) = nullptr;
void (*jnl_read_font_choice)(int16_t *, gfx_font *) = nullptr;
void (*jnl_write_text_edit)(const geo_rect *, const gfx_font *, const char *) = nullptr;
void (*jnl_read_text_edit)(geo_rect *, gfx_font *, mm_handle *) = nullptr;
void (*jnl_write_print_setup)(int16_t, const prn_job *) = nullptr;
void (*jnl_read_print_setup)(int16_t *, prn_job *) = nullptr;
