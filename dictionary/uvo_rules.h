// The dictionary concepts' rules: the change watchers each concept's class
// procedure installs at start and removes at stop (dates, default values,
// the default project name, length and decimals flowing from base types to
// domains and from domains to what uses them, the modification date of a
// data structure when a component changes, the characteristics' numbers
// and dates, the non-ZM representation of a representation without role,
// the refusal at commit of links made in screens to the product family's
// own categories), the tool tags of link attributes, and the schema names
// they share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/bd.h"

// The concepts whose class procedures install rules, in the order of the
// function-number table's entries.
enum uvo_concept : uint8_t {
  UVO_PROJET,
  UVO_TYPE_BASE,
  UVO_DOMAINE,
  UVO_VALEUR_DOM,
  UVO_ITEM_COMMUN,
  UVO_STRUCTURE,  // structure and sous_struct
  UVO_CARACTER_CPLT,
  UVO_VAL_CAR_CPLT,
  UVO_CORRESPOND,
  UVO_CATEG_CORRESP,
  UVO_REPRESENT,
  UVO_COMPOSANTE,
  UVO_CATEG_COMP,
  UVO_CARACT,
  UVO_CONCEPT_COUNT
};

// Installs the concept's watchers (replacing any it had); removes them.
void uvo_concept_rules_start(uvo_concept concept_id);
void uvo_concept_rules_stop(uvo_concept concept_id);
// Number of watchers the concept has installed.
size_t uvo_concept_watcher_count(uvo_concept concept_id);

// The relation of a concept by schema name, 0 when the schema has none.
uint32_t uvo_relation(const char *name);
// The attribute of that name of the occurrence's own relation, 0 when none.
uint32_t uvo_attr(uint32_t relation, const char *name);
uint32_t uvo_relation_of(const bd_value &occurrence);
// A BOOL value that is set and nonzero.
bool uvo_is_true(const bd_value &v);
// Whether the category (categ_comp or categ_corresp) belongs to the product
// family's own types (est_zelmorant TRUE); false for NULL.
bool uvo_category_is_family(const bd_value &category);

// The attributes of the concept watched for data structure changes: every
// attribute of the relation whose tool tag is "AXU" and whose value type is
// neither CONN_N nor TS.
std::vector<uint32_t> uvo_watch_shared_attrs(uint32_t relation);

// The domain-roles table: the many-links of domaine whose other side is an
// attribute outside caract and whose destination has a "longueur"
// attribute (les_sous_struct, les_caracter_cplt, les_item_commun with the
// shipped schema). Built on first use and kept for the schema set.
const std::vector<uint32_t> &uvo_domain_format_roles();

// Sets the tool tags of link attributes: a link between two different
// shared ("AXU") concepts is shared, every other link attribute takes the
// application's tag (the first concept tag other than "AXU"; "AXU" when
// there is none). Run by the project's start before its watchers.
void uvo_tool_tag_fixup();
// The application's tool tag found by the last fix-up.
const char *uvo_application_tool_tag();

// The text of the violation a link to a family occurrence made in a
// screen adds at commit (STRING 8020).
void uvo_violation_text(const struct bd_violation *entry, char *out, uint16_t size, uint16_t mode);
