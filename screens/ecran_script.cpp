// ECRAN_TEST: every screen opened on each of its pages with the first
// occurrence of its group, what each shows written to the script's report.
#include "screens/ecran_script.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "base/err.h"
#include "db/bd.h"
#include "db/bd_script.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "framework/fw_record.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "platform/user.h"
#include "screens/ecran.h"

using namespace schema_col;

namespace {

void report(const char *format, ...) {
  char line[400];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  script_report_write(line);
}

// The page's dialog of an open instance, 0 when it is not open.
HWND page_dialog(mm_handle instance, uint32_t page) {
  auto *inst = static_cast<ecran_instance *>(*mm_lock(instance, 0));
  ecran_page_block *b = ecran_page(inst, page);
  HWND d = b && (b->flags & ECRAN_PAGE_OPEN) ? HWND(uintptr_t(b->dialog)) : HWND(0);
  mm_unlock(instance, 0);
  return d;
}

// Opens the screen on the page, writes the dialog's caption, lets it
// settle, activates it and asks it to close.
void test_page(uint32_t screen, uint32_t page, const std::vector<ecran_group_entry> &entries) {
  mm_handle instance = 0;
  ecran_open(&instance, fw_find_kind(FW_KIND_DOCUMENT), screen, page, entries);
  HWND dialog = instance ? page_dialog(instance, page) : HWND(0);
  if (!dialog) return;
  char caption[241] = {};
  GetWindowText(dialog, caption, sizeof caption);
  script_report_write(caption);
  MSG m;
  while (IsWindow(dialog) && PeekMessage(&m, dialog, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  if (!IsWindow(dialog)) return;
  fm_message activate = fm_make(FM_ACTIVER);
  fw_send(dialog, &activate);
  if (!IsWindow(dialog)) return;
  fm_message close = fm_make(FM_FERMER);
  fw_send(dialog, &close);
  // A page whose handler kept it open is closed all the same: the check
  // leaves no screen open behind it.
  if (IsWindow(dialog) && fw_is_registered(dialog)) fw_close_window(dialog);
}

}  // namespace

int16_t ecran_test_statement(script_token *) {
  const schema_table_desc &d = sc_arena().desc[T_ECRAN];
  for (uint16_t i = 0; i < d.count; ++i) {
    const uint32_t screen = d.first + uint32_t(i) * d.size;
    uint32_t group = 0, last = 0;
    for (uint32_t g : sc_list(screen, ECRAN::ppmtable)) {
      last = g;
      if (!group && sc16(g, TABLE::primaire)) group = g;
    }
    if (!group) group = last;
    report("Ecran %-26.26s", sc_str(screen, ECRAN::nom));
    std::vector<ecran_group_entry> entries;
    if (group) {
      const uint32_t relation = sc32(group, TABLE::pmcomp);
      const mm_handle first = bd_script_first_occurrence(relation);
      if (!first) {
        report("Erreur : Pas d'occurrence de %s.\n", sc_str(relation, COMP::nom));
        continue;
      }
      entries.push_back({group, 1, bd_value_occ(first), 0});
    }
    report("\n");
    for (uint32_t page : sc_list(screen, ECRAN::ppmpage)) {
      report("  Page %-25.25s (%5hd) ", sc_str(page, PAGE::nom_fenetre), static_cast<short>(sc16(page, PAGE::no_ressource)));
      err_code code = err_protect([&] { test_page(screen, page, entries); });
      if (code)
        report("Erreur : (%hd,%hd)", static_cast<short>((uint16_t(code) >> 8) & 0xFF),
               static_cast<short>(uint16_t(code) & 0xFF));
      report("\n");
    }
  }
  return 1;
}
