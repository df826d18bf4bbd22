// The filename expression: a photo's data turned into its computed name.
//
// The expression is copied byte by byte; a '[' may open a token, read with
// the rules of C's scanf for the four forms "[%c]", "[%c%20i]", "[%c%c]" and
// "[%c%40[^]]]", tried in that order. The token's letter picks the value, the
// width pads it (clamped to +-FILENAME_MAX_WIDTH), a separator or a text
// refines the date, the time and the vCard lookup.
//
// Values come from cameras, barcodes and peers. Each is made safe as it is
// placed: '/', '\', NUL and control bytes become '_', so only the
// expression's own text (the time token's strftime text included) makes
// folders; bytes outside valid UTF-8 become '_'. Afterwards '\' reads as '/', empty
// components go, "." and ".." become "_" and "__", separators at either end
// are trimmed before the empty-name rule and before the extension is added,
// and a last component without a stem gets "VLP_<sequence>" as its stem.
//
// [SECTION] Safe values
// [SECTION] Tokens
// [SECTION] Placing values
// [SECTION] The expression
// [SECTION] Numbered names
// [SECTION] Entry points
#include "tl/camera/photofilename.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "tl/core/path.h"
#include "tl/core/pathsafe.h"

namespace tl {

// ---- [SECTION] Safe values ----------------------------------------------------------------------

namespace {

bool is_control(unsigned char c) { return c < 32 || c == 127; }

// A substituted value: no separator, NUL or control byte survives.
std::string safe_value(const std::string& v) {
  std::string out = v;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == '/' || u == '\\' || is_control(u)) c = '_';
  }
  return out;
}

// The last component of a name read as a file name, split the way the path
// layer splits it: "." and ".." have no extension, ".profile" has no stem.
void split_name(const std::string& path, std::string& stem, std::string& ext) {
  size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name_ext_offset(name.data(), name.size());
  stem = name.substr(0, dot);
  ext = name.substr(dot);
}

// ---- [SECTION] Tokens ---------------------------------------------------------------------------

// One token as scanf would read it at a '['.
struct token_t {
  unsigned char letter;
  int form;  // 1 letter, 2 width, 3 separator, 4 text
  int width;
  char separator;
  std::string text;
  size_t length;  // bytes from the '[' to the ']' inclusive
};

// scanf stops at the end of the text; a NUL inside a counted text ends it too.
struct cursor_t {
  const char* p;
  size_t n;
  char at(size_t i) const { return i < n ? p[i] : '\0'; }
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// "%20i" from position i: white space skipped, then at most 20 characters of
// an optional sign and a decimal, octal (leading 0) or hexadecimal (0x)
// number. The value saturates; the width clamp follows.
bool scan_integer(const cursor_t& c, size_t& i, long long& out) {
  while (is_space(c.at(i))) ++i;
  const size_t limit = 20;
  size_t used = 0;
  bool negative = false;
  if (c.at(i) == '+' || c.at(i) == '-') {
    negative = c.at(i) == '-';
    ++i;
    ++used;
  }
  int base = 10;
  bool any = false;
  unsigned long long value = 0;
  if (used < limit && c.at(i) == '0') {
    ++i;
    ++used;
    any = true;
    base = 8;
    if (used + 1 < limit && (c.at(i) == 'x' || c.at(i) == 'X') && digit_value(c.at(i + 1)) < 16) {
      ++i;
      ++used;
      base = 16;
    }
  }
  while (used < limit && digit_value(c.at(i)) < base) {
    unsigned long long d = static_cast<unsigned long long>(digit_value(c.at(i)));
    if (value > (~0ULL - d) / static_cast<unsigned long long>(base))
      value = ~0ULL;
    else
      value = value * static_cast<unsigned long long>(base) + d;
    any = true;
    ++i;
    ++used;
  }
  if (!any) return false;
  const unsigned long long cap = 1ULL << 62;
  if (value > cap) value = cap;
  out = negative ? -static_cast<long long>(value) : static_cast<long long>(value);
  return true;
}

bool scan_token(const cursor_t& c, token_t& t) {
  const char letter = c.at(1);
  if (letter == '\0') return false;
  t = token_t{static_cast<unsigned char>(letter), 0, 0, 0, std::string(), 0};
  // "[%c]"
  if (c.at(2) == ']') {
    t.form = 1;
    t.length = 3;
    return true;
  }
  // "[%c%20i]"
  size_t i = 2;
  long long width = 0;
  if (scan_integer(c, i, width) && c.at(i) == ']') {
    if (width > FILENAME_MAX_WIDTH) width = FILENAME_MAX_WIDTH;
    if (width < -FILENAME_MAX_WIDTH) width = -FILENAME_MAX_WIDTH;
    t.form = 2;
    t.width = static_cast<int>(width);
    t.length = i + 1;
    return true;
  }
  // "[%c%c]"
  if (c.at(2) != '\0' && c.at(3) == ']') {
    t.form = 3;
    t.separator = c.at(2);
    t.length = 4;
    return true;
  }
  // "[%c%40[^]]]"
  size_t j = 2;
  while (j - 2 < 40 && c.at(j) != ']' && c.at(j) != '\0') ++j;
  if (j > 2 && c.at(j) == ']') {
    t.form = 4;
    t.text.assign(c.p + 2, j - 2);
    t.length = j + 1;
    return true;
  }
  return false;
}

bool has_meaning(unsigned char letter) {
  if (letter == 'e') return true;
  unsigned char u = static_cast<unsigned char>(std::toupper(letter));
  if (letter < 'A' || letter > 'z' || (letter > 'Z' && letter < 'a')) return false;
  switch (u) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'G':
    case 'I':
    case 'M':
    case 'N':
    case 'O':
    case 'S':
    case 'T':
    case 'U':
    case 'X':
    case 'Z': return true;
    default: return false;
  }
}

// ---- [SECTION] Placing values -------------------------------------------------------------------

// "%-*s": padded on the right to the width's size; a longer text stays whole.
void append_text(std::string& out, const std::string& value, int width) {
  out += value;
  size_t w = static_cast<size_t>(width < 0 ? -width : width);
  if (value.size() < w) out.append(w - value.size(), ' ');
}

// "%0*u": zeros on the left; a negative width left-justifies with spaces.
void append_number(std::string& out, uint32_t value, int width) {
  std::string digits = std::to_string(value);
  if (width > 0 && digits.size() < static_cast<size_t>(width))
    out.append(static_cast<size_t>(width) - digits.size(), '0');
  out += digits;
  if (width < 0 && digits.size() < static_cast<size_t>(-width))
    out.append(static_cast<size_t>(-width) - digits.size(), ' ');
}

std::string ext_letters(const std::string& ext, bool upper) {
  std::string out;
  for (char c : ext) {
    if (c == '.') continue;
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out += c;
  }
  return out;
}

std::tm local_tm(const datetime_t& when) {
  std::tm tm{};
  if (when.microseconds != 0) {
    long long secs = when.microseconds / 1000000;
    if (when.microseconds % 1000000 < 0) --secs;
    std::time_t t = static_cast<std::time_t>(secs);
    if (localtime_r(&t, &tm)) return tm;
  }
  tm = std::tm{};
  tm.tm_year = when.year - 1900;
  tm.tm_mon = when.month - 1;
  tm.tm_mday = when.day;
  tm.tm_hour = when.hour;
  tm.tm_min = when.minute;
  tm.tm_sec = when.second;
  tm.tm_isdst = -1;
  return tm;
}

// The time token with a text: the text is the user's strftime format.
std::string format_time(const std::string& format, const datetime_t& when) {
  std::tm tm = local_tm(when);
  char buf[100];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  size_t n = std::strftime(buf, sizeof buf, format.c_str(), &tm);
#pragma GCC diagnostic pop
  return std::string(buf, n);
}

std::string two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

struct inputs_t {
  const datetime_t& when;
  std::string application_name, session_name, unique_tag, barcode, camera_name, serial_number, group;
  std::string original_name, extension;
  uint32_t session_num, sequence_num, batch_num;
  const vcard_t& vcard;
};

void place_token(std::string& out, const token_t& t, const inputs_t& in) {
  const int w = t.width;
  const datetime_t& d = in.when;
  switch (t.letter == 'e' ? 'e' : std::toupper(t.letter)) {
    case 'A': append_text(out, safe_value(in.application_name), w); break;
    case 'B': append_number(out, in.batch_num, w); break;
    case 'C': append_text(out, safe_value(in.camera_name), w); break;
    case 'D': {
      char buf[64];
      if (t.form == 3)
        std::snprintf(buf, sizeof buf, "%04d%c%02d%c%02d", d.year, t.separator, d.month, t.separator, d.day);
      else
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
      out += buf;
      break;
    }
    case 'E': out += safe_value(ext_letters(in.extension, true)); break;
    case 'e': out += safe_value(ext_letters(in.extension, false)); break;
    case 'G': append_text(out, safe_value(in.group), w); break;
    case 'I': append_number(out, in.session_num, w); break;
    case 'M': {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%03d", d.microsecond / 1000);
      out += buf;
      break;
    }
    case 'N': append_text(out, safe_value(in.session_name), w); break;
    case 'O': {
      std::string stem, ext;
      split_name(in.original_name, stem, ext);
      append_text(out, safe_value(stem), w);
      break;
    }
    case 'S': append_number(out, in.sequence_num, w); break;
    case 'T':
      if (t.form == 4) {
        // The user's own format, like the rest of the expression, may make folders.
        out += format_time(t.text, d);
      } else if (t.form == 3) {
        out += two(d.hour) + t.separator + two(d.minute) + t.separator + two(d.second);
      } else {
        out += two(d.hour) + two(d.minute) + two(d.second);
      }
      break;
    case 'U': append_text(out, safe_value(in.unique_tag), w); break;
    case 'X': append_text(out, safe_value(in.serial_number), w); break;
    case 'Z':
      if (t.form == 3 || t.form == 4) {
        std::string key = t.form == 3 ? std::string(1, t.separator) : t.text;
        string_scope name;
        string_set(name, key.data(), key.size());
        append_text(out, safe_value(string_bytes(vcard_value(in.vcard, name))), w);
      } else {
        append_text(out, vcard_is_valid(in.vcard) ? std::string("VCARD") : safe_value(in.barcode), w);
      }
      break;
    default: break;
  }
}

// ---- [SECTION] The expression -------------------------------------------------------------------

// Whether a token with a meaning starts at `i` of the expression (then `t`).
bool token_at(const std::string& expression, size_t i, token_t& t) {
  if (expression[i] != '[') return false;
  cursor_t c{expression.data() + i, expression.size() - i};
  return scan_token(c, t) && has_meaning(t.letter);
}

std::string compute(const std::string& expression, const inputs_t& in) {
  std::string out;
  const size_t npos = std::string::npos;
  size_t ext_token_end = npos;  // end of an E/e token placed right after a '.'
  for (size_t i = 0; i < expression.size();) {
    token_t t;
    if (token_at(expression, i, t)) {
      const bool after_dot = !out.empty() && out.back() == '.';
      place_token(out, t, in);
      const bool is_ext = t.letter == 'e' || t.letter == 'E';
      ext_token_end = is_ext && after_dot ? out.size() : npos;
      i += t.length;
      continue;
    }
    out += expression[i++];
    ext_token_end = npos;
  }

  auto is_sep = [](char ch) { return ch == '/' || ch == '\\'; };
  while (!out.empty() && is_sep(out.back())) out.pop_back();
  const bool ext_placed = ext_token_end != npos && out.size() == ext_token_end;
  size_t lead = 0;
  while (lead < out.size() && is_sep(out[lead])) ++lead;
  out.erase(0, lead);

  const std::string vlp = "VLP_" + std::to_string(in.sequence_num);
  if (out.empty()) out = vlp;
  if (!in.extension.empty() && !ext_placed) out += safe_value(in.extension);

  for (char& ch : out) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u == ' ' || u == ':' || is_control(u)) ch = '_';
  }

  // Components: '\' separates like '/', no empty or dot-only component, and
  // the last one has a stem.
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i <= out.size(); ++i) {
    if (i == out.size() || is_sep(out[i])) {
      if (cur == ".")
        cur = "_";
      else if (cur == "..")
        cur = "__";
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += out[i];
    }
  }
  if (parts.empty()) parts.push_back(vlp);
  std::string& last = parts.back();
  if (last.rfind('.') == 0) last = vlp + last;

  std::string result;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) result += '/';
    result += parts[i];
  }
  return result;
}

// ---- [SECTION] Numbered names -----------------------------------------------------------------

// The name's stem ends at its extension.
size_t stem_end(const std::string& name) { return name_ext_offset(name.data(), name.size()); }

// The path without the numbering suffix a unique save adds to its last
// component ("VLP_7_2.jpg" gives "VLP_7.jpg"); "" when it has none.
std::string unnumbered(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t end = start + stem_end(path.substr(start));
  size_t digits = end;
  while (digits > start && path[digits - 1] >= '0' && path[digits - 1] <= '9') --digits;
  if (digits == end || digits < start + 2 || path[digits - 1] != '_') return std::string();
  return path.substr(0, digits - 1) + path.substr(end);
}

}  // namespace

// ---- [SECTION] Entry points ---------------------------------------------------------------------

void compute_photo_filename(string_t& out, const datetime_t& when, const string_t& expression,
                            const string_t& application_name, const string_t& session_name, const string_t& unique_tag,
                            const string_t& barcode, const string_t& camera_name, const string_t& serial_number,
                            const string_t& group, const string_t& original_name, const string_t& extension,
                            uint32_t session_num, uint32_t sequence_num, uint32_t batch_num, const vcard_t& vcard) {
  inputs_t in{when,
              string_bytes(application_name),
              string_bytes(session_name),
              string_bytes(unique_tag),
              string_bytes(barcode),
              string_bytes(camera_name),
              string_bytes(serial_number),
              string_bytes(group),
              string_bytes(original_name),
              string_bytes(extension),
              session_num,
              sequence_num,
              batch_num,
              vcard};
  std::string result = compute(string_bytes(expression), in);
  string_set(out, result.data(), result.size());
  // Bytes that are not UTF-8 would be dropped by later conversions.
  pathsafe_clean_text(out);
}

bool photo_filename_unnumbered(const string_t& path, string_t& out) {
  const std::string plain = unnumbered(string_bytes(path));
  if (plain.empty()) return false;
  string_set(out, plain.data(), plain.size());
  return true;
}

void compute_photo_filename(string_t& out, const string_t& expression, const string_t& application_name,
                            const string_t& session_name, const string_t& unique_tag, const string_t& barcode,
                            const string_t& camera_name, const string_t& serial_number, const string_t& group,
                            const string_t& original_name, const string_t& extension, uint32_t session_num,
                            uint32_t sequence_num, uint32_t batch_num, const vcard_t& vcard) {
  datetime_t now;
  datetime_init(now);
  datetime_set_now(now);
  compute_photo_filename(out, now, expression, application_name, session_name, unique_tag, barcode, camera_name,
                         serial_number, group, original_name, extension, session_num, sequence_num, batch_num, vcard);
  datetime_term(now);
}

}  // namespace tl
