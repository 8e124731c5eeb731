// Generate Base Types and Domains.
#include "dictionary/uvo_gen_types.h"

#include <cstring>
#include <vector>

#include "base/env.h"
#include "base/err.h"
#include "base/txt.h"
#include "db/schema_access.h"
#include "db/schema_col.h"
#include "db/schema_lookup.h"
#include "framework/fw_cursor.h"
#include "framework/fw_item.h"
#include "framework/fw_menu.h"
#include "framework/fw_registry.h"
#include "framework/fw_shell.h"
#include "model/mod_class.h"
#include "notation/symb_db.h"

using namespace schema_col;

namespace {

// Fills a project with base types, and on request with matching domains, read from text catalogues
// held in string tables. The dialog handler writes the user's choices into one parameter block
// owned by the caller; the command then hands that block to the generation and the resulting
// counts to the report. The generation opens no transaction itself, so whoever calls it must hold
// one, as the command does. A name the project already has is left as it is and not counted.
constexpr int16_t DIALOG_ID = 4601;
// LIST_CATALOGUE is a base to which the system's number is added: number 2 reads list 4612.
constexpr uint16_t LIST_DBMS = 4600, LIST_REPORT = 4602, LIST_CATALOGUE = 4610;
constexpr int16_t I_GENERATE = 1, I_CANCEL = 2, I_DBMS = 4, I_ABBREVIATED = 5, I_DOMAINS = 6;
constexpr int16_t MENU_BASE = 100;

std::string list_entry(uint16_t list, uint16_t entry) {
  char text[VAL_TEXT_SIZE] = {};
  env_table_string(text, sizeof text, list, entry);
  return text;
}

uint16_t list_count(uint16_t list) {
  uint16_t n = 0;
  env_table_count(&n, list);
  return n;
}

// The null test comes first, so the state is asked only of a real occurrence.
bool alive(const bd_value &v) {
  bd_value o = v;
  return !o.null1 && bd_occ_state(&o) == 1;
}
uint32_t relation_of(const bd_value &occ) {
  mm_handle h = occ.h1();
  return occ.null1 ? 0 : bd_occ_relation(&h);
}

// Schema handles looked up once per generation. The p_ fields belong to the project's relation, t_
// to type_base and d_ to domaine; the attributes of a relation that was not found stay 0.
struct names_t {
  uint32_t type_base, domaine;
  uint32_t p_types, p_domains;
  uint32_t t_nom, t_code, t_unif, t_projet;
  uint32_t d_nom, d_code, d_unif, d_projet, d_type;
};
names_t resolve(const bd_value &project) {
  auto A = [](uint32_t r, const char *n) { return r ? schema_relation_attr_by_name(r, n) : 0u; };
  names_t n{};
  n.type_base = schema_relation_by_name("type_base");
  n.domaine = schema_relation_by_name("domaine");
  uint32_t p = relation_of(project);
  n.p_types = A(p, "les_type_base");
  n.p_domains = A(p, "les_domaine");
  n.t_nom = A(n.type_base, "nom");
  n.t_code = A(n.type_base, "nom_code");
  n.t_unif = A(n.type_base, "valeur_unif");
  n.t_projet = A(n.type_base, "le_projet");
  n.d_nom = A(n.domaine, "nom");
  n.d_code = A(n.domaine, "nom_code");
  n.d_unif = A(n.domaine, "valeur_unif");
  n.d_projet = A(n.domaine, "le_projet");
  n.d_type = A(n.domaine, "le_type_base");
  return n;
}

// The member of the project's list whose attribute holds exactly the text
// (base type and domain names are case-sensitive keys), NULL none.
bd_value member_with(const bd_value &project, uint32_t list, uint32_t attr, const std::string &text) {
  for (const bd_value &m : mod_links(&project, list)) {
    if (!alive(m)) continue;
    bd_value v = symb_db::read(&m, attr);
    // A null value is skipped before the comparison, so it can't pass for an empty name. Each call
    // walks the whole list, and the generation makes up to four calls per catalogue entry.
    if (!v.null1 && mod_text_of(v) == text) return m;
  }
  return bd_value_occ(0);
}

bd_value add_named(uint32_t relation, const bd_value &project, uint32_t project_attr, uint32_t nom, uint32_t code,
                   uint32_t unif, const std::string &name, bool coded, bool flag) {
  bd_value o;
  bd_call_ajouter(&o, relation);
  symb_db::write_value(&o, project_attr, project);
  symb_db::write_text(&o, nom, name.c_str());
  // The code is left unset when the caller found another member already using this text as its
  // code.
  if (coded) symb_db::write_text(&o, code, name.c_str());
  symb_db::write_value(&o, unif, flag ? bd_std_values.bool_true : bd_std_values.bool_false);
  return o;
}

uvo_base_type_params *params_of(HWND d) {
  uvo_base_type_params *p = nullptr;
  // Only the pointer is stored with the window, not a copy of the block, so the block must outlive
  // the dialog.
  fw_get_user_data(d, 0, sizeof p, &p);
  return p;
}

std::string dbms_text(uint16_t number) {
  for (uint16_t i = 0; i < list_count(LIST_DBMS); ++i) {
    std::string e = list_entry(LIST_DBMS, i);
    size_t semi = e.find(';');
    // An entry reads "name;number": "X;3" gives X for number 3. The number, not the entry's
    // position, identifies the system.
    if (semi != std::string::npos && std::strtoul(e.c_str() + semi + 1, nullptr, 10) == number) return e.substr(0, semi);
  }
  return "";
}

}  // namespace

std::string uvo_base_type_name(const std::string &name, bool abbreviated) {
  size_t open = name.find('[');
  if (open == std::string::npos) return name;
  if (abbreviated) return name.substr(0, open);
  size_t close = name.find(']', open);
  // For "CHAR[ACTER]" open is 4 and close is 10, so five characters from position 5 follow CHAR.
  // With no closing bracket the rest of the text is taken.
  return name.substr(0, open) + name.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

void uvo_dbms_menu(HMENU *out, int16_t base) {
  menu_create(out, 2);
  for (uint16_t i = 0; i < list_count(LIST_DBMS); ++i) {
    std::string e = list_entry(LIST_DBMS, i);
    size_t semi = e.find(';');
    if (semi == std::string::npos) continue;
    uint16_t number = uint16_t(std::strtoul(e.c_str() + semi + 1, nullptr, 10));
    // The item id carries the system's number, so with base 100 system 3 becomes item 103 and the
    // handler gets 3 back by subtracting the base. Entries without a semicolon have no number and
    // are left out.
    menu_insert_item(out, -1, int16_t(base + number), 1, 0, e.substr(0, semi).c_str(), nullptr, 0);
  }
}

int16_t uvo_base_type_dialog_handler(HWND d, fm_message *msg) {
  switch (msg->code) {
    case FM_CREER: {
      auto *p = static_cast<uvo_base_type_params *>(msg->creer.params);
      fw_set_user_data(d, 0, sizeof p, &p);
      HMENU menu = 0;
      uvo_dbms_menu(&menu, MENU_BASE);
      menu_popup_bind(d, I_DBMS, 2, &menu, dbms_text(p->dbms).c_str(), int16_t(MENU_BASE + p->dbms));
      dlg_set_check(d, I_ABBREVIATED, p->abbreviated);
      dlg_set_check(d, I_DOMAINS, p->domains);
      return 1;
    }
    case FM_POPUP: {
      if (msg->popup.item != I_DBMS) return 0;
      uvo_base_type_params *p = params_of(d);
      uint16_t number = uint16_t(msg->popup.elem - MENU_BASE);
      if (number != p->dbms) {
        p->dbms = number;
        dlg_send_text(d, I_DBMS, dbms_text(number).c_str());
        menu_popup_set_checked(d, I_DBMS, msg->popup.elem);
      }
      return 1;
    }
    case FM_ACTION: {
      uvo_base_type_params *p = params_of(d);
      if (msg->action.action == I_GENERATE) {
        // The check boxes are read only on Generate; the system's number was already stored when
        // it was picked in the popup.
        dlg_get_check(d, I_ABBREVIATED, &p->abbreviated);
        dlg_get_check(d, I_DOMAINS, &p->domains);
        fw_close_window(d);
        return 1;
      }
      if (msg->action.action == I_CANCEL) {
        p->cancelled = 1;
        fw_close_window(d);
        return 1;
      }
      return 0;
    }
    case FM_FERMER: {
      // Closing the window counts as Cancel.
      params_of(d)->cancelled = 1;
      fw_close_window(d);
      return 1;
    }
    default:
      return 0;
  }
}

int16_t uvo_base_type_dialog(uvo_base_type_params *params, HWND window, uint16_t dbms) {
  params->dbms = dbms;
  // Only the system and the cancel mark are reset. The two options keep the caller's values and
  // become the initial state of the check boxes.
  params->cancelled = 0;
  HWND d = 0;
  fw_open_dialog(&d, window, DIALOG_ID, 1, uvo_base_type_dialog_handler, int16_t(sizeof(void *)),
                 reinterpret_cast<intptr_t>(params));
  // The result is read straight after the opening call, so this relies on that call returning once
  // the dialog is closed.
  return params->cancelled ? 0 : 1;
}

uvo_base_type_counts uvo_base_types_generate(const bd_value *project, const uvo_base_type_params &params) {
  const names_t n = resolve(*project);
  uvo_base_type_counts c;
  const uint16_t list = uint16_t(LIST_CATALOGUE + params.dbms);
  for (uint16_t i = 0; i < list_count(list); ++i) {
    std::string entry = list_entry(list, i);
    size_t semi = entry.find(';');
    std::string raw = entry.substr(0, semi);
    std::string flag_text = semi == std::string::npos ? "" : entry.substr(semi + 1);
    // An entry reads "name;flag;...": "CHAR[ACTER];1;x" gives the raw name CHAR[ACTER] and the
    // flag text 1. Without a semicolon the whole entry is the name and the flag is false.
    flag_text = flag_text.substr(0, flag_text.find(';'));
    const bool flag = !flag_text.empty() && flag_text[0] == '1';
    const std::string name = uvo_base_type_name(raw, params.abbreviated != 0);
    bd_value type = member_with(*project, n.p_types, n.t_nom, name);
    if (type.null1) {
      // Name and code are checked apart, because a type with another name may already use this
      // text as its code.
      bool coded = member_with(*project, n.p_types, n.t_code, name).null1;
      type = add_named(n.type_base, *project, n.t_projet, n.t_nom, n.t_code, n.t_unif, name, coded, flag);
      ++c.types;
    }
    // A base type that was already there still gets its domain, since type holds either the found
    // or the new occurrence. A domain found by name keeps its present type link.
    if (!params.domains || !member_with(*project, n.p_domains, n.d_nom, name).null1) continue;
    bool coded = member_with(*project, n.p_domains, n.d_code, name).null1;
    bd_value domain = add_named(n.domaine, *project, n.d_projet, n.d_nom, n.d_code, n.d_unif, name, coded, flag);
    symb_db::write_value(&domain, n.d_type, type);
    ++c.domains;
  }
  return c;
}

std::string uvo_base_type_report(const uvo_base_type_counts &c, bool domains) {
  // Entries 0 to 2 word none, one and several types, and 3 to 5 do so for domains: 5 types and 1
  // domain use entries 2 and 4.
  std::string tmpl = list_entry(LIST_REPORT, uint16_t(std::min<uint16_t>(c.types, 2)));
  if (domains) tmpl += list_entry(LIST_REPORT, uint16_t(3 + std::min<uint16_t>(c.domains, 2)));
  char out[VAL_TEXT_SIZE] = {};
  txt_format(out, 242, tmpl.c_str(), &c.types, &c.domains);
  return out;
}

void uvo_generate_base_types(HWND window, const bd_value *project, uint16_t dbms) {
  uvo_base_type_params params;
  if (!uvo_base_type_dialog(&params, fw_desktop ? fw_desktop : window, dbms)) return;
  uvo_base_type_counts counts;
  {
    // The inner block ends the wait cursor, and the transaction is closed, before the message box
    // waits for the user.
    fw_wait_cursor wait;
    bd_tx_begin();
    counts = uvo_base_types_generate(project, params);
    bd_tx_end();
  }
  fw_message_box("", uvo_base_type_report(counts, params.domains != 0).c_str(), 3, 1, 0);
}
