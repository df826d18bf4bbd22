// PTP code tables and their lookups.
#include "tl/mtp/mtpcodes.h"

#include <algorithm>
#include <cstring>

namespace tl {

// Expands the code lists into tables and translates between numeric codes and names. A lookup by
// code goes through mtpcodetable_find, which binary searches the standard group and then the
// protocol's own, and both the text and the validity functions rest on it. A lookup by name takes
// no protocol: it walks the whole table without regard to ASCII case and ends in the table's own
// unknown code when nothing matches.
TL_ENUM_DEFINE(mtpprotocol, MTPPROTOCOL, TL_MTPPROTOCOL_LIST, Plain)

TL_MTPCODES_DEFINE_STANDARD(mtpdatatype, MTPDATATYPE, TL_MTPDATATYPE_LIST)
TL_MTPCODES_DEFINE_STANDARD(mtpdatasetform, MTPDATASETFORM, TL_MTPDATASETFORM_LIST)
TL_MTPCODES_DEFINE(mtpcommand, MTPCOMMAND, TL_MTPCOMMAND_LIST)
TL_MTPCODES_DEFINE(mtpresponse, MTPRESPONSE, TL_MTPRESPONSE_LIST)
TL_MTPCODES_DEFINE(mtpevent, MTPEVENT, TL_MTPEVENT_LIST)
TL_MTPCODES_DEFINE(mtpformat, MTPFORMAT, TL_MTPFORMAT_LIST)

namespace {

const string_t k_unknown = TL_STATIC_STRING("Unknown");

// Group g owns the rows from groups[g] up to but not including groups[g + 1], so offsets 40 and 75
// give rows 40 to 74. Codes must rise within a group or the binary search misses rows.
const mtpcoderow_t* find_in_group(const mtpcodetable_t& table, int group, int code) {
  const mtpcoderow_t* begin = table.rows + table.groups[group];
  const mtpcoderow_t* end = table.rows + table.groups[group + 1];
  const mtpcoderow_t* row = std::lower_bound(begin, end, code, [](const mtpcoderow_t& r, int c) { return r.code < c; });
  // For a missing code the search stops at the next larger code or at the end, so both are tested.
  return row != end && row->code == code ? row : nullptr;
}

// Names match whole texts only, so a counted text with a NUL inside never
// matches the name in front of the NUL.
int from_bytes(const mtpcodetable_t& table, const char* text, size_t n) {
  if (!text || n == 0) return table.unknown;
  // When several rows share a name, the first one in table order gives the code, whatever its
  // group.
  for (size_t i = 0; i < table.count; ++i) {
    const string_t& name = *table.rows[i].name;
    if (string_length(name) != n) continue;
    const uint8_t* a = reinterpret_cast<const uint8_t*>(string_cstr(name));
    const uint8_t* b = reinterpret_cast<const uint8_t*>(text);
    size_t k = 0;
    while (k < n && ascii_to_lower(a[k]) == ascii_to_lower(b[k])) ++k;
    if (k == n) return table.rows[i].code;
  }
  return table.unknown;
}

}  // namespace

const mtpcoderow_t* mtpcodetable_find(const mtpcodetable_t& table, mtpprotocol_t protocol, int code) {
  // A standard row wins under every protocol, which also shadows a vendor row
  // of the same code.
  if (const mtpcoderow_t* row = find_in_group(table, MTPPROTOCOL_Standard, code)) return row;
  if (protocol > MTPPROTOCOL_Standard && protocol < MTPPROTOCOL_Unknown) return find_in_group(table, protocol, code);
  return nullptr;
}

const string_t& mtpcodetable_to_str(const mtpcodetable_t& table, mtpprotocol_t protocol, int code) {
  const mtpcoderow_t* row = mtpcodetable_find(table, protocol, code);
  return row ? *row->name : k_unknown;
}

int mtpcodetable_from_str(const mtpcodetable_t& table, const string_t& text) {
  return from_bytes(table, string_cstr(text), string_length(text));
}

int mtpcodetable_from_cstr(const mtpcodetable_t& table, const char* text) {
  // strlen must not be given a null pointer; length 0 leads to the unknown code.
  return from_bytes(table, text, text ? std::strlen(text) : 0);
}

bool mtpcodetable_is_valid(const mtpcodetable_t& table, mtpprotocol_t protocol, int code) {
  return mtpcodetable_find(table, protocol, code) != nullptr;
}

}  // namespace tl
