// vCard reader.
#include "tl/core/vcard.h"

#include <string>

#include "contexthooks.h"
#include "tl/core/debug.h"

namespace tl {

namespace {

// Removes every fold (a line end followed by one space or tab) wherever it stands.
std::string unfold(const char* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    size_t eol = 0;
    if (p[i] == '\n')
      eol = 1;
    else if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
      eol = 2;
    // The line end and one blank go, further blanks stay: "AB", LF, two spaces, "C" becomes "AB
    // C". Doing this on the whole text lets a fold stand inside a name or a value without parse
    // knowing.
    if (eol && i + eol < n && (p[i + eol] == ' ' || p[i + eol] == '\t')) {
      i += eol + 1;
      continue;
    }
    out += p[i++];
  }
  return out;
}

// Length of the line end at pos (1 for LF, 2 for CR LF), 0 when there is none.
size_t line_end(const std::string& t, size_t pos) {
  if (pos < t.size() && t[pos] == '\n') return 1;
  if (pos + 1 < t.size() && t[pos] == '\r' && t[pos + 1] == '\n') return 2;
  return 0;
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool parse(vcard_t& card, const std::string& t) {
  static const char begin[] = "BEGIN:VCARD";
  static const char end[] = "END:VCARD";
  if (t.compare(0, sizeof begin - 1, begin) != 0) return false;
  size_t pos = sizeof begin - 1;
  size_t eol = line_end(t, pos);
  if (!eol) return false;
  pos += eol;
  for (;;) {
    size_t name_end = pos;
    while (name_end < t.size() && is_name_char(t[name_end])) ++name_end;
    std::string name = t.substr(pos, name_end - pos);
    // At the end of the text the name is empty and the comparison fails, so a card without
    // END:VCARD is refused. Whatever follows END:VCARD is not looked at.
    if (name.empty() || name == "END") return t.compare(pos, sizeof end - 1, end) == 0;
    // Searching on from the name skips parameters: TEL;TYPE=cell:123 is stored as TEL with 123.
    size_t colon = t.find(':', name_end);
    if (colon == std::string::npos) return false;
    size_t value_start = colon + 1;
    size_t value_end = value_start;
    while (value_end < t.size() && !line_end(t, value_end)) ++value_end;
    eol = line_end(t, value_end);
    if (!eol) return false;
    // A property with an empty value is left out of both arrays, which have to stay index-aligned
    // for vcard_value.
    if (value_end > value_start) {
      std::string value = t.substr(value_start, value_end - value_start);
      stringarray_append(card.names, name.c_str());
      stringarray_append(card.values, value.c_str());
    }
    pos = value_end + eol;
  }
}

}  // namespace

void vcard_init(vcard_t& card) {
  stringarray_init(card.names);
  stringarray_init(card.values);
}

void vcard_term(vcard_t& card) {
  stringarray_term(card.names);
  stringarray_term(card.values);
}

void vcard_set(vcard_t& card, const vcard_t& other) {
  if (&card == &other) return;
  stringarray_set(card.names, other.names);
  stringarray_set(card.values, other.values);
}

// A card holding just BEGIN and END loads successfully yet is not valid, since it has no names.
bool vcard_is_valid(const vcard_t& card) { return stringarray_not_empty(card.names); }

bool vcard_load(vcard_t& card, const string_t& text) {
  stringarray_clear(card.names);
  stringarray_clear(card.values);
  std::string t = unfold(string_cstr(text), string_length(text));
  // parse appends as it goes, so a failure midway leaves entries behind; clearing them means a
  // refused text yields an empty card.
  if (!parse(card, t)) {
    stringarray_clear(card.names);
    stringarray_clear(card.values);
    return false;
  }
  TL_ASSERT_MSG(stringarray_size(card.names) == stringarray_size(card.values),
                "stringarray_size(obj.names) == stringarray_size(obj.values)");
  return true;
}

// Ignores case and returns the first match, so later entries of a repeated name stay hidden here.
const string_t& vcard_value(const vcard_t& card, const string_t& name) {
  for (size_t i = 0; i < stringarray_size(card.names); ++i)
    if (string_insensitive_eq(stringarray_get(card.names, i), name)) return stringarray_get(card.values, i);
  return get_empty_str();
}

}  // namespace tl
