// Component category browsers and the dictionary pane: their titles.
#include "presentation/diag_category.h"

#include "base/env.h"

namespace {

constexpr uint16_t TITLES = 9030;      // prefix, (unused), long name, short name
constexpr uint16_t PANE_TITLES = 9100;  // by pane kind

std::string entry(uint16_t list, uint16_t i) {
  char buf[256] = {};
  env_table_string(buf, sizeof buf, list, i);
  return buf;
}

}  // namespace

std::string diag_category_title(const char *name) {
  std::string text = name ? name : "";
  const std::string long_name = entry(TITLES, 2), short_name = entry(TITLES, 3);
  if (!long_name.empty())
    for (size_t at = text.find(long_name); at != std::string::npos; at = text.find(long_name, at + short_name.size()))
      text.replace(at, long_name.size(), short_name);
  return entry(TITLES, 0) + text;
}

std::string diag_dict_pane_title(uint16_t kind) {
  return entry(PANE_TITLES, kind == DIAG_DICT_DATA_STRUCTURES ? 1 : 0);
}
