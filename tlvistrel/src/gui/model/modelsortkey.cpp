/*
 * Makes sort keys from cell values, orders them, and turns them into variants or fingerprints. The
 * small readers walk a text with a cursor; modelsortkey_value and modelsortkey_datetime build on
 * them and fall back to a text key when the text does not fit. modelsortkey_compare first ranks
 * the kinds, then compares numbers, names or plain texts within a rank.
 */
#include "gui/model/modelsortkey.h"

#include <QString>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits and an optional fraction from `i`; false when no digit is there.
bool read_decimal(const char* s, size_t n, size_t& i, double& out) {
  // i moves only on success, so a caller may try another reading from the same place. ".7" and
  // "5." both count as numbers, a lone "." does not.
  const size_t start = i;
  double value = 0;
  while (i < n && is_digit(s[i])) value = value * 10 + (s[i++] - '0');
  bool digits = i > start;
  if (i < n && s[i] == '.') {
    size_t j = i + 1;
    double scale = 0.1;
    while (j < n && is_digit(s[j])) {
      value += (s[j++] - '0') * scale;
      scale *= 0.1;
    }
    if (j > i + 1) digits = true;
    if (digits) i = j;
  }
  if (!digits) {
    i = start;
    return false;
  }
  out = value;
  return true;
}

// "p/q" from `i`, q not 0.
bool read_fraction(const char* s, size_t n, size_t& i, double& out) {
  // Works on the copy j: in "1 1/3" no slash follows the first 1, so i stays put and parse_value
  // can read that 1 as a decimal.
  size_t j = i;
  double p = 0, q = 0;
  if (!read_decimal(s, n, j, p) || j >= n || s[j] != '/') return false;
  ++j;
  if (!read_decimal(s, n, j, q) || q == 0) return false;
  i = j;
  out = p / q;
  return true;
}

bool parse_value(const char* s, size_t n, double& out) {
  size_t i = 0;
  while (i < n && s[i] == ' ') ++i;
  if (i < n && (s[i] == 'f' || s[i] == 'F')) {
    // The f is skipped only before a digit or a point, so "f/5.6" and "f5.6" give 5.6, while
    // "Fine" keeps its F and is rejected below.
    size_t j = i + 1;
    if (j < n && s[j] == '/') ++j;
    if (j < n && (is_digit(s[j]) || s[j] == '.')) i = j;
  }
  double sign = 1;
  if (i < n && (s[i] == '+' || s[i] == '-')) sign = s[i++] == '-' ? -1 : 1;
  double value = 0;
  if (!read_fraction(s, n, i, value)) {
    if (!read_decimal(s, n, i, value)) return false;
    // A whole number and a fraction: "1 1/3".
    if (i + 1 < n && s[i] == ' ' && is_digit(s[i + 1])) {
      // A digit after the blank has to begin a fraction: "1 1/3" gives 1 + 0.333, while "100 200"
      // is refused and sorts as text.
      size_t j = i + 1;
      double part = 0;
      if (!read_fraction(s, n, j, part)) return false;
      value += part;
      i = j;
    } else if (i + 1 < n && s[i] == '"' && is_digit(s[i + 1])) {
      // Seconds and tenths the way some cameras write them: 0"3.
      size_t j = i + 1;
      double tenths = 0;
      const size_t at = j;
      while (j < n && is_digit(s[j])) tenths = tenths * 10 + (s[j++] - '0');
      // One division per digit read: 0"3 gives 0.3 and 1"25 gives 1.25.
      for (size_t k = at; k < j; ++k) tenths /= 10;
      value += tenths;
      i = j;
    }
  }
  // A unit may follow; more digits make it some other text ("10s Timer" is a
  // number of seconds, "ISO 200-3200" is not).
  for (size_t j = i; j < n; ++j)
    if (is_digit(s[j])) return false;
  // The sign covers the sum, so "-1 1/3" is -1.333 and not -0.667.
  out = sign * value;
  return true;
}

// Two digits (or three, or four) from `i`, skipping the separators before them.
bool read_field(const char* s, size_t n, size_t& i, int digits, int64_t& out) {
  while (i < n && (s[i] == ' ' || s[i] == '-' || s[i] == ':' || s[i] == '.' || s[i] == 'T')) ++i;
  // Separators are optional but the digit count is not: "20240501" and "2024:05:01" read alike,
  // while "2024:5:1" fails at the month.
  int64_t value = 0;
  for (int k = 0; k < digits; ++k) {
    if (i >= n || !is_digit(s[i])) return false;
    value = value * 10 + (s[i++] - '0');
  }
  out = value;
  return true;
}

int rank(modelsortkey_t::kind_t kind) {
  switch (kind) {
    // Whole and real numbers share a rank, so a column that mixes them still sorts by value.
    case modelsortkey_t::INTEGER:
    case modelsortkey_t::REAL: return 0;
    case modelsortkey_t::TEXT:
    case modelsortkey_t::NAME: return 1;
    default: return 2;
  }
}

int sign_of(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Two runs of bytes as texts compare them.
int compare_runs(const char* a, uint32_t na, const char* b, uint32_t nb, Qt::CaseSensitivity cs) {
  // Only the case-insensitive way builds strings; otherwise bytes decide, and of two runs with a
  // common start the shorter comes first.
  if (cs == Qt::CaseInsensitive)
    return sign_of(QString::compare(QString::fromUtf8(a, int(na)), QString::fromUtf8(b, int(nb)), cs));
  const uint32_t n = na < nb ? na : nb;
  const int c = n ? std::memcmp(a, b, n) : 0;
  if (c != 0) return sign_of(c);
  return na < nb ? -1 : na > nb ? 1 : 0;
}

// Runs of digits by the numbers they write (of any length), the runs
// between them as texts. UTF-8 never has an ASCII digit inside a
// character, so a run ends between characters.
int compare_names(const char* a, uint32_t na, const char* b, uint32_t nb, Qt::CaseSensitivity cs) {
  uint32_t i = 0, j = 0;
  while (i < na && j < nb) {
    const bool da = is_digit(a[i]), db = is_digit(b[j]);
    uint32_t ei = i, ej = j;
    if (da && db) {
      while (i < na && a[i] == '0') ++i;
      while (j < nb && b[j] == '0') ++j;
      ei = i;
      ej = j;
      while (ei < na && is_digit(a[ei])) ++ei;
      while (ej < nb && is_digit(b[ej])) ++ej;
      // With leading zeros gone, the longer run is the larger number, and runs of equal length
      // compare digit by digit, so nothing can overflow. In VLP_2 and VLP_10 the runs are 1 and 2
      // digits long, so VLP_2 comes first.
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      const int c = ei > i ? std::memcmp(a + i, b + j, ei - i) : 0;
      if (c != 0) return sign_of(c);
    } else {
      while (ei < na && is_digit(a[ei]) == da) ++ei;
      while (ej < nb && is_digit(b[ej]) == db) ++ej;
      const int c = compare_runs(a + i, ei - i, b + j, ej - j, cs);
      if (c != 0) return c;
    }
    i = ei;
    j = ej;
  }
  // All runs so far were equal; the name with something left over sorts after the other.
  if (i < na || j < nb) return i < na ? 1 : -1;
  // VLP_01 and VLP_1 get here as equal numbers; their bytes then put VLP_01 first.
  return compare_runs(a, na, b, nb, cs);
}

double real_of(const modelsortkey_t& k) { return k.kind == modelsortkey_t::INTEGER ? double(k.integer) : k.real; }

}  // namespace

modelsortkey_t modelsortkey_none() { return modelsortkey_t{modelsortkey_t::NONE, 0, 0, "", 0}; }

modelsortkey_t modelsortkey_integer(int64_t value) { return modelsortkey_t{modelsortkey_t::INTEGER, value, 0, "", 0}; }

modelsortkey_t modelsortkey_real(double value) { return modelsortkey_t{modelsortkey_t::REAL, 0, value, "", 0}; }

modelsortkey_t modelsortkey_text(const tl::string_t& text) {
  if (tl::string_is_empty(text)) return modelsortkey_none();
  return modelsortkey_t{modelsortkey_t::TEXT, 0, 0, tl::string_cstr(text), uint32_t(tl::string_length(text))};
}

modelsortkey_t modelsortkey_literal(const char* text) {
  // An empty literal stays a text key and sorts before the blanks, unlike an empty string_t above.
  return modelsortkey_t{modelsortkey_t::TEXT, 0, 0, text, uint32_t(std::strlen(text))};
}

modelsortkey_t modelsortkey_name(const tl::string_t& text) {
  if (tl::string_is_empty(text)) return modelsortkey_none();
  return modelsortkey_t{modelsortkey_t::NAME, 0, 0, tl::string_cstr(text), uint32_t(tl::string_length(text))};
}

modelsortkey_t modelsortkey_value(const tl::string_t& text) {
  if (tl::string_is_empty(text)) return modelsortkey_none();
  double value = 0;
  if (parse_value(tl::string_cstr(text), tl::string_length(text), value)) return modelsortkey_real(value);
  return modelsortkey_text(text);
}

modelsortkey_t modelsortkey_datetime(const tl::string_t& text) {
  if (tl::string_is_empty(text)) return modelsortkey_none();
  const char* s = tl::string_cstr(text);
  const size_t n = tl::string_length(text);
  size_t i = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  if (!read_field(s, n, i, 4, year) || !read_field(s, n, i, 2, month) || !read_field(s, n, i, 2, day) ||
      !read_field(s, n, i, 2, hour) || !read_field(s, n, i, 2, minute) || !read_field(s, n, i, 2, second))
    return modelsortkey_text(text);
  // What follows the seconds must be exactly three digits; a fraction such as ".5" or a trailing
  // blank makes the whole a text key.
  if (i < n && !read_field(s, n, i, 3, ms)) return modelsortkey_text(text);
  if (i < n) return modelsortkey_text(text);
  // 2024-05-01 10:11:12.345 packs to 20240501101112345. That is above 2^53, where a double no
  // longer holds every whole number, so the key has to stay an integer and be compared as one.
  const int64_t packed =
      (((((year * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 + second) * 1000 + ms;
  return modelsortkey_integer(packed);
}

int modelsortkey_compare(const modelsortkey_t& a, const modelsortkey_t& b, Qt::CaseSensitivity cs) {
  const int ra = rank(a.kind), rb = rank(b.kind);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) {
    if (a.kind == modelsortkey_t::INTEGER && b.kind == modelsortkey_t::INTEGER)
      return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    const double x = real_of(a), y = real_of(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (ra == 2) return 0;
  if (a.kind == modelsortkey_t::NAME || b.kind == modelsortkey_t::NAME)
    return compare_names(a.text, a.length, b.text, b.length, cs);
  return compare_runs(a.text, a.length, b.text, b.length, cs);
}

QVariant modelsortkey_variant(const modelsortkey_t& key) {
  switch (key.kind) {
    case modelsortkey_t::INTEGER: return qlonglong(key.integer);
    case modelsortkey_t::REAL: return key.real;
    case modelsortkey_t::TEXT:
    case modelsortkey_t::NAME: return QString::fromUtf8(key.text, int(key.length));
    default: return QVariant();
  }
}

uint64_t modelsortkey_fingerprint(const modelsortkey_t& key) {
  // The kind goes in first, so a whole 0, a real 0 and a blank start from different values.
  uint64_t h = modelsortkey_mix(0x9e3779b97f4a7c15ull, key.kind);
  switch (key.kind) {
    case modelsortkey_t::INTEGER: return modelsortkey_mix(h, uint64_t(key.integer));
    case modelsortkey_t::REAL: {
      uint64_t bits;
      std::memcpy(&bits, &key.real, sizeof(bits));
      return modelsortkey_mix(h, bits);
    }
    case modelsortkey_t::TEXT:
    case modelsortkey_t::NAME: return modelsortkey_mix(h, key.text, key.length);
    default: return h;
  }
}
