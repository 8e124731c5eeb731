// Helpers of the engine core's tests.
#include "db/tests/core/core_test_util.h"

#include <cctype>
#include <vector>

#include "base/tab.h"
#include "base/val.h"

using namespace schema_col;

void core_fixture::SetUp() {
  bd_fixture::SetUp();
  // A fatal assertion in the base SetUp only returns from that function, so without this check the
  // code below would run on a failed setup.
  if (HasFatalFailure()) return;
  T = rel("t");
  U = rel("u");
  V = rel("v");
  W = rel("w");
  P = rel("projet");
  // The projet is committed in its own transaction, so a rollback inside a test leaves it in place
  // for make_t to link to.
  bd_tx_begin();
  projet_ = create(P);
  write(projet_, attr(P, "nom"), text("P1"));
  bd_tx_end();
}

mm_handle core_fixture::create(uint32_t comp) {
  bd_value o;
  bd_call_ajouter(&o, comp);
  return o.h1();
}

// The hook gets the address of the local copy v, and that copy is returned so callers can read
// what the write left in it, such as change.
bd_value core_fixture::write(mm_handle h, uint32_t a, bd_value v) {
  bd_value o = occ(h);
  bd_call_modifier(&o, a, &v);
  return v;
}

void core_fixture::write_null(mm_handle h, uint32_t a) {
  bd_value v = bd_value_null(sc32(a, ATTR::pmtype));
  write(h, a, v);
}

void core_fixture::del(mm_handle h) {
  bd_value o = occ(h);
  bd_call_detruire(&o);
}

bd_value core_fixture::read(mm_handle h, uint32_t a) {
  bd_value o = occ(h);
  bd_value out;
  bd_call_consulter(&o, a, &out);
  return out;
}

mm_handle core_fixture::make_t(const char *code) {
  mm_handle t = create(T);
  write(t, attr(T, "code"), text(code));
  // The counter is not wound back by a rollback, so a number is never reused within one test.
  write(t, attr(T, "num"), u32(++num_, VAL_DINT));   // t_num is a unique key
  link(t, attr(T, "le_projet"), projet_);
  return t;
}

mm_handle core_fixture::make_u(mm_handle t, const char *nom) {
  mm_handle u = create(U);
  write(u, attr(U, "nom"), text(nom));
  link(u, attr(U, "le_t"), t);
  return u;
}

mm_handle core_fixture::make_w(const char *nom, mm_handle parent) {
  mm_handle w = create(W);
  write(w, attr(W, "nom"), text(nom));
  // With a zero parent the reference is left unwritten, which makes a root w.
  if (parent) link(w, attr(W, "le_pere"), parent);
  return w;
}

uint8_t core_fixture::state(mm_handle h, uint32_t a) {
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(h, 0));
  uint32_t comp = bd_rd32(rec, BD_REC_RELATION);
  // The state byte's place depends on the relation, read from the record itself; it is copied out
  // before the unlock ends access to rec.
  uint8_t s = rec[bd_rec_state_bytes(comp) + bd_attr_state_index(sc16(a, ATTR::sequence))];
  mm_unlock(h, 0);
  return s;
}

uint16_t core_fixture::status(mm_handle h) {
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(h, 0));
  uint16_t s = bd_rd16(rec, BD_REC_STATUS);
  mm_unlock(h, 0);
  return s;
}

std::string core_fixture::text_of(mm_handle h, uint32_t a) {
  bd_value v = read(h, a);
  if (v.null1) return "NULL";
  char buf[VAL_TEXT_SIZE] = {};
  bd_value_to_text(buf, &v, 0);
  return buf;
}

std::vector<mm_handle> core_fixture::slot(mm_handle h, uint32_t a) {
  std::vector<mm_handle> out;
  const uint8_t *rec = static_cast<const uint8_t *>(*mm_lock(h, 0));
  uint32_t comp = bd_rd32(rec, BD_REC_RELATION);
  uint32_t off = sc16(a, ATTR::offset);
  mm_handle v = bd_rd32(rec, off);
  // A slot holds zero, a single handle or a table handle. Telling the last two apart needs rec, so
  // it is done while the record is locked.
  bool table = v && bd_link_slot_is_table(rec, off, comp);
  mm_unlock(h, 0);
  if (!v) return out;
  if (!table) {
    out.push_back(v);
    return out;
  }
  int32_t n = tab_count(v);
  out.resize(size_t(n));
  if (n) tab_read(v, 0, out.data(), n);
  return out;
}

std::string core_fixture::strip_status(const std::string &s) {
  // Drops every " status=<digits>" field.
  static const std::string field = " status=";
  std::string out;
  size_t at = 0;
  for (;;) {
    size_t f = s.find(field, at);
    // npos is kept as it is, since adding the field length of 8 would wrap it to 7.
    size_t d = f == std::string::npos ? f : f + field.size();
    if (d != std::string::npos && d < s.size() && std::isdigit(static_cast<unsigned char>(s[d]))) {
      // For "a status=12 b", f is 1 and d goes from 9 to 11, giving "a b".
      out.append(s, at, f - at);
      while (d < s.size() && std::isdigit(static_cast<unsigned char>(s[d]))) ++d;
      at = d;
    } else if (f != std::string::npos) {
      // A field with no digit after it is copied whole, and moving past it keeps the loop
      // advancing.
      out.append(s, at, d - at);
      at = d;
    } else {
      out.append(s, at, std::string::npos);
      return out;
    }
  }
}

std::string core_fixture::violations() {
  std::string out;
  for (int32_t i = 0; i < bd_violation_count(); ++i) {
    bd_violation e = bd_violation_at(i);
    // A violation with a zero attr gives an empty name after the dot.
    out += std::to_string(e.code) + ":" + sc_str(e.relation, COMP::nom) + "." +
           (e.attr ? sc_str(e.attr, ATTR::nom) : "") + " ";
  }
  return out;
}
