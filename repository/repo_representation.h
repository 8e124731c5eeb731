// The repository view of a model's diagram representation: components for
// its data stores, correspondences for the links of components to stores,
// presences of the representation for the project's dictionary elements;
// the categories they are filed under (keys that depend only on the
// concept, so equal in every model); and the mode-0 run's temporary copy
// of that view into the model.
#pragma once

#include <cstdint>

#include "base/err.h"
#include "db/bd.h"
#include "platform/win.h"
#include "repository/repo_concepts.h"

// A correspondence whose destination store has no component.
constexpr err_code REPO_ERR_NO_COMPONENT = 0x1219;
// The names of the generated categories (name, description): the stores'
// component category, the equivalence and creation correspondence
// categories; each list's number is also its notice's text resource.
constexpr uint16_t REPO_LIST_STORE_CATEGORY = 22722;
constexpr uint16_t REPO_LIST_EQUIVALENCE = 23020;
constexpr uint16_t REPO_LIST_CREATION = 23021;
// The key numbers of the two correspondence categories.
constexpr uint32_t REPO_EQUIVALENCE_NUMBER = 724;
constexpr uint32_t REPO_CREATION_NUMBER = 725;

// The internal key of a generated category: the packed 1 January 1970,
// 00:00:00, then the number's low 16 bits.
bd_value repo_category_key(uint32_t number);
// The project's category of that key in relation categ_comp or
// categ_corresp, created (ZELMORANT, named from the list) when missing.
bd_value repo_generated_category(const bd_value &project, const char *relation, uint32_t number, uint16_t list);
// Adds to the current data base, inside the caller's transaction, the
// components, correspondences and presences of the representation.
// Raises REPO_ERR_NO_COMPONENT for a correspondence to a store without
// component.
void repo_build_representation(const bd_value &project, const bd_value &represent);

// File > Save for Repository of a model window: the common-item
// verifications, a representation file asked (KOR) and written with the
// shared relations of the model and its repository view, built in a
// transaction that is always rolled back: the model is left as it was.
void repo_save_for_repository(HWND window);
// The default file name of Save for Repository ("Untitled").
constexpr uint16_t REPO_STR_UNTITLED_NAME = 23012;
