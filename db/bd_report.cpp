// Violation reports.
//
// Least form: one line per violation, its code and the key text of the
// occurrence it concerns. The sorted report with a heading per relation
// and the texts of each code comes with the violation messages.
#include "db/bd_report.h"

#include <string>

#include "db/bd.h"

void bd_violation_report_write(stream_record *s, std::span<const uint32_t>) {
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation v = bd_violation_at(i);
    char key[242] = {};
    if (!v.occ.null1) bd_key_text(&v.occ, v.key, key, sizeof key);
    std::string code = std::to_string(v.code);
    stream_printf(s, "%D %D$n", code.c_str(), static_cast<const char *>(key));
  }
}
