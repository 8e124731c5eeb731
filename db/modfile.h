// Model files: a sequence of named sections, each carrying the absolute
// offset where it ends, so that a reader recognises a section by its name,
// skips one it does not read and jumps over a body its reader rejects.
// Models, repository and representation documents write VERSION (who wrote
// it, which kind of file, which format release, which platform), CVT (the
// writing platform's character table and line-break text), APPL (the
// document's own data; for models the stored open password) and DB (the
// data base image, db/dbfile.h). Report and transfer parameter files use
// the same VERSION record, as a section or as a bare header.
//
// A section on disk: u8 n, n bytes of name, u32 end offset (least
// significant byte first), the body up to the end offset.
//
// Saving always writes a scratch file "SCRATCH.n" in the target's
// directory that then replaces the target in one atomic step: an
// interrupted or failed save leaves the previous file as it was and no
// scratch file. Reading checks every section; a damaged, truncated or
// foreign file is refused with one message and leaves nothing behind (no
// instance; the instance current before the read is current again).
#pragma once

#include <cstdint>
#include <span>

#include "base/fic.h"
#include "db/bd.h"
#include "db/dbfile.h"
#include "platform/win.h"

// Image that does not end where its section does.
constexpr err_code MODFILE_ERR_TRAILING = 0x1102;

// Kind lists (type-2000 lists: application code, kind letter, format
// release, compatible release).
constexpr uint16_t MODFILE_KIND_MODEL_20 = 22500;
constexpr uint16_t MODFILE_KIND_MODEL = 22501;
constexpr uint16_t MODFILE_KIND_REPORT = 22510;
constexpr uint16_t MODFILE_KIND_TRANSFER_OLD = 22520;
constexpr uint16_t MODFILE_KIND_TRANSFER = 22521;
constexpr uint16_t MODFILE_KIND_REPOSITORY = 23010;
constexpr uint16_t MODFILE_KIND_REPRESENTATION = 23011;
// The kinds of a model document: written first, each accepted when reading.
extern const uint16_t modfile_model_kinds[3];   // 22501, 22500, 0
// Application names of the mismatch message (STRING ids).
constexpr uint16_t MODFILE_NAME_ZAV = 22500;    // "ZELMORANT-ZAV"
constexpr uint16_t MODFILE_NAME_KOV = 23040;    // "ZELMORANT-KOV"
// Lists of texts.
constexpr uint16_t MODFILE_LIST_KINDS = 9008;     // letter, name, display name triples
constexpr uint16_t MODFILE_LIST_TEXTS = 9012;     // corrupted, "open", "Error File:", the question
constexpr uint16_t MODFILE_LIST_VERSION = 9014;   // the three mismatch texts

// The in-memory VERSION record: five fields of 30 characters and a NUL.
struct modfile_version_record {
  char app[31] = {};        // application code
  char release[31] = {};    // format release
  char kind[31] = {};       // kind name
  char compat[31] = {};     // compatible release
  char platform[31] = {};   // platform code
};

// The caller's context of a read or write.
struct modfile_context {
  dbfile_hook callback = nullptr;   // the image's hook (writing); called by the conversion hook (reading)
  void *argument = nullptr;         // the image writer's hook context
  modfile_version_record *accepted = nullptr;   // filled: the kind matched / written
  modfile_version_record *file = nullptr;       // filled: the record read from the file
};

typedef void (*modfile_body_writer)(fic_ref *f, void *arg);
typedef int16_t (*modfile_body_reader)(fic_ref *f, void *arg, uint32_t end);

// 1 written; 0 when a file error was shown; other errors are raised.
int16_t modfile_write(fic_ref *f, uint16_t kind, modfile_body_writer appl, void *arg, modfile_context *ctx);
// The new instance (current) holding the model, or 0 after a message
// (or after a refused password, silently).
uint32_t modfile_read(fic_ref *f, schema_set_handle set, const uint16_t *kinds, uint16_t app_name,
                      modfile_body_reader appl, void *arg, modfile_context *ctx);
// 1 when the file's version matches one accepted kind (*index: its place
// in the list); 0 after a message.
int16_t modfile_check_kind(fic_ref *f, const uint16_t *kinds, uint16_t app_name, int16_t *index);

void modfile_write_section(fic_ref *f, const char *name, modfile_body_writer w, void *arg);
// The body reader's result (1 without one); 0 when the next section has
// another name (the file is then back where it was).
int16_t modfile_read_section(fic_ref *f, const char *name, modfile_body_reader r, void *arg);

void modfile_version_fill(modfile_version_record *rec, uint16_t kind);
void modfile_version_write(fic_ref *f, void *rec);
int16_t modfile_version_read(fic_ref *f, void *rec, uint32_t end);
// 0 equal; else 1 application, 2 kind name, 4 format release, 8 compatible release.
uint16_t modfile_version_compare(const modfile_version_record *file, const modfile_version_record *expected);
int16_t modfile_version_check(const modfile_version_record *file, const uint16_t *kinds, uint16_t app_name,
                              int16_t *index, modfile_version_record *accepted);
int16_t modfile_version_read_check(fic_ref *f, const uint16_t *kinds, uint16_t app_name, int16_t *index,
                                   modfile_version_record *accepted, modfile_version_record *file);
void modfile_version_message(const modfile_version_record *file, uint16_t mask, uint16_t app_name);
// Index of the triple of list 9008 whose column (0 letter, 1 name, 2
// display name) equals text, its texts copied (31 bytes each, or null);
// -1 when none.
int16_t modfile_kind_lookup(const char *text, int column, char *letter, char *name, char *display);

// A locked array of extension handles, one per file type list (ids ended
// by 0), and its count.
void modfile_strings_new(const uint16_t *lists, mm_handle *out, uint16_t *count);
void modfile_strings_free(mm_handle array);

// The APPL body of models: 0xFF, n, the n bytes of the stored (scrambled)
// open password. arg: a mm_handle * holding the password (handle size =
// length + 1), or null.
void modfile_appl_password_write(fic_ref *f, void *arg);
// 1 when no password is stored or the user gave it, else 0.
int16_t modfile_appl_password_read(fic_ref *f, void *arg, uint32_t end);

// The instance the last read refused for integrity violations (0: none).
extern uint32_t modfile_rejected_db;
void modfile_rejected_db_reset();

void modfile_put_byte(fic_ref *f, uint8_t v);
void modfile_put_word(fic_ref *f, uint16_t v);
void modfile_put_long(fic_ref *f, uint32_t v);
uint8_t modfile_get_byte(fic_ref *f);
uint16_t modfile_get_word(fic_ref *f);
uint32_t modfile_get_long(fic_ref *f);

// ---- Password prompt and boxes (db/modfile_password.cpp) ------------------------------

// The open flag of the prompt: 1 the open password, 0 the save password.
constexpr int16_t MODFILE_PROMPT_OPEN = 1;
constexpr int16_t MODFILE_PROMPT_SAVE = 0;
// The prompt (its texts are list 9003) and the passwords dialog.
constexpr int16_t MODFILE_DIALOG_PROMPT = 9003;
constexpr uint16_t MODFILE_LIST_PROMPTS = 9003;
constexpr int16_t MODFILE_DIALOG_PASSWORDS = 9008;
// Asks for a password (dialog 9003). With a stored text (scrambled, len
// bytes, may hold NUL bytes) it verifies what is typed: 1 when it matches.
// Without one (stored null) it sets a new password into *value (a CODE
// value: scrambled, NULL when empty): 1 when confirmed. 0: cancelled or
// refused.
int16_t modfile_password_prompt(HWND parent, bd_value *value, const uint8_t *stored, uint16_t len, int16_t mode);
// The passwords dialog: changes the occurrence's open and save passwords
// (CODE attributes) and its first-save flag (BOOL), written each in a
// transaction of its own on OK; Cancel writes nothing.
void modfile_passwords_dialog(HWND parent, const bd_value *occ, uint32_t attr_open, uint32_t attr_save,
                              uint32_t attr_first);
// The prompt the readers call (tests and fuzzing put another one here).
extern int16_t (*modfile_password_prompt_proc)(HWND parent, bd_value *value, const uint8_t *stored, uint16_t len,
                                               int16_t mode);
// The message box the model files show (fw_message_box's arguments);
// tests put a recorder here.
extern int16_t (*modfile_box_proc)(const char *heading, const char *text, int16_t icon, int16_t buttons,
                                   int16_t def);

// ---- Conversion from other platforms (db/modfile_cvt.cpp) ------------------------------

struct modfile_cvt_state {
  uint16_t flags = 0;           // 1 a CVT section was read; 2 with a line break; 4 bytes after it
  uint8_t table[128] = {};      // the writing platform's table
  char linebreak[4] = {};       // its line-break text, at most 3 characters
};
extern modfile_cvt_state modfile_cvt;
void modfile_cvt_clear();
void modfile_cvt_write(fic_ref *f, void *arg);
int16_t modfile_cvt_read(fic_ref *f, void *arg, uint32_t end);
// 1 when a CVT section was read and its table differs from this platform's.
int16_t modfile_test_charset();
// Converts the text of *h in place from the file's character table and
// line break (coded: a scrambled password, the handle holding its bytes
// and a terminator).
void modfile_text_convert(mm_handle *h, int16_t coded);
// Replaces every occurrence of search in the handle's text by replacement,
// left to right, resuming after each inserted replacement, and resizes the
// handle; an empty search replaces nothing.
void modfile_text_replace(mm_handle h, const char *search, const char *replacement);
// The image hook of model file reads; context: the modfile_context.
int16_t modfile_convert_hook(uint16_t code, void *context, const dbfile_hook_args *args);
