// The application run: the global texts, the desktop frame, the set-up of
// the meta-dictionary, the presentation and the application's triggers,
// the editor loop, and the tear-down.
#pragma once

#include <cstdint>

#include "db/bd_watch.h"
#include "db/qp.h"
#include "db/schema_set.h"
#include "platform/win.h"

// ---- Global texts -------------------------------------------------------------------

// The attributes a symbol zone of one kind may show, with their titles.
struct app_descriptor_columns {
  uint16_t count;          // at most 7
  uint32_t attribute[7];   // numero of an attribute of the kind's concept
  char title[7][33];
};
enum : int { APP_KIND_PROCESS = 0, APP_KIND_STORE = 1, APP_KIND_ENTITY = 2, APP_KIND_FLOW = 3 };

// Texts loaded once at start (each cut to its buffer).
struct app_texts {
  uint16_t unit_count;           // at most 2
  char unit[2][17];              // "CM", "Inch"
  char store_word[17];           // "Store "
  char store_prefix[17];         // "S-"
  char entity_word[17];          // "External Entity"
  char entity_prefix[17];        // "EE-"
  char flow_prefix[17];          // "F-"
  char unknown[17];              // "Unknown"
  char separator[3];             // "."
  char kind_letter[3][2];        // "P", "S", "E"
  char kind_name[3][17];         // "Process", "Store", "External Entity"
  app_descriptor_columns columns[4];  // by APP_KIND_*
};
extern app_texts app_global_texts;
// Fills app_global_texts; a missing text raises the resource error.
void app_load_global_texts();

// ---- The run --------------------------------------------------------------------------

// Texts, printer-dialog kind, desktop, then under an error frame the set-up,
// the editor loop and the tear-down. A code that escapes is raised again
// with the desktop left open and the set-up not undone (the program's
// terminators free what is left); otherwise the desktop is closed.
//
// Without the data flow schema among the program's resources (the
// framework's own tests run it so) only the bare editor loop runs.
//
// --replay=FILE replays FILE as a journal once the loop runs and ends with
// its status (app_exit_status). For the unattended start checks:
// ZAV_SMOKE_JOURNAL names a journal replayed after the loop's first turn,
// ZAV_SMOKE_PNG a PNG file that receives the screen a second after the
// start (after that journal), when the desktop is asked to close.
void app_run();
// The program's exit status when no error ended it (the replay driver's).
extern int16_t app_exit_status;

void app_run_editor(HWND desktop);
void app_setup();
void app_teardown();
// Called after each numbered step of app_setup when set (tests).
extern void (*app_setup_probe)(int step);

// The screen engine's load hook: binds the data structure's special choice
// (the radio group of sous_struct.choix_spec) to field class 41. A second
// such group raises APP_ERR_CHOICE_FIELDS.
void app_bind_choice_field(schema_set_handle set);
constexpr err_code APP_ERR_CHOICE_FIELDS = 2304;
struct app_choice_field_record {
  uint32_t element;  // the ELEMENT of the choice
  uint32_t items;    // its list of ITEM records (the CHOIX record's ppmitem)
};
extern app_choice_field_record app_choice_field;

// The application's four change watchers (and their removal at the end).
void app_install_global_triggers();
void app_remove_global_triggers();
void app_on_presentation_added(bd_watch_event *event);
void mod_diagram_process_trigger(bd_watch_event *event);
// Data base hook 37 (an instance destroyed), chained to the previous one.
void app_on_instance_destroyed(uint32_t instance);

// The kept one-row program bd_join(arg 0, arg 1, arg 2) then bd_outer: from
// an occurrence through a link to its result, the row kept when the link
// is empty.
extern qp_handle app_join_outer_program;
