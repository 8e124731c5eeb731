// Component category browsers and the dictionary pane: their titles.
//
// A category browser is titled "Component: " and the category's name, with
// the company name written short ("ZELMORANT" becomes "ZM" wherever it
// stands); the dictionary pane is titled by its kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The dictionary pane's kinds (the index of its title in list 9100).
enum : uint16_t {
  DIAG_DICT_COMMON_ITEMS = 0,
  DIAG_DICT_DATA_STRUCTURES = 1,
};

// The title of the browser of a category of that name.
std::string diag_category_title(const char *name);
// The title of the dictionary pane of the kind.
std::string diag_dict_pane_title(uint16_t kind);
