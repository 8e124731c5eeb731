// Model passwords.
//
// Least form: a protected model cannot be opened or saved yet; the prompt
// says so and refuses. The prompt and the passwords dialog come with the
// model passwords.
#include "db/modfile.h"

int16_t (*modfile_password_prompt_proc)(HWND, bd_value *, const uint8_t *, uint16_t, int16_t) =
    modfile_password_prompt;

int16_t modfile_password_prompt(HWND, bd_value *, const uint8_t *stored, uint16_t len, int16_t) {
  if (stored && len == 0) return 1;
  modfile_box_proc(nullptr, "This model is protected by a password, which this release cannot ask yet.", 1, 1, 0);
  return 0;
}
