// The transfer file reader: the buffered window, the separator matchers,
// plain and text fields, records and their framing, validation and
// conversion of field texts, and the records of one concept.
#include "transfer/xfer_reader.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/tab.h"
#include "base/txt.h"
#include "base/val.h"
#include "base/val_date.h"
#include "db/schema_access.h"
#include "transfer/xfer_export.h"
#include "transfer/xfer_window.h"

using namespace schema_col;

namespace {

// Bytes fetched per refill. A window starts at the byte that was asked for, so a separator may
// straddle two windows without special handling.
constexpr uint32_t WINDOW = 32768;

// An attribute without a type gives 0, so callers can switch on the result without testing for a
// missing type first.
uint16_t type_define(uint32_t attr) {
  uint32_t t = sc32(attr, ATTR::pmtype);
  return t ? sc16(t, TYPE::define) : 0;
}

bool is_text(uint16_t define) { return define == VAL_TEXTE || define == VAL_HM; }

// A key of 19 characters is a timestamp: its date, time and counter pack
// into six bytes, so only digits whose fields fit their packed widths stand
// for one key (they read back as the same text). A counter above 65535 or a
// year outside 1970-2033 would wrap onto another key and link a record to
// an occurrence the file never named. Read digit by digit: it runs for
// every key field of a file.
bool valid_key_stamp(const std::string &t) {
  // 4 digits of year, 2 each of month, day, hour, minute and second, then 5 of counter: 4 + 5 * 2
  // + 5 = 19.
  if (t.size() != 19) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  auto num = [&](size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + uint32_t(t[i] - '0');
    return v;
  };
  // The limits are the packed widths, not the calendar: 6 bits for 64 years, then 4, 5, 5, 6, 6
  // and 16 bits, 48 in all. Month 15 or hour 31 therefore passes, while month 16 does not.
  const uint32_t year = num(0, 4);
  return year >= 1970 && year <= 2033 && num(4, 2) <= 15 && num(6, 2) <= 31 && num(8, 2) <= 31 &&
         num(10, 2) <= 63 && num(12, 2) <= 63 && num(14, 5) <= 0xFFFFu;
}

// A descriptor whose attribute is a connector, a choice, a role, a
// password, a printer record or a type without a text form carries
// nothing: its field is read and passed over.
bool carries(uint32_t attr) { return xfer_attr_carries(attr, TYPE::pmfrom_str); }

std::string collapsed(const std::string &s) {
  std::vector<char> out(s.size() + 1);
  size_t n = txt_collapse_spaces(out.data(), s.c_str());
  return std::string(out.data(), n);
}

// Finds a separator after any false start: the longest prefix of the
// separator that ends at the byte read is kept (failure function).
struct matcher {
  // Points at the reader's own separator string, which must stay alive and unchanged while the
  // matcher is in use.
  const std::string *p = nullptr;
  std::vector<uint32_t> fail;
  uint32_t k = 0;

  // fail[i] is the length of the longest proper prefix that also ends at byte i. For "aab" it is
  // 0, 1, 0. In the input "aaab" the third a drops k from 2 to 1 and raises it to 2 again, so the
  // b still completes the separator.
  explicit matcher(const std::string &s) : p(&s), fail(s.size(), 0) {
    for (uint32_t i = 1, j = 0; i < s.size(); ++i) {
      while (j && s[i] != s[j]) j = fail[j - 1];
      if (s[i] == s[j]) ++j;
      fail[i] = j;
    }
  }
  // True when the separator ends at this byte.
  bool feed(uint8_t c) {
    // An empty separator never matches. Without this test the code below would index fail at -1.
    if (p->empty()) return false;
    while (k && uint8_t((*p)[k]) != c) k = fail[k - 1];
    if (uint8_t((*p)[k]) == c) ++k;
    if (k == p->size()) {
      // Falling back at once keeps k below the separator's length, so the next call may index the
      // separator with k.
      k = fail[k - 1];
      return true;
    }
    return false;
  }
};

// Only looks ahead and leaves r->pos alone. Past the end of the file the byte is -1, which equals
// no separator byte, so a separator cut short does not match.
bool matches_at(xfer_reader *r, uint32_t at, const std::string &s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (xfer_reader_byte(r, at + uint32_t(i)) != uint8_t(s[i])) return false;
  return true;
}

std::string bytes_at(xfer_reader *r, uint32_t at, uint32_t n) {
  std::string s;
  s.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    int b = xfer_reader_byte(r, at + i);
    if (b < 0) break;
    s += char(b);
  }
  return s;
}

// A plain field from the position: its length and the state that ended it
// (no limit when limit is 0).
int16_t scan_field(xfer_reader *r, uint32_t limit, uint32_t *len) {
  // Nothing is consumed here: the caller moves r->pos by *len and then lets scan_separator take
  // the separator. With the field separator ";" the bytes "ab;" end the scan at n = 3 and give a
  // length of 2.
  matcher m[3] = {matcher(r->seps[XFER_RS_FIELD]), matcher(r->seps[XFER_RS_RECORD]),
                  matcher(r->seps[XFER_RS_CONCEPT])};
  static const int16_t states[3] = {XFER_R_FIELD, XFER_R_RECORD, XFER_R_CONCEPT};
  for (uint32_t n = 0;;) {
    int b = xfer_reader_byte(r, r->pos + n);
    if (b < 0) {
      *len = n;
      return XFER_R_EOF;
    }
    ++n;
    bool done[3];
    // Each matcher must see each byte, so all three are fed before a result is looked at. When two
    // complete on the same byte, the lower index wins.
    for (int i = 0; i < 3; ++i) done[i] = m[i].feed(uint8_t(b));
    for (int i = 0; i < 3; ++i)
      if (done[i]) {
        *len = n - uint32_t(m[i].p->size());
        return states[i];
      }
    // Tested after the matchers, so a separator that completes on the last allowed byte still ends
    // the field as a separator and not as a limit.
    if (limit && n >= limit) {
      *len = n;
      return XFER_R_LIMIT;
    }
  }
}

// A text field: *begin where its bytes start, *len their count.
int16_t scan_text(xfer_reader *r, uint32_t limit, uint32_t *begin, uint32_t *len) {
  uint32_t at = r->pos;
  const std::string &start = r->seps[XFER_RS_START], &end = r->seps[XFER_RS_END];
  // Bytes before the start text are passed over. Without a start text the field begins right at
  // the position.
  if (!start.empty()) {
    matcher ms(start);
    for (;;) {
      int b = xfer_reader_byte(r, at);
      if (b < 0) {
        *begin = at;
        *len = 0;
        return XFER_R_EOF;
      }
      ++at;
      if (ms.feed(uint8_t(b))) break;
    }
  }
  *begin = at;
  // With an empty end text this matcher never fires, and the field runs to the limit or to the end
  // of the file.
  matcher me(end);
  for (uint32_t n = 0;;) {
    // Tested before the next byte is read, so a text that fills its fixed length exactly returns
    // XFER_R_LIMIT with the end text still unread; xfer_read_record then checks for it.
    if (limit && n >= limit) {
      *len = n;
      return XFER_R_LIMIT;
    }
    int b = xfer_reader_byte(r, at + n);
    if (b < 0) {
      *len = n;
      return XFER_R_EOF;
    }
    ++n;
    if (me.feed(uint8_t(b))) {
      *len = n - uint32_t(end.size());
      return XFER_R_END;
    }
  }
}

// The separator at the position: the one that completes first (field,
// record, concept on a tie), consumed; the end of the file; or none.
int16_t scan_separator(xfer_reader *r) {
  static const int16_t states[3] = {XFER_R_FIELD, XFER_R_RECORD, XFER_R_CONCEPT};
  if (r->pos >= r->size) return XFER_R_EOF;
  int best = -1;
  bool to_end = false;
  for (int i = 0; i < 3; ++i) {
    const std::string &s = r->seps[i];
    if (s.empty()) continue;
    size_t k = 0;
    while (k < s.size() && xfer_reader_byte(r, r->pos + uint32_t(k)) == uint8_t(s[k])) ++k;
    if (k == s.size()) {
      // All candidates start at the same byte, so the shortest completes first: with ";" for
      // fields and ";;" for records, ";" is taken. The strict comparison leaves a tie with the
      // earlier index.
      if (best < 0 || s.size() < r->seps[best].size()) best = i;
    } else if (k > 0 && r->pos + k >= r->size) {
      to_end = true;
    }
  }
  if (best >= 0) {
    r->pos += uint32_t(r->seps[best].size());
    return states[best];
  }
  if (to_end) {
    r->pos = r->size;
    return XFER_R_EOF;
  }
  // Nothing is consumed. In a record this simply leads on to the next descriptor, as when
  // fixed-length fields follow each other without separators.
  return XFER_R_NONE;
}

std::string display_name(uint16_t list) { return xfer_list_text(list, 0); }

void log_line(std::string *log, const std::string &line) {
  if (!log) return;
  *log += line.substr(0, 240);
  *log += "\r\n";
}

std::string template_line(uint16_t entry, const std::string &a0, const std::string &a1 = std::string()) {
  char out[242] = {};
  const std::string t = xfer_list_text(2050, entry);
  txt_format(out, sizeof out, t.c_str(), a0.c_str(), a1.c_str());
  return out;
}

}  // namespace

void xfer_reader_setup(xfer_reader *r, mm_handle params) {
  xfer_params p = xfer_get(params);
  r->single_file = p.single_file;
  r->fixed_length = p.fixed_length;
  // The record stores concept, record, field; the reader wants field, record, concept. The
  // scanners index seps 0 to 2 in step with their state tables and settle ties by that order, so
  // the two must change together.
  const int order[5] = {XFER_SEP_FIELD, XFER_SEP_RECORD, XFER_SEP_CONCEPT, XFER_SEP_START_TEXT, XFER_SEP_END_TEXT};
  for (int i = 0; i < 5; ++i) r->seps[i] = xfer_expand(xfer_text(p.separators[order[i]]), -1, "");
}

// Leaves the separators and mode flags alone; those come from xfer_reader_setup. The window must
// be emptied, or bytes of a previous file would be served for the same offsets.
void xfer_reader_open(xfer_reader *r, fic_ref f) {
  r->file = f;
  r->state = XFER_R_NONE;
  r->pos = 0;
  r->window.clear();
  r->window_start = 0;
  r->size = uint32_t(fic_seek(&r->file, 0, FIC_SEEK_END));
  fic_seek(&r->file, 0, FIC_SEEK_SET);
}

int xfer_reader_byte(xfer_reader *r, uint32_t at) {
  if (at >= r->size) return -1;
  // A position before the window reloads as well, since the scanners look ahead and the caller
  // then goes back to the field's start. An empty window fails this test and so loads on first
  // use.
  if (at < r->window_start || at >= r->window_start + r->window.size()) {
    r->window.resize(WINDOW);
    fic_seek(&r->file, int32_t(at), FIC_SEEK_SET);
    uint32_t n = fic_read(&r->file, r->window.data(), WINDOW);
    r->window.resize(n);
    r->window_start = at;
    if (!n) return -1;
  }
  return r->window[at - r->window_start];
}

bool xfer_reader_skip(xfer_reader *r, uint32_t n) {
  // The sum is made in 64 bits so a large n cannot wrap past the test. On failure the position is
  // unchanged.
  if (uint64_t(r->pos) + n > r->size) return false;
  r->pos += n;
  return true;
}

// Returns 1 when at least one field has content, 0 for a blank record, or XFER_R_INVALID. How the
// record ended is left in r->state, which the caller must read separately.
int16_t xfer_read_record(xfer_reader *r, mm_handle params, const xfer_concept &c, const xfer_lengths &lengths,
                         std::vector<xfer_field> *fields) {
  const int32_t nd = c.descriptors ? tab_count(c.descriptors) : 0;
  // One slot per descriptor, including those not transferred, so index j means the same in fields
  // and in the descriptor table. Slots not reached stay absent.
  fields->assign(size_t(std::max(nd, 0)), xfer_field());
  const uint32_t start = r->pos;
  bool any = false, transferred = false;
  for (int32_t j = 0; j < nd; ++j) {
    xfer_descriptor d = xfer_descriptor_at(c.descriptors, j);
    if (!d.transferred) continue;
    transferred = true;
    const bool text = is_text(type_define(d.attr));
    // A length of 0 would reach the scanners as "no limit", and a negative one would become a huge
    // unsigned limit.
    if (r->fixed_length && d.length < 1) return r->state = XFER_R_INVALID;
    const uint32_t framing = uint32_t(xfer_expand(xfer_text(d.prefix), -1, "").size() +
                                      xfer_expand(xfer_text(d.suffix), -1, "").size());
    xfer_field &f = (*fields)[size_t(j)];
    uint32_t begin = r->pos, len = 0;
    int16_t st;
    if (text) {
      st = scan_text(r, r->fixed_length ? uint32_t(d.length) : 0, &begin, &len);
    } else {
      // Outside fixed-length mode the limit leaves room for prefix, suffix and both footers,
      // because the last field of a concept is scanned together with them and they are only
      // removed in xfer_unframe.
      uint32_t limit = r->fixed_length ? uint32_t(d.length)
                                       : framing + lengths.concept_footer + lengths.file_footer + XFER_FIELD_MAX;
      st = scan_field(r, limit, &len);
    }
    f.text = bytes_at(r, begin, len);
    f.present = len > 0;
    r->pos = begin + len;
    // The scan stopped in front of the end text, which must be consumed here before a separator
    // can be looked for. After a limit it has to stand exactly at the position, or the record is
    // invalid.
    if (text && (st == XFER_R_END || st == XFER_R_LIMIT) && !r->seps[XFER_RS_END].empty()) {
      // The end of text after the field.
      if (st == XFER_R_LIMIT && !matches_at(r, r->pos, r->seps[XFER_RS_END])) return r->state = XFER_R_INVALID;
      if (!xfer_reader_skip(r, uint32_t(r->seps[XFER_RS_END].size()))) return r->state = XFER_R_INVALID;
    }
    // In fixed-length mode reaching the limit is the normal end of a field, so only delimited
    // fields are cut.
    if (!text && st == XFER_R_LIMIT && !r->fixed_length) {
      // The rest of an over-long field, up to the next separator, is
      // passed over.
      uint32_t rest = 0;
      scan_field(r, 0, &rest);
      r->pos += rest;
      f.cut = true;
    }
    int16_t sep = scan_separator(r);
    r->state = sep;
    if (f.present) {
      any = true;
      size_t footer = 0;
      // A plain last field has swallowed the footers that precede the separator or the end of the
      // file. With a 4-byte concept footer and a 6-byte file footer, "Smith" is scanned as 15
      // bytes at the end of the file and 10 must go. A text field stopped before them at its end
      // text.
      if (!text && sep == XFER_R_CONCEPT) footer = lengths.concept_footer;
      if (!text && sep == XFER_R_EOF) footer = lengths.concept_footer + lengths.file_footer;
      if (!xfer_unframe(&f, params, d, footer)) return r->state = XFER_R_INVALID;
    }
    // A record may end early; the descriptors after this one keep their absent fields, and
    // xfer_field_valid decides whether that is acceptable.
    if (sep == XFER_R_CONCEPT || sep == XFER_R_RECORD || sep == XFER_R_EOF) break;
  }
  if (!transferred) r->state = scan_separator(r);
  // A record that consumes nothing would be read again for ever.
  if (r->pos == start && r->state != XFER_R_EOF) return r->state = XFER_R_INVALID;
  return any ? 1 : 0;
}

// Works from the outside in: footers, then prefix, suffix and padding, then the size cap and the
// blank test. Returns false only for a point list whose spaces do not pair up; a field with
// nothing left is absent, not an error.
bool xfer_unframe(xfer_field *f, mm_handle params, const xfer_descriptor &d, size_t footer_bytes) {
  xfer_params p = xfer_get(params);
  const uint16_t define = type_define(d.attr);
  std::string &t = f->text;
  if (footer_bytes) {
    if (t.size() > footer_bytes) t.resize(t.size() - footer_bytes);
    else {
      t.clear();
      f->present = false;
      return true;
    }
  }
  const size_t prefix = xfer_expand(xfer_text(d.prefix), -1, "").size();
  const std::string suffix_text = xfer_expand(xfer_text(d.suffix), -1, "");
  // The count of bytes to drop from both ends. Prefix and suffix are removed by length and are not
  // compared with the field's bytes.
  size_t r = prefix + suffix_text.size();
  // Padding follows the suffix, so it must be counted before the suffix can be located. With
  // prefix "<" and suffix ">", "<ab>   " has r = 2 + 3 = 5, and substr(1, 2) leaves "ab". A plain
  // field without a suffix keeps its padding here; collapsed deals with it later.
  if (p.fixed_length && (is_text(define) || !suffix_text.empty())) {
    size_t spaces = 0;
    while (spaces < t.size() && t[t.size() - 1 - spaces] == ' ') ++spaces;
    // Each number of a point list ends with a space, so the first trailing space belongs to the
    // last number: "10 20   " keeps "10 20 ".
    if (define == VAL_HM && suffix_text.empty() && spaces) --spaces;
    r += spaces;
  }
  if (r > 0 || p.fixed_length) {
    if (t.size() <= r) {
      t.clear();
      f->present = false;
      return true;
    }
    t = t.substr(prefix, t.size() - r);
  }
  if (!is_text(define) && t.size() > XFER_FIELD_MAX) {
    t.resize(XFER_FIELD_MAX);
    f->cut = true;
  }
  // Spaces are content for VAL_TEXTE; for the other types a blank field means no value.
  if (define != VAL_TEXTE && t.find_first_not_of(' ') == std::string::npos) {
    if (define == VAL_HM) {
      // Only spaces: an even count is an empty point list.
      if (t.size() % 2) return false;
    }
    t.clear();
    f->present = false;
    return true;
  }
  if (define == VAL_HM) {
    // One space per coordinate and two coordinates per point: "10 20 30 40 " has four spaces and
    // passes, "10 20 30 " has three and fails.
    size_t spaces = 0;
    for (char c : t) spaces += c == ' ';
    if (spaces % 2) return false;
  }
  return true;
}

bool xfer_field_valid(const xfer_descriptor &d, const xfer_field &f) {
  const uint16_t define = type_define(d.attr);
  if (is_text(define)) return f.text.size() <= XFER_TEXT_MAX;
  const std::string text = f.present ? collapsed(f.text) : std::string();
  if (text.empty()) return !xfer_mandatory(d.attr);
  // Mappings that are not transferred count as valid too; xfer_field_filtered then drops the
  // record quietly instead of stopping the import. This comes before the carries test, so mapped
  // values are checked whatever the attribute's type.
  if (d.mappings) {
    for (int32_t k = 0, n = tab_count(d.mappings); k < n; ++k)
      if (xfer_text(xfer_mapping_at(d.mappings, k).text) == text) return true;
    return false;
  }
  if (!carries(d.attr)) return true;
  switch (define) {
    case VAL_COORD_X:
    case VAL_COORD_Y:
      return valid_real(text.c_str()) != 0;
    case VAL_TS:
      // Accepts the same two key forms that xfer_field_value converts; the pair must stay in step.
      return valid_key_stamp(text) || valid_udint(text.c_str());
    default: {
      // A type without a validation procedure accepts the text as it is.
      auto valid = reinterpret_cast<val_valid_str_proc>(bd_type_proc(sc32(d.attr, ATTR::pmtype), TYPE::pmvalid_str));
      return !valid || valid(text.c_str());
    }
  }
}

// One value switched off in its mapping leaves the whole record out of the import, neither taken
// nor counted.
bool xfer_field_filtered(const xfer_descriptor &d, const xfer_field &f) {
  if (!d.mappings || !f.present) return false;
  const std::string text = collapsed(f.text);
  for (int32_t k = 0, n = tab_count(d.mappings); k < n; ++k) {
    xfer_mapping m = xfer_mapping_at(d.mappings, k);
    if (!m.transferred && xfer_text(m.text) == text) return true;
  }
  return false;
}

// World units are thousandths of a centimetre: 1 inch gives 2540, and 60 pixels at a ratio of 30
// give 60 / 30 * 1000 = 2000. A zero ratio is replaced by 1 in the caller's variable to avoid the
// division by zero.
int32_t xfer_unit_to_position(double x, uint16_t unit, double *ratio) {
  double v;
  switch (unit) {
    case XFER_UNIT_CM: v = x * 1000; break;
    case XFER_UNIT_INCH: v = x * 2540; break;
    default:
      if (*ratio == 0) *ratio = 1.0;
      v = x / *ratio * 1000;
      break;
  }
  // The nearest world unit: 0.7 cm read back is 700, not 699.
  v = std::nearbyint(v);
  // Clamped before the cast, because converting an out-of-range double to int32_t is undefined.
  if (v > 2147483647.0) return 2147483647;
  if (v < -2147483648.0) return int32_t(-2147483647 - 1);
  return int32_t(v);
}

bd_value xfer_field_value(const xfer_descriptor &d, const xfer_field &f, mm_handle params) {
  const uint32_t type = sc32(d.attr, ATTR::pmtype);
  const uint16_t define = type ? sc16(type, TYPE::define) : 0;
  bd_value v = bd_value_null(type);
  // Starts from a null value, and each branch clears null1 only once it has stored data. A mapped
  // attribute goes on even when its type carries nothing, since its value comes from the mapping
  // and not from a conversion.
  if (!f.present || (!carries(d.attr) && !d.mappings)) return v;
  const std::string text = is_text(define) ? f.text : collapsed(f.text);
  if (d.mappings) {
    for (int32_t k = 0, n = tab_count(d.mappings); k < n; ++k) {
      xfer_mapping m = xfer_mapping_at(d.mappings, k);
      if (!m.transferred || xfer_text(m.text) != text) continue;
      // The mapping's text stands for the null value, so a present field can still give null.
      if (!m.value) return v;
      uint32_t val = sc32(m.value, DOMAINE::valeur);
      // The type's length picks the stored width: 4 bytes, otherwise 2.
      return sc16(type, TYPE::longueur) == 4 ? bd_value_u32(type, val) : bd_value_u16(type, uint16_t(val));
    }
    return v;
  }
  xfer_params p = xfer_get(params);
  switch (define) {
    case VAL_TS: {
      if (valid_key_stamp(text)) str_to_ts(v.data1, text.c_str());
      else {
        uint32_t n = 0;
        str_to_udint(&n, text.c_str());
        // A plain number goes into bytes 2 to 5 with the rest zeroed, so the same number always
        // gives the same key.
        std::memset(v.data1, 0, sizeof(val_timestamp));
        std::memcpy(v.data1 + 2, &n, 4);
      }
      v.null1 = 0;
      return v;
    }
    case VAL_TEXTE:
      return bd_value_text(type, text.c_str());
    case VAL_HM: {
      std::vector<int32_t> xy;
      size_t at = 0;
      while (at < text.size()) {
        size_t sp = text.find(' ', at);
        if (sp == std::string::npos) break;
        float x = 0;
        str_to_real(&x, text.substr(at, sp - at).c_str());
        // The parity of the count so far tells x from y: even entries use the horizontal ratio,
        // odd ones the vertical. In centimetres "1 2 " becomes 1000, 2000. The ratios belong to
        // the local copy p, so the stored parameters are not touched.
        xy.push_back(xfer_unit_to_position(x, p.unit, xy.size() % 2 ? &p.vratio : &p.hratio));
        at = sp + 1;
      }
      mm_handle h = mm_alloc(1, uint32_t(xy.size() * 4));
      if (!xy.empty()) std::memcpy(mm_deref(h, 1), xy.data(), xy.size() * 4);
      v.set_h1(h);
      v.null1 = 0;
      return v;
    }
    case VAL_COORD_X:
    case VAL_COORD_Y: {
      float x = 0;
      str_to_real(&x, text.c_str());
      int32_t c = xfer_unit_to_position(x, p.unit, define == VAL_COORD_X ? &p.hratio : &p.vratio);
      std::memcpy(v.data1, &c, 4);
      v.null1 = 0;
      return v;
    }
    default: {
      auto from = reinterpret_cast<val_from_str_proc>(bd_type_proc(type, TYPE::pmfrom_str));
      if (!from) return v;
      from(v.data1, text.c_str());
      v.null1 = 0;
      return v;
    }
  }
}

int16_t xfer_read_concept(xfer_reader *r, mm_handle params, const xfer_concept &c, const xfer_lengths &lengths,
                          std::string *log, xfer_record_taker take, void *arg, uint32_t *count) {
  const std::string concept_name = display_name(sc16(c.comp, COMP::no_ressource));
  const char *nom = sc_str(c.comp, COMP::nom);
  // These concepts have one occurrence per file: later records are still read, checked and
  // counted, but only the first reaches take.
  const bool single = !std::strcmp(nom, "projet") || !std::strcmp(nom, "repres_zelmor") || !std::strcmp(nom, "represent");
  uint32_t n = 0;
  std::vector<xfer_field> fields;
  int16_t state = XFER_R_NONE;
  // xfer_abort is shared state: set before the call, it makes the loop read nothing, yet the count
  // line is still logged.
  while (!xfer_abort) {
    // The concept ends where its footer is followed by the concept
    // separator, or by the file footer and the end of the file.
    const std::string &cs = r->seps[XFER_RS_CONCEPT];
    if (matches_at(r, r->pos + lengths.concept_footer, cs)) {
      r->pos += lengths.concept_footer + uint32_t(cs.size());
      state = XFER_R_CONCEPT;
      break;
    }
    // Exactly the two footers are left, so there is no further record. This also ends a concept
    // without records.
    if (uint64_t(r->pos) + lengths.concept_footer + lengths.file_footer == r->size) {
      r->pos = r->size;
      state = XFER_R_EOF;
      break;
    }
    const int16_t read = xfer_read_record(r, params, c, lengths, &fields);
    state = r->state;
    if (state == XFER_R_INVALID) break;
    // Kept until after the record is handled: the last record arrives together with the concept's
    // end and must still be taken.
    const bool ended = state == XFER_R_CONCEPT || state == XFER_R_EOF;
    if (read) {
      bool valid = true, filtered = false;
      for (size_t j = 0; j < fields.size(); ++j) {
        xfer_descriptor d = xfer_descriptor_at(c.descriptors, int32_t(j));
        if (!d.transferred) continue;
        if (!xfer_field_valid(d, fields[j])) {
          char line[242];
          // The number is the count of records accepted so far plus one, so blank and filtered
          // records before this one are not included.
          std::snprintf(line, sizeof line, "    Concept: \"%s\", occurrence number: %u", concept_name.c_str(),
                        unsigned(n + 1));
          log_line(log, line);
          log_line(log, template_line(4, display_name(sc16(d.attr, ATTR::no_ressource)), fields[j].text.substr(0, 240)));
          valid = false;
          break;
        }
        if (xfer_field_filtered(d, fields[j])) filtered = true;
      }
      if (!valid) {
        state = XFER_R_INVALID;
        break;
      }
      if (!filtered) {
        ++n;
        for (size_t j = 0; j < fields.size(); ++j)
          if (fields[j].cut)
            log_line(log, template_line(9, display_name(sc16(xfer_descriptor_at(c.descriptors, int32_t(j)).attr,
                                                               ATTR::no_ressource))));
        if (!single || n == 1) take(arg, c, fields);
      }
    }
    if (ended) break;
  }
  // An invalid record stops the whole import, not just this concept, because the flag outlives the
  // call.
  if (state == XFER_R_INVALID) xfer_abort = 1;
  char line[242];
  std::snprintf(line, sizeof line, "   %-5u occurrence(s) for concept: %.119s", unsigned(n), concept_name.c_str());
  log_line(log, line);
  if (single && n > 1) log_line(log, template_line(8, concept_name));
  if (count) *count = n;
  return state;
}
