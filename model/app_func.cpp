// The function-number table and its least forms.
#include "model/app_func.h"

#include "base/val.h"
#include "db/bd.h"
#include "dictionary/uvo_class.h"
#include "dictionary/uvo_editor.h"
#include "dictionary/uvo_screens.h"
#include "dictionary/uvo_udf.h"
#include "framework/fw_item.h"
#include "model/app_services.h"
#include "model/mod_pages.h"
#include "model/mod_qualifier.h"
#include "model/mod_resource.h"
#include "model/mod_screens.h"
#include "notation/symb_commands.h"
#include "notation/symb_flow.h"
#include "notation/symb_label.h"
#include "notation/symb_prefs.h"
#include "notation/symb_process.h"
#include "notation/symb_quals.h"
#include "notation/symb_zones.h"
#include "presentation/diag.h"
#include "screens/ecran.h"
#include "screens/ecran_tables.h"

namespace {

using K = app_function_kind;

// Casts a routine of one signature to the single pointer type the table stores. The compiler
// checks nothing after this cast, so the row's kind is the only record of the real signature, and
// a caller must cast back to that type before calling; a call through another type is undefined. F
// is deduced from the argument, so the name passed has to mean one function: an overloaded name
// gives the compiler no single F to pick and the row does not compile.
template <class F> constexpr schema_proc R(F *fn) { return reinterpret_cast<schema_proc>(fn); }

}  // namespace

// Indexed by function number; each number once. The value-type entries are
// the routines the engine's own resolver gives; numbers of pages, group
// operations and formatters whose screens come later are bound to the
// generic page handler, the not-available operation and the empty text.
const app_function_entry app_function_table[APP_FUNCTION_COUNT] = {
    /*   0 */ {"ecran_ajouter", K::group_op, nullptr},  // the screen engine's
    /*   1 */ {"ecran_modifier", K::group_op, nullptr},  // the screen engine's
    /*   2 */ {"ecran_detruire", K::group_op, nullptr},  // the screen engine's
    /*   3 */ {"ecran_fermer", K::group_op, nullptr},  // the screen engine's
    /*   4 */ {"uchar_to_str", K::value_type, R(uchar_to_str)},
    /*   5 */ {"int_to_str", K::value_type, R(int_to_str)},
    /*   6 */ {"uint_to_str", K::value_type, R(uint_to_str)},
    /*   7 */ {"dint_to_str", K::value_type, R(dint_to_str)},
    /*   8 */ {"udint_to_str", K::value_type, R(udint_to_str)},
    /*   9 */ {"real_to_str", K::value_type, R(real_to_str)},
    /*  10 */ {"dreal_to_str", K::value_type, R(dreal_to_str)},
    /*  11 */ {"chaine_to_str", K::value_type, R(chaine_to_str)},
    /*  12 */ {"str_to_uchar", K::value_type, R(str_to_uchar)},
    /*  13 */ {"str_to_int", K::value_type, R(str_to_int)},
    /*  14 */ {"str_to_uint", K::value_type, R(str_to_uint)},
    /*  15 */ {"str_to_dint", K::value_type, R(str_to_dint)},
    /*  16 */ {"str_to_udint", K::value_type, R(str_to_udint)},
    /*  17 */ {"str_to_real", K::value_type, R(str_to_real)},
    /*  18 */ {"str_to_dreal", K::value_type, R(str_to_dreal)},
    /*  19 */ {"str_to_chaine", K::value_type, R(str_to_chaine)},
    /*  20 */ {"str_to_bool", K::value_type, R(str_to_bool)},
    /*  21 */ {"bool_to_str", K::value_type, R(bool_to_str)},
    /*  22 */ {"char_to_str", K::value_type, R(char_to_str)},
    /*  23 */ {"str_to_char", K::value_type, R(str_to_char)},
    /*  24 */ {"valid_char_car", K::value_type, R(valid_char_car)},
    /*  25 */ {"valid_uchar_car", K::value_type, R(valid_uchar_car)},
    /*  26 */ {"valid_int_car", K::value_type, R(valid_int_car)},
    /*  27 */ {"valid_uint_car", K::value_type, R(valid_uint_car)},
    /*  28 */ {"valid_dint_car", K::value_type, R(valid_dint_car)},
    /*  29 */ {"valid_udint_car", K::value_type, R(valid_udint_car)},
    /*  30 */ {"valid_real_car", K::value_type, R(valid_real_car)},
    /*  31 */ {"valid_dreal_car", K::value_type, R(valid_dreal_car)},
    /*  32 */ {"valid_chaine_car", K::value_type, R(valid_chaine_car)},
    /*  33 */ {"valid_bool_car", K::value_type, R(valid_bool_car)},
    /*  34 */ {"valid_char", K::value_type, R(valid_char)},
    /*  35 */ {"valid_uchar", K::value_type, R(valid_uchar)},
    /*  36 */ {"valid_int", K::value_type, R(valid_int)},
    /*  37 */ {"valid_uint", K::value_type, R(valid_uint)},
    /*  38 */ {"valid_dint", K::value_type, R(valid_dint)},
    /*  39 */ {"valid_udint", K::value_type, R(valid_udint)},
    /*  40 */ {"valid_real", K::value_type, R(valid_real)},
    /*  41 */ {"valid_dreal", K::value_type, R(valid_dreal)},
    /*  42 */ {"valid_chaine", K::value_type, R(valid_chaine)},
    /*  43 */ {"valid_bool", K::value_type, R(valid_bool)},
    /*  44 */ {"valid_ident", K::value_type, R(valid_ident)},
    /*  45 */ {"valid_ident_car", K::value_type, R(valid_ident_car)},
    /*  46 */ {"str_to_ident", K::value_type, R(str_to_ident)},
    /*  47 */ {"ident_to_str", K::value_type, R(ident_to_str)},
    /*  48 */ {"cmp_chaine", K::value_type, R(cmp_chaine)},
    /*  49 */ {"like_chaine", K::value_type, R(like_chaine)},
    /*  50 */ {"cmp_conn_1", K::value_type, R(cmp_conn_1)},
    /*  51 */ {"ecran_annuler", K::group_op, nullptr},  // the screen engine's
    /*  52 */ {"ecran_rattacher", K::group_op, nullptr},  // the screen engine's
    /*  53 */ {"ecran_rattacher_n", K::group_op, nullptr},  // the screen engine's
    /*  54 */ {"ecran_detacher_n", K::group_op, nullptr},  // the screen engine's
    /*  55 */ {"ecran_detacher", K::group_op, nullptr},  // the screen engine's
    /*  56 */ {"cmp_nocase", K::value_type, R(cmp_nocase)},
    /*  57 */ {"date_to_str", K::value_type, R(date_to_str)},
    /*  58 */ {"str_to_date", K::value_type, R(str_to_date)},
    /*  59 */ {"valid_date", K::value_type, R(valid_date)},
    /*  60 */ {"valid_date_car", K::value_type, R(valid_date_car)},
    /*  61 */ {"ecran_dummy", K::group_op, nullptr},  // the screen engine's
    /*  62 */ {"ecran_donnees", K::none, R(app_no_function)},
    /*  63 */ {"ecran_rechercher", K::group_op, R(ecran_rechercher)},
    /*  64 */ {"ecran_sources", K::none, R(app_no_function)},
    /*  65 */ {"fonte_to_str", K::value_type, R(fonte_to_str)},
    /*  66 */ {"str_to_fonte", K::value_type, R(str_to_fonte)},
    /*  67 */ {"str_to_hm_hierar", K::value_type, R(str_to_hm_hierar)},
    /*  68 */ {"hm_hierar_to_str", K::value_type, R(hm_hierar_to_str)},
    /*  69 */ {"valid_hm_hierar", K::value_type, R(valid_hm_hierar)},
    /*  70 */ {"valid_hm_hierar_car", K::value_type, R(valid_hm_hierar_car)},
    /*  71 */ {"cmp_hm_hierar", K::value_type, R(cmp_hm_hierar)},
    /*  72 */ {"like_hm_hierar", K::value_type, R(like_hm_hierar)},
    /*  73 */ {"str_to_pkdate", K::value_type, R(str_to_pkdate)},
    /*  74 */ {"pkdate_to_str", K::value_type, R(pkdate_to_str)},
    /*  75 */ {"valid_pkdate", K::value_type, R(valid_pkdate)},
    /*  76 */ {"valid_pkdate_car", K::value_type, R(valid_pkdate_car)},
    /*  77 */ {"str_to_ts", K::value_type, R(str_to_ts)},
    /*  78 */ {"ts_to_str", K::value_type, R(ts_to_str)},
    /*  79 */ {"valid_ts", K::value_type, R(valid_ts)},
    /*  80 */ {"valid_ts_car", K::value_type, R(valid_ts_car)},
    /*  81 */ {"ratt1_avec_filtre", K::group_op, R(ratt1_avec_filtre)},
    /*  82 */ {"rattn_avec_filtre", K::group_op, R(rattn_avec_filtre)},
    /*  83 */ {"ecran_page_exec", K::page, R(ecran_page_exec)},
    /*  84 */ {"p8285_struc_exec", K::page, R(p8285_struc_exec)},
    /*  85 */ {"p8361_s_str_exec", K::page, R(p8361_s_str_exec)},
    /*  86 */ {"p8340_projet_exec", K::page, R(p8340_projet_exec)},
    /*  87 */ {"p8335_comp_exec", K::page, R(p8335_comp_exec)},
    /*  88 */ {"cc_definition_exec", K::page, R(cc_definition_exec)},
    /*  89 */ {"cc_saisie_exec", K::page, R(cc_saisie_exec)},
    /*  90 */ {"cc_def_xxx_exec", K::page, R(cc_def_xxx_exec)},
    /*  91 */ {"categ_struc_to_str", K::text, R(categ_struc_to_str)},
    /*  92 */ {"cat_rep_to_str", K::text, R(cat_rep_to_str)},
    /*  93 */ {"n_sous_struct_to_str", K::text, R(n_sous_struct_to_str)},
    /*  94 */ {"cat_comp_to_str_l", K::text, R(cat_comp_to_str_l)},
    /*  95 */ {"type_rep_to_str", K::text, R(type_rep_to_str)},
    /*  96 */ {"cat_comp_to_str_p", K::text, R(cat_comp_to_str_p)},
    /*  97 */ {"cc_no_comp_to_str", K::text, R(cc_no_comp_to_str)},
    /*  98 */ {"p8331_comp_desc_exec", K::page, R(p8331_comp_desc_exec)},
    /*  99 */ {"n_cat_to_str_itc", K::text, R(n_cat_to_str_itc)},
    /* 100 */ {"n_cat_to_ss_don", K::text, R(n_cat_to_ss_don)},
    /* 101 */ {"cat_corr_to_str_p", K::text, R(cat_comp_to_str_p)},
    /* 102 */ {"type_ent_ass", K::none, R(app_no_function)},
    /* 103 */ {"cat_corr_to_str_l", K::text, R(cat_comp_to_str_l)},
    /* 104 */ {"rattacher_n_ss", K::group_op, R(rattacher_n_ss)},
    /* 105 */ {"rattacher_n_don", K::group_op, R(rattacher_n_don)},
    /* 106 */ {"p8281_struc_exec", K::page, R(p8281_struc_exec)},
    /* 107 */ {"n_cat_to_ss_don", K::text, R(n_cat_to_ss_don)},
    /* 108 */ {"n_cat_to_str_itc", K::text, R(n_cat_to_str_itc)},
    /* 109 */ {"ecran_modifier_ss", K::group_op, R(ecran_modifier_ss)},
    /* 110 */ {"flux_type_choix_long", K::text, R(flux_type_choix_long)},
    /* 111 */ {"proc_id_valid_car", K::character, R(proc_id_valid_car)},
    /* 112 */ {"ecran_ressources", K::group_op, R(ecran_ressources)},
    /* 113 */ {"ecran_processus", K::group_op, R(ecran_processus)},
    /* 114 */ {"ecran_flux", K::group_op, R(ecran_flux)},
    /* 115 */ {"ecran_qualificatifs", K::group_op, R(ecran_qualificatifs)},
    /* 116 */ {"ecran_depots", K::group_op, R(ecran_depots)},
    /* 117 */ {"ecran_entites_ext", K::group_op, R(ecran_entites_ext)},
    /* 118 */ {"type_choix", K::text, R(type_choix)},
    /* 119 */ {"ent_ext_id", K::text, R(ent_ext_id)},
    /* 120 */ {"flux_type_choix", K::text, R(flux_type_choix)},
    /* 121 */ {"flux_id_choix", K::text, R(flux_id_choix)},
    /* 122 */ {"type_bout", K::text, R(type_bout)},
    /* 123 */ {"choix_bout", K::text, R(choix_bout)},
    /* 124 */ {"fleche_sortie", K::text, R(fleche_sortie)},
    /* 125 */ {"fleche_entree", K::text, R(fleche_entree)},
    /* 126 */ {"depot_id", K::text, R(depot_id)},
    /* 127 */ {"qualif_icone", K::text, R(qualif_icone_text)},  // the cells: mod_screens_bind_icon_columns
    /* 128 */ {"p134comp_dep_exec", K::page, R(ecran_page_exec)},
    /* 129 */ {"p133dep_lie_exec", K::page, R(ecran_page_exec)},
    /* 130 */ {"p1_diagrammes_exe", K::page, R(ecran_page_exec)},
    /* 131 */ {"p27_description_exe", K::page, R(ecran_page_exec)},
    /* 132 */ {"p18_processus_exe", K::page, R(p18_processus_exe)},
    /* 133 */ {"p11_proc_ou_pres_exe", K::page, R(p11_proc_ou_pres_exe)},
    /* 134 */ {"p11_proc_present_exe", K::page, R(p11_proc_present_exe)},
    /* 135 */ {"p11_proc_enfant_exe", K::page, R(ecran_page_exec)},
    /* 136 */ {"p11_qualifs_exe", K::page, R(p11_qualifs_exe)},
    /* 137 */ {"p11_ressources_exe", K::page, R(p11_ressources_exe)},
    /* 138 */ {"p11_flux_exe", K::page, R(p11_flux_exe)},
    /* 139 */ {"p11_desc_proc_exe", K::page, R(p11_desc_proc_exe)},
    /* 140 */ {"p21_processus_exe", K::page, R(ecran_page_exec)},
    /* 141 */ {"p10_qualifs_exe", K::page, R(p10_qualifs_exe)},
    /* 142 */ {"p8_qualifs_exe", K::page, R(p8_qualifs_exe)},
    /* 143 */ {"p8_flux_exe", K::page, R(p8_flux_exe)},
    /* 144 */ {"p6_ent_ext_exe", K::page, R(p6_ent_ext_exe)},
    /* 145 */ {"p6_depots_exe", K::page, R(p6_depots_exe)},
    /* 146 */ {"p6_processus_exe", K::page, R(p6_processus_exe)},
    /* 147 */ {"p6_flux_exe", K::page, R(p6_flux_exe)},
    /* 148 */ {"p5_qualifs_exe", K::page, R(p5_qualifs_exe)},
    /* 149 */ {"p3_qualifs_exe", K::page, R(p3_qualifs_exe)},
    /* 150 */ {"p3_flux_exe", K::page, R(p3_flux_exe)},
    /* 151 */ {"ecran_page_exe", K::page, R(ecran_page_exec)},
    /* 152 */ {"obj_autre_repres", K::none, R(app_no_function)},
    /* 153 */ {"obj_caract", K::class_proc, R(obj_caract)},
    /* 154 */ {"obj_caracter_cplt", K::class_proc, R(obj_caracter_cplt)},
    /* 155 */ {"obj_cartouche", K::none, R(app_no_function)},
    /* 156 */ {"obj_categ_comp", K::class_proc, R(obj_categ_comp)},
    /* 157 */ {"obj_categ_corresp", K::class_proc, R(obj_categ_corresp)},
    /* 158 */ {"obj_composante", K::class_proc, R(obj_composante)},
    /* 159 */ {"obj_comp_depot", K::class_proc, R(obj_comp_depot)},
    /* 160 */ {"obj_correspond", K::class_proc, R(obj_correspond)},
    /* 161 */ {"obj_depot", K::class_proc, R(obj_depot)},
    /* 162 */ {"obj_descript_aff", K::none, R(app_no_function)},
    /* 163 */ {"obj_diagramme", K::class_proc, R(obj_diagramme)},
    /* 164 */ {"obj_domaine", K::class_proc, R(obj_domaine)},
    /* 165 */ {"obj_entite_extern", K::class_proc, R(obj_entite_extern)},
    /* 166 */ {"obj_figure", K::none, R(app_no_function)},
    /* 167 */ {"obj_flux", K::class_proc, R(obj_flux)},
    /* 168 */ {"obj_fonte", K::none, R(app_no_function)},
    /* 169 */ {"obj_image", K::none, R(app_no_function)},
    /* 170 */ {"obj_item_commun", K::class_proc, R(obj_item_commun)},
    /* 171 */ {"obj_ligne", K::none, R(app_no_function)},
    /* 172 */ {"obj_noeud_struct", K::none, R(app_no_function)},
    /* 173 */ {"obj_pres_depot", K::class_proc, R(obj_pres_depot)},
    /* 174 */ {"obj_pres_ent_ext", K::class_proc, R(obj_pres_ent_ext)},
    /* 175 */ {"obj_pres_proc", K::class_proc, R(obj_pres_proc)},
    /* 176 */ {"obj_processus", K::class_proc, R(obj_processus)},
    /* 177 */ {"obj_projet", K::class_proc, R(obj_projet)},
    /* 178 */ {"obj_qualificatif", K::class_proc, R(obj_qualificatif)},
    /* 179 */ {"obj_qual_depot", K::none, R(app_no_function)},
    /* 180 */ {"obj_qual_ent_ext", K::none, R(app_no_function)},
    /* 181 */ {"obj_qual_flux", K::none, R(app_no_function)},
    /* 182 */ {"obj_qual_proc", K::none, R(app_no_function)},
    /* 183 */ {"obj_represent", K::class_proc, R(obj_represent)},
    /* 184 */ {"obj_repres_comp", K::none, R(app_no_function)},
    /* 185 */ {"obj_repres_dom", K::none, R(app_no_function)},
    /* 186 */ {"obj_repres_item_c", K::none, R(app_no_function)},
    /* 187 */ {"obj_repres_rep", K::none, R(app_no_function)},
    /* 188 */ {"obj_repres_zelmor", K::class_proc, R(obj_repres_zelmor)},
    /* 189 */ {"obj_repres_struct", K::none, R(app_no_function)},
    /* 190 */ {"obj_repres_type", K::none, R(app_no_function)},
    /* 191 */ {"obj_rep_graphique", K::none, R(app_no_function)},
    /* 192 */ {"obj_ressource", K::class_proc, R(obj_ressource)},
    /* 193 */ {"obj_ress_proc", K::class_proc, R(obj_ress_proc)},
    /* 194 */ {"obj_rg_cadre_proc", K::class_proc, R(obj_rg_cadre_proc)},
    /* 195 */ {"obj_rg_cartouche", K::none, R(app_no_function)},
    /* 196 */ {"obj_rg_depot", K::class_proc, R(obj_rg_depot)},
    /* 197 */ {"obj_rg_ent_ext", K::class_proc, R(obj_rg_ent_ext)},
    /* 198 */ {"obj_rg_figure", K::none, R(app_no_function)},
    /* 199 */ {"obj_rg_flux", K::class_proc, R(obj_rg_flux)},
    /* 200 */ {"obj_rg_image", K::none, R(app_no_function)},
    /* 201 */ {"obj_rg_libelle", K::class_proc, R(obj_rg_libelle)},
    /* 202 */ {"obj_rg_ligne", K::none, R(app_no_function)},
    /* 203 */ {"obj_rg_proc", K::class_proc, R(obj_rg_proc)},
    /* 204 */ {"obj_rg_quals", K::class_proc, R(obj_rg_quals)},
    /* 205 */ {"obj_rg_text_libre", K::none, R(app_no_function)},
    /* 206 */ {"obj_sous_struct", K::none, R(app_no_function)},
    /* 207 */ {"obj_structure", K::class_proc, R(obj_structure)},
    /* 208 */ {"obj_struct_ext", K::none, R(app_no_function)},
    /* 209 */ {"obj_texte_libre", K::none, R(app_no_function)},
    /* 210 */ {"obj_type_base", K::class_proc, R(obj_type_base)},
    /* 211 */ {"obj_valeur_dom", K::class_proc, R(obj_valeur_dom)},
    /* 212 */ {"obj_val_car_cplt", K::class_proc, R(obj_val_car_cplt)},
    /* 213 */ {"obj_zone", K::class_proc, R(obj_zone)},
};

// Bound to the rows of kind none, for example 62 and 152. Because those rows hold this address and
// not null, the resolver returns it straight from the table and never asks the screen engine about
// them. It has no side effects, and its 0 is the same answer app_class_stand_in gives for a
// concept action it does not handle.
int16_t app_no_function() { return 0; }

// Looks in three places in order: the table, then the screen engine, then the not-available
// operation. Number 63 has a routine in its row and gives ecran_rechercher at once; number 0 has
// none, so the engine is asked, and app_group_not_available is the answer if the engine has
// nothing either. From 0 to 213 the result is therefore never null. The lookup changes no state of
// its own, and it does not check the row's kind against what the caller expects.
schema_proc app_resolve_function_number(uint16_t number) {
  // The parameter is unsigned, so the upper bound is the only one to test: 213 is the last row and
  // 214 already gives null. The same constant sizes the array, which keeps this test and the table
  // in step when rows are added. Null means that the number does not exist, unlike a known number
  // without a routine, which still gets something that can be called.
  if (number >= APP_FUNCTION_COUNT) return nullptr;
  // The row's position is the key; the number in the comment beside it is not checked. A row
  // inserted in the middle would shift each later number to its neighbour's routine, so new rows
  // belong at the end, together with a larger count. If the count grows without a new row, the
  // extra row is zero-filled: null name, kind value_type, null routine. The name does not identify
  // the routine either: row 101 is called cat_corr_to_str_p but holds cat_comp_to_str_p, as row 96
  // does.
  const app_function_entry &e = app_function_table[number];
  // A routine in the table wins over one the engine may have under the same number. Only rows 0 to
  // 3, 51 to 55 and 61 hold null and go on to the engine. Filling in one of those would cut the
  // engine's operation off for that number.
  if (e.routine) return e.routine;
  // The screen engine's own group operations; one it does not have yet
  // answers that it is not available.
  if (ecran_group_op op = ecran_proc_resolver(number)) return R(op);
  return R(app_group_not_available);
}

// Takes the full parameter list of a group operation so that the resolver can return it in place
// of a real one. The operand has no name because no path reads it. Both paths return 0, so the
// message box is its only visible effect and the return value does not tell a caller that nothing
// was done.
int16_t app_group_not_available(ecran_instance *inst, fm_message *msg, uint32_t, int16_t phase) {
  // Limits the message to one phase. Without this test, an operation called once for each phase
  // would tell the user the same thing each time.
  if (phase != 0) return 0;
  // Zero-filled because the label is read only under the condition below. When that fails, the
  // message call gets an empty string and not whatever was on the stack.
  char text[VAL_TEXT_SIZE] = {};
  // The order of the tests matters: both pointers are checked before either is followed, and the
  // message code before the action part is used. Only an FM_ACTION message is taken to name a
  // control, and its action number serves as the control's id in the current dialog, so the text
  // read is that control's label. The size comes from sizeof, which is right only while text is a
  // real array; for a pointer it would give the pointer's size.
  if (inst && msg && msg->code == FM_ACTION && inst->current_dialog)
    dlg_get_text(HWND(inst->current_dialog), msg->action.action, text, sizeof text);
  // Runs whether or not a label was found, so a call without a message or a dialog still reports
  // to the user, only with empty text.
  app_not_available(text);
  // The same value as in the other phases, so the caller sees no difference between a phase that
  // showed the message and one that was skipped.
  return 0;
}

// Writes just the terminator, so out must point to at least one writable character; it is not
// tested for null. The value is never read and may be null. Bytes after the first keep their old
// content, which does not matter to a reader that stops at the terminator.
void app_empty_text(char *out, const void *) { out[0] = 0; }

// Has the two parameters of a class handler, so it can fill a class_proc row without a signature
// mismatch. Neither pointer is followed, so the occurrence and the action stay as the caller
// passed them and both may be null.
int16_t app_class_stand_in(bd_value *, diag_action *) { return 0; }

