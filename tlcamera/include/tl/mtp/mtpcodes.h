// PTP code tables: protocols, data types, property forms, and the operation,
// response, event and object format codes of the standard and of the vendor
// extensions the program speaks.
//
// PTP codes are sparse 16-bit values and vendor codes overlap between makers
// (0x9201 is one operation to a Nikon and another to a Sony), so these tables
// do not use the plain 0..N shape of tl/core/enum.h. Each table comes from one
// X-macro list of rows X(P, protocol, name, code) that gives the enumerators
// (MTPCOMMAND_GetDeviceInfo, MTPCOMMAND_Canon_GetEvent, ...), the row table and
// the name functions, so names and codes cannot drift:
//   lower_to_str(protocol, code)   standard row first, then the protocol's own
//                                  row, else "Unknown"; a constant text, never
//                                  allocated
//   lower_from_str(protocol, text) the code of the first row whose name equals
//                                  the text ignoring ASCII case, over every row
//                                  whatever the protocol; P_Unknown when none
//   lower_is_valid(protocol, code) to-text gives a name other than "Unknown"
// P_Unknown is the table's no-match value, not a row (0 for the code tables).
// Rows are grouped by protocol in mtpprotocol_t order and sorted by code inside
// a group, which the definition checks at compile time; to-text is two binary
// searches. Vendor row names carry their protocol's name and "_" as a prefix.
// Data types and property forms are tables of standard rows only, so their
// functions take no protocol.
//
// [SECTION] Protocols
// [SECTION] Code tables
// [SECTION] Declaring and defining tables
// [SECTION] Data types and property forms
// [SECTION] Operations
// [SECTION] Responses
// [SECTION] Events
// [SECTION] Object formats
#pragma once

#include <cstddef>
#include <cstdint>

#include "tl/core/enum.h"
#include "tl/core/string.h"

namespace tl {

// ---- [SECTION] Protocols ------------------------------------------------------------------------

// The dialect a camera speaks, chosen when the camera is identified.
// clang-format off
#define TL_MTPPROTOCOL_LIST(X, P)                                                           \
  X(P, Standard, 0) X(P, Canon, 1) X(P, Fujifilm, 2) X(P, Nikon, 3) X(P, SonyAlpha, 4) X(P, SonyUMC, 5) \
  X(P, Unknown, 6)
// clang-format on
TL_ENUM_DECLARE(mtpprotocol, MTPPROTOCOL, TL_MTPPROTOCOL_LIST)

// ---- [SECTION] Code tables ----------------------------------------------------------------------

// One row of a code table; `protocol` is Standard for standard rows.
struct mtpcoderow_t {
  // Held as int so that 0xFFFF, the code of MTPDATATYPE_STR, stays the positive number 65535 and
  // sorts last; a signed 16-bit field would turn it into -1 and upset the ascending order. The
  // compile-time check keeps row codes in 0 to 0xFFFF. A code alone does not identify a row:
  // 0x9201 occurs once under Nikon and once under SonyAlpha, so the key is the pair of protocol
  // and code.
  int code;
  // In a checked table this lies between Standard and SonyUMC and does not decrease from one row
  // to the next. Unknown describes a camera, not a row, and the check refuses it here.
  mtpprotocol_t protocol;
  // Points at the element with the same index in the static names array that
  // TL_MTPCODES_TABLE_DEFINE_ makes. The row does not own the text. Because the string has static
  // storage, to-text can return a reference to it that stays valid while the program runs.
  const string_t* name;
};

// The type-neutral view of one table. Codes are plain int here, so one set of lookup functions
// serves each enum, and the generated wrappers cast on the way in and out. It holds only pointers
// into static arrays and owns nothing, so copying it is cheap and there is nothing to free. A new
// code set needs a list, a declare line and a define line, but no new lookup code.
struct mtpcodetable_t {
  // Made by stringizing the macro's lower argument and joining "_t" to it, so it follows the
  // enum's name when that is renamed.
  const char* type_name;  // "mtpcommand_t"
  // The first of count rows in list order, which is also the order of the binary searches.
  // Anything that reorders the rows must also rebuild groups, as those are indexes into this
  // array.
  const mtpcoderow_t* rows;
  // Taken from the size of the codes array. It equals groups[MTPPROTOCOL_Unknown], because each
  // row's protocol lies below Unknown.
  size_t count;
  // groups[p] is the number of rows whose protocol is below p, built by adding one to each later
  // slot for every row. The response list has 43 Standard rows, 1 Canon, none for Fujifilm and 19
  // Nikon, which gives 0, 43, 44, 44, 63, 63, 63, 63. Nikon is thus [44, 63) and Fujifilm the
  // empty [44, 44). There are MTPPROTOCOL_Unknown + 2 = 8 entries, so p = Unknown can still read
  // groups[p + 1] and finds an empty range.
  const uint32_t* groups;  // rows of protocol p are [groups[p], groups[p + 1]), p up to Unknown
  // Must differ from every row's code, or a failed lookup would look like a found one. That is why
  // the property forms use 255: their None row already has code 0. The other tables declared here
  // use 0, so do not test a form against 0 to see whether a name was found.
  int unknown;             // what from-text gives for a name no row has
};

// The row that names the code for a camera of that protocol, or null.
const mtpcoderow_t* mtpcodetable_find(const mtpcodetable_t& table, mtpprotocol_t protocol, int code);
// The protocol matters only for codes without a standard row. Under the standard-first order,
// 0xB982 for a SonyAlpha camera gives "MP4Container", although SonyAlpha_MP4 has the same code.
// Text made from a vendor enumerator can therefore come back without the vendor prefix, so do not
// use the text to find out which maker a code belongs to.
const string_t& mtpcodetable_to_str(const mtpcodetable_t& table, mtpprotocol_t protocol, int code);
// Needs no protocol because vendor names carry their maker's prefix: "Canon_GetEvent" gives 0x9116
// and "Nikon_GetEvent" gives 0x90C7. "Unknown" is not a row name, so it gives table.unknown. A
// code without a name therefore does not survive a trip through text: it becomes "Unknown" and
// then the no-match value, and a caller that must keep the number has to store it separately.
int mtpcodetable_from_str(const mtpcodetable_t& table, const string_t& text);
// The char pointer counterpart of the function above. Each generated pair of from_str overloads
// forwards to one of the two, so both must match names by the same rule and return the same
// no-match value, or a literal and a string_t with equal text would give different codes.
int mtpcodetable_from_cstr(const mtpcodetable_t& table, const char* text);
// The answer depends on the protocol: 0x9201 is valid for Nikon and SonyAlpha but not for Canon,
// which has no row for it. With protocol Unknown only standard rows can match. It tells whether
// the table has a name for the code, not whether the connected camera supports it.
bool mtpcodetable_is_valid(const mtpcodetable_t& table, mtpprotocol_t protocol, int code);

namespace detail {
// Uses only the name and drops the prefix and the value. The trailing comma turns the expanded
// list into array elements.
#define TL_MTPPROTOCOL_TEXT_(P, name, value) #name,
// Indexing this with an mtpprotocol_t works only because the protocol list is written in value
// order from 0 without gaps; moving or skipping an entry there would pair a protocol with another
// one's prefix. The prefix argument is a dummy underscore, as the text macro ignores it. Being
// inline, the array is one object however many sources include this header.
inline constexpr const char* mtpprotocol_texts[] = {TL_MTPPROTOCOL_LIST(TL_MTPPROTOCOL_TEXT_, _)};

// Tells whether name is the vendor text followed by an underscore, with case respected. Requiring
// the underscore keeps a name that merely begins with the same letters from counting as prefixed.
// It is constexpr because the table check calls it inside a static_assert, where ordinary string
// functions may not be usable.
constexpr bool mtpcode_has_prefix(const char* name, const char* vendor) {
  // Declared outside the loop because the return statement needs the vendor text's length
  // afterwards.
  size_t i = 0;
  // A name shorter than the vendor text cannot be overrun: its terminating NUL differs from the
  // vendor's letter at that place, so the function returns false there. "SonyUMC_MPO" against
  // "SonyAlpha" agrees for the four letters of "Sony" and fails at index 4, where 'U' meets 'A'.
  for (; vendor[i]; ++i)
    if (name[i] != vendor[i]) return false;
  // Here the first i characters are equal, so name[i] is at worst the terminator and may be read.
  // For "Canon_CR2" and "Canon" i is 5 and name[5] is the underscore.
  return name[i] == '_';
}

// The layout the lookups rely on: rows grouped by protocol (Standard to
// SonyUMC, in order), codes 16-bit, ascending and unique within a group and
// never the no-match value; vendor names prefixed, standard names not.
constexpr bool mtpcode_rows_ok(const int* codes, const mtpprotocol_t* protocols, const char* const* names, size_t count,
                               int unknown) {
  // The three arrays are expanded from one list, so index i means the same row in each and count,
  // taken from codes, fits them all. The first row that breaks a rule ends the check with false.
  for (size_t i = 0; i < count; ++i) {
    const mtpprotocol_t p = protocols[i];
    // Unknown is a real enumerator, so a row filed under it would otherwise compile. It would also
    // be counted into groups[Unknown + 1] and make the range for cameras of unknown protocol
    // non-empty, so such cameras would get names meant for nobody.
    if (p < MTPPROTOCOL_Standard || p >= MTPPROTOCOL_Unknown) return false;
    // The upper bound is inclusive, as MTPDATATYPE_STR is 0xFFFF. Refusing the no-match value
    // keeps from-text unambiguous: if the property forms were declared with 0 instead of 255,
    // their None row would stop the build here.
    if (codes[i] < 0 || codes[i] > 0xFFFF || codes[i] == unknown) return false;
    // The test i > 0 comes first so that i - 1 does not wrap around on the first row. Protocols
    // may not go back, because groups stores only counts and relies on each group being
    // contiguous. Within a group, equal codes fail as well as falling ones, since a binary search
    // could return either duplicate. Codes may drop where a new group starts: the responses go
    // from Standard 0xA80A to Canon 0xA102.
    if (i > 0 && (p < protocols[i - 1] || (p == protocols[i - 1] && codes[i] <= codes[i - 1]))) return false;
    // Each vendor prefix must be present exactly when the row belongs to that vendor. For a Canon
    // row named "Canon_CR2", v = Canon gives true on both sides and the other vendors give false
    // on both. A Standard row equals no v, so any vendor prefix on it fails. The loop starts at
    // Canon because standard names carry no prefix of their own. From-text ignores the protocol
    // and depends on this rule to keep the makers' names apart.
    for (int v = MTPPROTOCOL_Canon; v < MTPPROTOCOL_Unknown; ++v)
      if (mtpcode_has_prefix(names[i], mtpprotocol_texts[v]) != (v == p)) return false;
  }
  // Reached only when every row has passed. The result feeds a static_assert, so a badly placed
  // row stops the build of the source that defines the table; the message names the table but not
  // the row, so look first at the row added last.
  return true;
}
}  // namespace detail

// ---- [SECTION] Declaring and defining tables ----------------------------------------------------

#define TL_MTPCODE_VALUE_(P, protocol, name, code) P##_##name = code,
// Turns each row into +1, so the names array bound [0 LIST(...)] becomes a sum. The property form
// list with its eight rows gives 0+1+1+1+1+1+1+1+1 = 8.
#define TL_MTPCODE_COUNT_(P, protocol, name, code) +1
// The name is stringized here, at the first macro that receives it, so the text is the row's own
// spelling even if some header defines a macro of that name. The enumerator is pasted from the
// same unexpanded token, which keeps the two alike.
#define TL_MTPCODE_NAME_(P, protocol, name, code) TL_STATIC_STRING(#name),
// A second copy of the names as plain character pointers. The string_t array is const but not
// constexpr, so the compile-time check can take the addresses of its elements but cannot read
// their contents. A row name is only pasted or stringized, so it need not be an identifier by
// itself: 3GPContainer works and becomes MTPFORMAT_3GPContainer.
#define TL_MTPCODE_TEXT_(P, protocol, name, code) #name,
// Gives the number written in the row rather than the enumerator, so the array is plain int and
// its size also supplies the row count.
#define TL_MTPCODE_CODE_(P, protocol, name, code) code,
// Pastes the row's second column onto the enumerator prefix, so Canon becomes
// ::tl::MTPPROTOCOL_Canon and a misspelt protocol fails to compile.
#define TL_MTPCODE_PROTOCOL_(P, protocol, name, code) ::tl::MTPPROTOCOL_##protocol,

// The fixed int base lets any 16-bit code from a device be cast to the enum, whether or not an
// enumerator has that value. Enumerators may share a value: MTPCOMMAND_Nikon_StartLiveView and
// MTPCOMMAND_SonyAlpha_SetPCMode are both 0x9201, so they compare equal and cannot both be case
// labels of one switch. The extern line gives the const table external linkage, so the defining
// source must see this declaration before its definition.
#define TL_MTPCODES_DECLARE_ENUM_(lower, P, LIST, UNKNOWN) \
  enum lower##_t : int{LIST(TL_MTPCODE_VALUE_, P) P##_Unknown = UNKNOWN}; \
  extern const ::tl::mtpcodetable_t lower##_table;

// A table whose names depend on the camera's protocol.
#define TL_MTPCODES_DECLARE(lower, P, LIST, UNKNOWN) \
  TL_MTPCODES_DECLARE_ENUM_(lower, P, LIST, UNKNOWN) \
  const ::tl::string_t& lower##_to_str(::tl::mtpprotocol_t protocol, lower##_t code); \
  lower##_t lower##_from_str(::tl::mtpprotocol_t protocol, const ::tl::string_t& text); \
  lower##_t lower##_from_str(::tl::mtpprotocol_t protocol, const char* text); \
  bool lower##_is_valid(::tl::mtpprotocol_t protocol, lower##_t code);

// A table of standard rows only.
#define TL_MTPCODES_DECLARE_STANDARD(lower, P, LIST, UNKNOWN) \
  TL_MTPCODES_DECLARE_ENUM_(lower, P, LIST, UNKNOWN) \
  const ::tl::string_t& lower##_to_str(lower##_t code); \
  lower##_t lower##_from_str(const ::tl::string_t& text); \
  lower##_t lower##_from_str(const char* text); \
  bool lower##_is_valid(lower##_t code);

// Definitions go in one .cpp inside namespace tl; everything is
// constant-initialised, so the tables work from any static initialiser.
#define TL_MTPCODES_TABLE_DEFINE_(lower, P, LIST) \
  namespace { \
  const ::tl::string_t lower##_names_[0 LIST(TL_MTPCODE_COUNT_, P)] = {LIST(TL_MTPCODE_NAME_, P)}; \
  struct lower##_rows_t_ { \
    static constexpr int codes[] = {LIST(TL_MTPCODE_CODE_, P)}; \
    static constexpr ::tl::mtpprotocol_t protocols[] = {LIST(TL_MTPCODE_PROTOCOL_, P)}; \
    static constexpr const char* texts[] = {LIST(TL_MTPCODE_TEXT_, P)}; \
    static constexpr size_t count = sizeof(codes) / sizeof(codes[0]); \
    ::tl::mtpcoderow_t r[count]; \
    uint32_t groups[::tl::MTPPROTOCOL_Unknown + 2]; \
    constexpr lower##_rows_t_() : r{}, groups{} { \
      for (size_t i = 0; i < count; ++i) { \
        r[i] = {codes[i], protocols[i], &lower##_names_[i]}; \
        for (int p = protocols[i] + 1; p <= ::tl::MTPPROTOCOL_Unknown + 1; ++p) ++groups[p]; \
      } \
    } \
  }; \
  static_assert(::tl::detail::mtpcode_rows_ok(lower##_rows_t_::codes, lower##_rows_t_::protocols, \
                                              lower##_rows_t_::texts, lower##_rows_t_::count, P##_Unknown), \
                #lower ": rows must be grouped by protocol, sorted by code and prefixed"); \
  constexpr lower##_rows_t_ lower##_rows_{}; \
  } \
  const ::tl::mtpcodetable_t lower##_table = {#lower "_t", lower##_rows_.r, lower##_rows_t_::count, \
                                              lower##_rows_.groups, P##_Unknown};

// Use it once in the whole program for each table, after the matching TL_MTPCODES_DECLARE with the
// same names, since the enum, its P_Unknown value and the table's linkage come from there. The
// rows and names stay in an unnamed namespace, and only the table and these wrappers are visible
// outside. Both from_str forms leave their protocol parameter unnamed because it does not affect
// the result. The casts back to the enum hold because the lookup returns either a row's code or
// P_Unknown.
#define TL_MTPCODES_DEFINE(lower, P, LIST) \
  TL_MTPCODES_TABLE_DEFINE_(lower, P, LIST) \
  const ::tl::string_t& lower##_to_str(::tl::mtpprotocol_t protocol, lower##_t code) { \
    return ::tl::mtpcodetable_to_str(lower##_table, protocol, code); \
  } \
  lower##_t lower##_from_str(::tl::mtpprotocol_t, const ::tl::string_t& text) { \
    return static_cast<lower##_t>(::tl::mtpcodetable_from_str(lower##_table, text)); \
  } \
  lower##_t lower##_from_str(::tl::mtpprotocol_t, const char* text) { \
    return static_cast<lower##_t>(::tl::mtpcodetable_from_cstr(lower##_table, text)); \
  } \
  bool lower##_is_valid(::tl::mtpprotocol_t protocol, lower##_t code) { \
    return ::tl::mtpcodetable_is_valid(lower##_table, protocol, code); \
  }

// The counterpart for TL_MTPCODES_DECLARE_STANDARD, with the protocol fixed to Standard in to_str
// and is_valid. The list must hold Standard rows only, and the layout check does not enforce that:
// a correctly prefixed vendor row would compile and be found by from_str, yet to_str would give
// "Unknown" for its code and is_valid would refuse it. A list that gains vendor rows has to move
// to the protocol-aware pair of macros, which changes the signatures its callers use.
#define TL_MTPCODES_DEFINE_STANDARD(lower, P, LIST) \
  TL_MTPCODES_TABLE_DEFINE_(lower, P, LIST) \
  const ::tl::string_t& lower##_to_str(lower##_t code) { \
    return ::tl::mtpcodetable_to_str(lower##_table, ::tl::MTPPROTOCOL_Standard, code); \
  } \
  lower##_t lower##_from_str(const ::tl::string_t& text) { \
    return static_cast<lower##_t>(::tl::mtpcodetable_from_str(lower##_table, text)); \
  } \
  lower##_t lower##_from_str(const char* text) { \
    return static_cast<lower##_t>(::tl::mtpcodetable_from_cstr(lower##_table, text)); \
  } \
  bool lower##_is_valid(lower##_t code) { \
    return ::tl::mtpcodetable_is_valid(lower##_table, ::tl::MTPPROTOCOL_Standard, code); \
  }

// ---- [SECTION] Data types and property forms ----------------------------------------------------

// clang-format off
#define TL_MTPDATATYPE_LIST(X, P)                                                                      \
  X(P, Standard, INT8, 0x0001) X(P, Standard, UINT8, 0x0002) X(P, Standard, INT16, 0x0003)             \
  X(P, Standard, UINT16, 0x0004) X(P, Standard, INT32, 0x0005) X(P, Standard, UINT32, 0x0006)          \
  X(P, Standard, INT64, 0x0007) X(P, Standard, UINT64, 0x0008) X(P, Standard, INT128, 0x0009)          \
  X(P, Standard, UINT128, 0x000A) X(P, Standard, AINT8, 0x4001) X(P, Standard, AUINT8, 0x4002)         \
  X(P, Standard, AINT16, 0x4003) X(P, Standard, AUINT16, 0x4004) X(P, Standard, AINT32, 0x4005)        \
  X(P, Standard, AUINT32, 0x4006) X(P, Standard, AINT64, 0x4007) X(P, Standard, AUINT64, 0x4008)       \
  X(P, Standard, AINT128, 0x4009) X(P, Standard, AUINT128, 0x400A) X(P, Standard, ASTR, 0x4FFF)        \
  X(P, Standard, STR, 0xFFFF)
// clang-format on
// 0 (MTPDATATYPE_Unknown) is the undefined type.
TL_MTPCODES_DECLARE_STANDARD(mtpdatatype, MTPDATATYPE, TL_MTPDATATYPE_LIST, 0)

// The form flag of a property description; only None, Range and Enumeration are read.
// clang-format off
#define TL_MTPDATASETFORM_LIST(X, P)                                                                   \
  X(P, Standard, None, 0) X(P, Standard, Range, 1) X(P, Standard, Enumeration, 2)                       \
  X(P, Standard, DateTime, 3) X(P, Standard, FixedLengthArray, 4) X(P, Standard, RegularExpression, 5) \
  X(P, Standard, ByteArray, 6) X(P, Standard, LongString, 7)
// clang-format on
TL_MTPCODES_DECLARE_STANDARD(mtpdatasetform, MTPDATASETFORM, TL_MTPDATASETFORM_LIST, 255)

// ---- [SECTION] Operations -----------------------------------------------------------------------

// Operations (commands); 0x9201 to 0x9209 are Nikon and SonyAlpha operations.
// clang-format off
#define TL_MTPCOMMAND_LIST(X, P) \
  X(P, Standard, GetDeviceInfo, 0x1001) \
  X(P, Standard, OpenSession, 0x1002) \
  X(P, Standard, CloseSession, 0x1003) \
  X(P, Standard, GetStorageIDs, 0x1004) \
  X(P, Standard, GetStorageInfo, 0x1005) \
  X(P, Standard, GetNumObjects, 0x1006) \
  X(P, Standard, GetObjectHandles, 0x1007) \
  X(P, Standard, GetObjectInfo, 0x1008) \
  X(P, Standard, GetObject, 0x1009) \
  X(P, Standard, GetThumb, 0x100A) \
  X(P, Standard, DeleteObject, 0x100B) \
  X(P, Standard, SendObjectInfo, 0x100C) \
  X(P, Standard, SendObject, 0x100D) \
  X(P, Standard, InitiateCapture, 0x100E) \
  X(P, Standard, FormatStore, 0x100F) \
  X(P, Standard, ResetDevice, 0x1010) \
  X(P, Standard, SelfTest, 0x1011) \
  X(P, Standard, SetObjectProtection, 0x1012) \
  X(P, Standard, PowerDown, 0x1013) \
  X(P, Standard, GetDevicePropDesc, 0x1014) \
  X(P, Standard, GetDevicePropValue, 0x1015) \
  X(P, Standard, SetDevicePropValue, 0x1016) \
  X(P, Standard, ResetDevicePropValue, 0x1017) \
  X(P, Standard, TerminateOpenCapture, 0x1018) \
  X(P, Standard, MoveObject, 0x1019) \
  X(P, Standard, CopyObject, 0x101A) \
  X(P, Standard, GetPartialObject, 0x101B) \
  X(P, Standard, InitiateOpenCapture, 0x101C) \
  X(P, Standard, GetPartialObject64, 0x95C1) \
  X(P, Standard, GetObjectPropsSupported, 0x9801) \
  X(P, Standard, GetObjectPropDesc, 0x9802) \
  X(P, Standard, GetObjectPropValue, 0x9803) \
  X(P, Standard, SetObjectPropValue, 0x9804) \
  X(P, Standard, GetObjectPropList, 0x9805) \
  X(P, Standard, GetObjectReferences, 0x9810) \
  X(P, Standard, SetObjectReferences, 0x9811) \
  X(P, Standard, Skip, 0x9820) \
  X(P, Canon, Canon_GetMACAddress, 0x9033) \
  X(P, Canon, Canon_unknown0, 0x9052) \
  X(P, Canon, Canon_unknown1, 0x9053) \
  X(P, Canon, Canon_unknown2, 0x9057) \
  X(P, Canon, Canon_unknown3, 0x9058) \
  X(P, Canon, Canon_unknown4, 0x9059) \
  X(P, Canon, Canon_unknown5, 0x905A) \
  X(P, Canon, Canon_unknown6, 0x905F) \
  X(P, Canon, Canon_GetWebServiceSpec, 0x9068) \
  X(P, Canon, Canon_GetWebServiceData, 0x9069) \
  X(P, Canon, Canon_SetWebServiceData, 0x906B) \
  X(P, Canon, Canon_GetRootCertificateSpec, 0x906C) \
  X(P, Canon, Canon_GetRootCertificateData, 0x906D) \
  X(P, Canon, Canon_SetRootCertificateData, 0x906F) \
  X(P, Canon, Canon_GetStorageIDs, 0x9101) \
  X(P, Canon, Canon_GetStorageInfo, 0x9102) \
  X(P, Canon, Canon_GetObjectInfo, 0x9103) \
  X(P, Canon, Canon_GetObject, 0x9104) \
  X(P, Canon, Canon_DeleteObject, 0x9105) \
  X(P, Canon, Canon_FormatStore, 0x9106) \
  X(P, Canon, Canon_GetPartialObject, 0x9107) \
  X(P, Canon, Canon_GetDeviceInfoEx, 0x9108) \
  X(P, Canon, Canon_GetObjectInfoEx, 0x9109) \
  X(P, Canon, Canon_GetThumbEx, 0x910A) \
  X(P, Canon, Canon_SendPartialObject, 0x910B) \
  X(P, Canon, Canon_SetObjectAttributes, 0x910C) \
  X(P, Canon, Canon_SetObjectTime, 0x910E) \
  X(P, Canon, Canon_RemoteRelease, 0x910F) \
  X(P, Canon, Canon_SetDevicePropValueEx, 0x9110) \
  X(P, Canon, Canon_GetRemoteMode, 0x9113) \
  X(P, Canon, Canon_SetRemoteMode, 0x9114) \
  X(P, Canon, Canon_SetEventMode, 0x9115) \
  X(P, Canon, Canon_GetEvent, 0x9116) \
  X(P, Canon, Canon_TransferComplete, 0x9117) \
  X(P, Canon, Canon_CancelTransfer, 0x9118) \
  X(P, Canon, Canon_PCHDDCapacity, 0x911A) \
  X(P, Canon, Canon_SetUILock, 0x911B) \
  X(P, Canon, Canon_ResetUILock, 0x911C) \
  X(P, Canon, Canon_KeepDeviceOn, 0x911D) \
  X(P, Canon, Canon_SetNullPacketMode, 0x911E) \
  X(P, Canon, Canon_UpdateFirmware, 0x911F) \
  X(P, Canon, Canon_TransferCompleteDT, 0x9120) \
  X(P, Canon, Canon_CancelTransferDT, 0x9121) \
  X(P, Canon, Canon_SetWftProfile, 0x9122) \
  X(P, Canon, Canon_GetWftProfile, 0x9123) \
  X(P, Canon, Canon_SetProfileToWft, 0x9124) \
  X(P, Canon, Canon_BulbStart, 0x9125) \
  X(P, Canon, Canon_BulbEnd, 0x9126) \
  X(P, Canon, Canon_RequestDevicePropValue, 0x9127) \
  X(P, Canon, Canon_RemoteReleaseOn, 0x9128) \
  X(P, Canon, Canon_RemoteReleaseOff, 0x9129) \
  X(P, Canon, Canon_ChangePhotoStudioMode, 0x912B) \
  X(P, Canon, Canon_GetPartialObjectEx, 0x912C) \
  X(P, Canon, Canon_unknown7, 0x912D) \
  X(P, Canon, Canon_unknown8, 0x912E) \
  X(P, Canon, Canon_unknown9, 0x912F) \
  X(P, Canon, Canon_ResetMirrorLockupState, 0x9130) \
  X(P, Canon, Canon_PopupBuiltinFlash, 0x9131) \
  X(P, Canon, Canon_EndGetPartialObjectEx, 0x9132) \
  X(P, Canon, Canon_MovieSelectSWOn, 0x9133) \
  X(P, Canon, Canon_MovieSelectSWOff, 0x9134) \
  X(P, Canon, Canon_GetCTGInfo, 0x9135) \
  X(P, Canon, Canon_GetLensAdjust, 0x9136) \
  X(P, Canon, Canon_SetLensAdjust, 0x9137) \
  X(P, Canon, Canon_GetMusicInfo, 0x9138) \
  X(P, Canon, Canon_CreateHandle, 0x9139) \
  X(P, Canon, Canon_SendPartialObjectEx, 0x913A) \
  X(P, Canon, Canon_EndSendPartialObjectEx, 0x913B) \
  X(P, Canon, Canon_SetCTGInfo, 0x913C) \
  X(P, Canon, Canon_SetRequestOLCInfoGroup, 0x913D) \
  X(P, Canon, Canon_SetRequestRollingPitchingLevel, 0x913E) \
  X(P, Canon, Canon_GetCameraSupport, 0x913F) \
  X(P, Canon, Canon_SetRating, 0x9140) \
  X(P, Canon, Canon_RequestInnerDevelopStart, 0x9141) \
  X(P, Canon, Canon_RequestInnerDevelopParamChange, 0x9142) \
  X(P, Canon, Canon_RequestInnerDevelopEnd, 0x9143) \
  X(P, Canon, Canon_GpsLoggingDataMode, 0x9144) \
  X(P, Canon, Canon_GetGpsLogCurrentHandle, 0x9145) \
  X(P, Canon, Canon_GetViewFinderData, 0x9153) \
  X(P, Canon, Canon_DoAf, 0x9154) \
  X(P, Canon, Canon_DriveLens, 0x9155) \
  X(P, Canon, Canon_ClickWB, 0x9157) \
  X(P, Canon, Canon_Zoom, 0x9158) \
  X(P, Canon, Canon_ZoomPosition, 0x9159) \
  X(P, Canon, Canon_SetLiveAfFrame, 0x915A) \
  X(P, Canon, Canon_TouchAfPosition, 0x915B) \
  X(P, Canon, Canon_SetLvPcFlavoreditMode, 0x915C) \
  X(P, Canon, Canon_SetLvPcFlavoreditParam, 0x915D) \
  X(P, Canon, Canon_AfCancel, 0x9160) \
  X(P, Canon, Canon_NotifyNetworkError, 0x91E8) \
  X(P, Canon, Canon_AdapterTransferProgress, 0x91E9) \
  X(P, Canon, Canon_TransferComplete2, 0x91F0) \
  X(P, Canon, Canon_CancelTransfer2, 0x91F1) \
  X(P, Canon, Canon_FAPIMessageTx, 0x91FE) \
  X(P, Canon, Canon_FAPIMessageRx, 0x91FF) \
  X(P, Nikon, Nikon_InitiateCaptureRecInSdram, 0x90C0) \
  X(P, Nikon, Nikon_AfDrive, 0x90C1) \
  X(P, Nikon, Nikon_ChangeCameraMode, 0x90C2) \
  X(P, Nikon, Nikon_DeleteImagesInSdram, 0x90C3) \
  X(P, Nikon, Nikon_GetLargeThumb, 0x90C4) \
  X(P, Nikon, Nikon_GetLUT, 0x90C5) \
  X(P, Nikon, Nikon_SetLUT, 0x90C6) \
  X(P, Nikon, Nikon_GetEvent, 0x90C7) \
  X(P, Nikon, Nikon_DeviceReady, 0x90C8) \
  X(P, Nikon, Nikon_SetPreWbData, 0x90C9) \
  X(P, Nikon, Nikon_GetVendorPropCodes, 0x90CA) \
  X(P, Nikon, Nikon_AfAndCaptureRecInSdram, 0x90CB) \
  X(P, Nikon, Nikon_GetPicCtrlData, 0x90CC) \
  X(P, Nikon, Nikon_SetPicCtrlData, 0x90CD) \
  X(P, Nikon, Nikon_DeleteCustomPicCtrl, 0x90CE) \
  X(P, Nikon, Nikon_GetPicCtrlCapability, 0x90CF) \
  X(P, Nikon, Nikon_GetPreviewImage, 0x9200) \
  X(P, Nikon, Nikon_StartLiveView, 0x9201) \
  X(P, Nikon, Nikon_EndLiveView, 0x9202) \
  X(P, Nikon, Nikon_GetLiveViewImage, 0x9203) \
  X(P, Nikon, Nikon_MfDrive, 0x9204) \
  X(P, Nikon, Nikon_ChangeAfArea, 0x9205) \
  X(P, Nikon, Nikon_AfDriveCancel, 0x9206) \
  X(P, Nikon, Nikon_InitiateCaptureRecInMedia, 0x9207) \
  X(P, Nikon, Nikon_GetVendorStorageIDs, 0x9209) \
  X(P, Nikon, Nikon_StartMovieRecInCard, 0x920A) \
  X(P, Nikon, Nikon_EndMovieRec, 0x920B) \
  X(P, Nikon, Nikon_TerminateCapture, 0x920C) \
  X(P, Nikon, Nikon_GetPartialObjectHighSpeed, 0x9400) \
  X(P, Nikon, Nikon_StartSpotWb, 0x9402) \
  X(P, Nikon, Nikon_EndSpotWb, 0x9403) \
  X(P, Nikon, Nikon_ChangeSpotWbArea, 0x9404) \
  X(P, Nikon, Nikon_MeasureSpotWb, 0x9405) \
  X(P, Nikon, Nikon_EndSpotWbResultDisp, 0x9406) \
  X(P, Nikon, Nikon_SetTransferListLock, 0x9407) \
  X(P, Nikon, Nikon_GetTransferList, 0x9408) \
  X(P, Nikon, Nikon_NotifyFileAcquisitionStart, 0x9409) \
  X(P, Nikon, Nikon_NotifyFileAcquisitionEnd, 0x940A) \
  X(P, Nikon, Nikon_GetSpecificSizeObject, 0x940B) \
  X(P, Nikon, Nikon_CancelImagesInSdram, 0x940C) \
  X(P, Nikon, Nikon_SetPicCtrlDataEx, 0x940E) \
  X(P, Nikon, Nikon_GetVendorCodes, 0x9439) \
  X(P, SonyAlpha, SonyAlpha_SetPCMode, 0x9201) \
  X(P, SonyAlpha, SonyAlpha_GetDeviceInfoEx, 0x9202) \
  X(P, SonyAlpha, SonyAlpha_GetDevicePropDescEx, 0x9203) \
  X(P, SonyAlpha, SonyAlpha_GetDevicePropValueEx, 0x9204) \
  X(P, SonyAlpha, SonyAlpha_SetDevicePropValueEx, 0x9205) \
  X(P, SonyAlpha, SonyAlpha_SendDeviceCommand, 0x9207) \
  X(P, SonyAlpha, SonyAlpha_GetDevicePropValues, 0x9209) \
  X(P, SonyUMC, SonyUMC_SDIO_ExtDeviceDeleteObject, 0x96F1) \
  X(P, SonyUMC, SonyUMC_SDIO_GetAllExtDevicePropInfo, 0x96F6) \
  X(P, SonyUMC, SonyUMC_SDIO_ControlDevice, 0x96F8) \
  X(P, SonyUMC, SonyUMC_SDIO_SetExtDevicePropValue, 0x96FA) \
  X(P, SonyUMC, SonyUMC_SDIO_GetExtDeviceInfo, 0x96FD) \
  X(P, SonyUMC, SonyUMC_SDIO_Connect, 0x96FE)
// clang-format on
TL_MTPCODES_DECLARE(mtpcommand, MTPCOMMAND, TL_MTPCOMMAND_LIST, 0)

// ---- [SECTION] Responses ------------------------------------------------------------------------

// clang-format off
#define TL_MTPRESPONSE_LIST(X, P) \
  X(P, Standard, Undefined, 0x2000) \
  X(P, Standard, OK, 0x2001) \
  X(P, Standard, General_Error, 0x2002) \
  X(P, Standard, Session_Not_Open, 0x2003) \
  X(P, Standard, Invalid_TransactionID, 0x2004) \
  X(P, Standard, Operation_Not_Supported, 0x2005) \
  X(P, Standard, Parameter_Not_Supported, 0x2006) \
  X(P, Standard, Incomplete_Transfer, 0x2007) \
  X(P, Standard, Invalid_StorageID, 0x2008) \
  X(P, Standard, Invalid_ObjectHandle, 0x2009) \
  X(P, Standard, DeviceProp_Not_Supported, 0x200A) \
  X(P, Standard, Invalid_ObjectFormatCode, 0x200B) \
  X(P, Standard, Store_Full, 0x200C) \
  X(P, Standard, Object_WriteProtected, 0x200D) \
  X(P, Standard, Store_Read_Only, 0x200E) \
  X(P, Standard, Access_Denied, 0x200F) \
  X(P, Standard, No_Thumbnail_Present, 0x2010) \
  X(P, Standard, SelfTest_Failed, 0x2011) \
  X(P, Standard, Partial_Deletion, 0x2012) \
  X(P, Standard, Store_Not_Available, 0x2013) \
  X(P, Standard, Specification_By_Format_Unsupported, 0x2014) \
  X(P, Standard, No_Valid_ObjectInfo, 0x2015) \
  X(P, Standard, Invalid_Code_Format, 0x2016) \
  X(P, Standard, Unknown_Vendor_Code, 0x2017) \
  X(P, Standard, Capture_Already_Terminated, 0x2018) \
  X(P, Standard, Device_Busy, 0x2019) \
  X(P, Standard, Invalid_ParentObject, 0x201A) \
  X(P, Standard, Invalid_DeviceProp_Format, 0x201B) \
  X(P, Standard, Invalid_DeviceProp_Value, 0x201C) \
  X(P, Standard, Invalid_Parameter, 0x201D) \
  X(P, Standard, Session_Already_Open, 0x201E) \
  X(P, Standard, Transaction_Cancelled, 0x201F) \
  X(P, Standard, Specification_of_Destination_Unsupported, 0x2020) \
  X(P, Standard, Invalid_ObjectPropCode, 0xA801) \
  X(P, Standard, Invalid_ObjectProp_Format, 0xA802) \
  X(P, Standard, Invalid_ObjectProp_Value, 0xA803) \
  X(P, Standard, Invalid_ObjectReference, 0xA804) \
  X(P, Standard, Group_Not_Supported, 0xA805) \
  X(P, Standard, Invalid_Dataset, 0xA806) \
  X(P, Standard, Specification_By_Group_Unsupported, 0xA807) \
  X(P, Standard, Specification_By_Depth_Unsupported, 0xA808) \
  X(P, Standard, Object_Too_Large, 0xA809) \
  X(P, Standard, ObjectProp_Not_Supported, 0xA80A) \
  X(P, Canon, Canon_ObjectNotReady, 0xA102) \
  X(P, Nikon, Nikon_Hardware_Error, 0xA001) \
  X(P, Nikon, Nikon_Out_of_Focus, 0xA002) \
  X(P, Nikon, Nikon_Change_CameraMode_Failed, 0xA003) \
  X(P, Nikon, Nikon_Invalid_Status, 0xA004) \
  X(P, Nikon, Nikon_Set_Property_Not_Support, 0xA005) \
  X(P, Nikon, Nikon_Wb_Preset_Error, 0xA006) \
  X(P, Nikon, Nikon_Dust_Reference_Error, 0xA007) \
  X(P, Nikon, Nikon_Shutter_Speed_Bulb, 0xA008) \
  X(P, Nikon, Nikon_MirrorUp_Sequence, 0xA009) \
  X(P, Nikon, Nikon_CameraMode_Not_Adjust_Fnumber, 0xA00A) \
  X(P, Nikon, Nikon_Not_LiveView, 0xA00B) \
  X(P, Nikon, Nikon_MfDrive_Step_End, 0xA00C) \
  X(P, Nikon, Nikon_MfDrive_Step_Insufficiency, 0xA00E) \
  X(P, Nikon, Nikon_Store_Error, 0xA021) \
  X(P, Nikon, Nikon_Store_Unformatted, 0xA022) \
  X(P, Nikon, Nikon_Bulb_Release_Busy, 0xA200) \
  X(P, Nikon, Nikon_Shutter_Speed_Time, 0xA204) \
  X(P, Nikon, Nikon_No_Transfer_List, 0xA205) \
  X(P, Nikon, Nikon_No_Jpeg_Present, 0xA206)
// clang-format on
TL_MTPCODES_DECLARE(mtpresponse, MTPRESPONSE, TL_MTPRESPONSE_LIST, 0)

// ---- [SECTION] Events ---------------------------------------------------------------------------

// Events; 0xC101 is a Canon and a Nikon event.
// clang-format off
#define TL_MTPEVENT_LIST(X, P) \
  X(P, Standard, Undefined, 0x4000) \
  X(P, Standard, CancelTransaction, 0x4001) \
  X(P, Standard, ObjectAdded, 0x4002) \
  X(P, Standard, ObjectRemoved, 0x4003) \
  X(P, Standard, StoreAdded, 0x4004) \
  X(P, Standard, StoreRemoved, 0x4005) \
  X(P, Standard, DevicePropChanged, 0x4006) \
  X(P, Standard, ObjectInfoChanged, 0x4007) \
  X(P, Standard, DeviceInfoChanged, 0x4008) \
  X(P, Standard, RequestObjectTransfer, 0x4009) \
  X(P, Standard, StoreFull, 0x400A) \
  X(P, Standard, DeviceReset, 0x400B) \
  X(P, Standard, StorageInfoChanged, 0x400C) \
  X(P, Standard, CaptureComplete, 0x400D) \
  X(P, Standard, UnreportedStatus, 0x400E) \
  X(P, Standard, ObjectPropChanged, 0xC801) \
  X(P, Standard, ObjectPropDescChanged, 0xC802) \
  X(P, Standard, ObjectReferencesChanged, 0xC803) \
  X(P, Canon, Canon_RequestGetEvent, 0xC101) \
  X(P, Canon, Canon_ObjectAddedEx, 0xC181) \
  X(P, Canon, Canon_ObjectRemoved, 0xC182) \
  X(P, Canon, Canon_RequestGetObjectInfoEx, 0xC183) \
  X(P, Canon, Canon_StorageStatusChanged, 0xC184) \
  X(P, Canon, Canon_StorageInfoChanged, 0xC185) \
  X(P, Canon, Canon_RequestObjectTransfer, 0xC186) \
  X(P, Canon, Canon_ObjectInfoChangedEx, 0xC187) \
  X(P, Canon, Canon_ObjectContentChanged, 0xC188) \
  X(P, Canon, Canon_PropValueChanged, 0xC189) \
  X(P, Canon, Canon_AvailListChanged, 0xC18A) \
  X(P, Canon, Canon_CameraStatusChanged, 0xC18B) \
  X(P, Canon, Canon_WillSoonShutdown, 0xC18D) \
  X(P, Canon, Canon_ShutdownTimerUpdated, 0xC18E) \
  X(P, Canon, Canon_RequestCancelTransfer, 0xC18F) \
  X(P, Canon, Canon_RequestObjectTransferDT, 0xC190) \
  X(P, Canon, Canon_RequestCancelTransferDT, 0xC191) \
  X(P, Canon, Canon_ElapsedBulbTime, 0xC194) \
  X(P, Canon, Canon_unknown0, 0xC1A0) \
  X(P, Canon, Canon_unknown1, 0xC1A1) \
  X(P, Canon, Canon_CTGInfoCheckComplete, 0xC1A4) \
  X(P, Canon, Canon_ObjectAddedEx2, 0xC1A7) \
  X(P, Canon, Canon_RequestObjectTransfer2, 0xC1A9) \
  X(P, Canon, Canon_unknown2, 0xC1F6) \
  X(P, Nikon, Nikon_ObjectAddedInSdram, 0xC101) \
  X(P, Nikon, Nikon_CaptureCompleteRecInSdram, 0xC102) \
  X(P, Nikon, Nikon_PreviewImageAdded, 0xC103) \
  X(P, Nikon, Nikon_ObsoleteEvent, 0xC104) \
  X(P, Nikon, Nikon_RecordingInterrupted, 0xC105) \
  X(P, SonyAlpha, SonyAlpha_ObjectAdded, 0xC201) \
  X(P, SonyAlpha, SonyAlpha_ObjectRemoved, 0xC202) \
  X(P, SonyAlpha, SonyAlpha_DevicePropChanged, 0xC203) \
  X(P, SonyAlpha, SonyAlpha_RequestObjectTransfer, 0xC206) \
  X(P, SonyUMC, SonyUMC_CaptureComplete, 0xC204)
// clang-format on
TL_MTPCODES_DECLARE(mtpevent, MTPEVENT, TL_MTPEVENT_LIST, 0)

// ---- [SECTION] Object formats -------------------------------------------------------------------

// Object formats; 0xB101 has a row for each of Canon, SonyAlpha and SonyUMC.
// clang-format off
#define TL_MTPFORMAT_LIST(X, P) \
  X(P, Standard, Undefined, 0x3000) \
  X(P, Standard, Association, 0x3001) \
  X(P, Standard, Script, 0x3002) \
  X(P, Standard, Executable, 0x3003) \
  X(P, Standard, Text, 0x3004) \
  X(P, Standard, HTML, 0x3005) \
  X(P, Standard, DPOF, 0x3006) \
  X(P, Standard, AIFF, 0x3007) \
  X(P, Standard, WAV, 0x3008) \
  X(P, Standard, MP3, 0x3009) \
  X(P, Standard, AVI, 0x300A) \
  X(P, Standard, MPEG, 0x300B) \
  X(P, Standard, ASF, 0x300C) \
  X(P, Standard, MOV, 0x300D) \
  X(P, Standard, DeviceDefined, 0x3800) \
  X(P, Standard, EXIF_JPEG, 0x3801) \
  X(P, Standard, TIFF_EP, 0x3802) \
  X(P, Standard, FlashPix, 0x3803) \
  X(P, Standard, BMP, 0x3804) \
  X(P, Standard, CIFF, 0x3805) \
  X(P, Standard, Undefined2, 0x3806) \
  X(P, Standard, GIF, 0x3807) \
  X(P, Standard, JFIF, 0x3808) \
  X(P, Standard, CD, 0x3809) \
  X(P, Standard, PICT, 0x380A) \
  X(P, Standard, PNG, 0x380B) \
  X(P, Standard, Undefined3, 0x380C) \
  X(P, Standard, TIFF, 0x380D) \
  X(P, Standard, TIFF_IT, 0x380E) \
  X(P, Standard, JP2, 0x380F) \
  X(P, Standard, JPX, 0x3810) \
  X(P, Standard, UndefinedFirmware, 0xB802) \
  X(P, Standard, WindowsImageFormat, 0xB881) \
  X(P, Standard, UndefinedAudio, 0xB900) \
  X(P, Standard, WMA, 0xB901) \
  X(P, Standard, OGG, 0xB902) \
  X(P, Standard, AAC, 0xB903) \
  X(P, Standard, Audible, 0xB904) \
  X(P, Standard, FLAC, 0xB906) \
  X(P, Standard, UndefinedVideo, 0xB980) \
  X(P, Standard, WMV, 0xB981) \
  X(P, Standard, MP4Container, 0xB982) \
  X(P, Standard, MP2, 0xB983) \
  X(P, Standard, 3GPContainer, 0xB984) \
  X(P, Standard, UndefinedCollection, 0xBA00) \
  X(P, Standard, AbstractMultimediaAlbum, 0xBA01) \
  X(P, Standard, AbstractImageAlbum, 0xBA02) \
  X(P, Standard, AbstractAudioAlbum, 0xBA03) \
  X(P, Standard, AbstractVideoAlbum, 0xBA04) \
  X(P, Standard, AbstractAudioVideoPlaylist, 0xBA05) \
  X(P, Standard, AbstractContactGroup, 0xBA06) \
  X(P, Standard, AbstractMessageFolder, 0xBA07) \
  X(P, Standard, AbstractChapteredProduction, 0xBA08) \
  X(P, Standard, AbstractAudioPlaylist, 0xBA09) \
  X(P, Standard, AbstractVideoPlaylist, 0xBA0A) \
  X(P, Standard, AbstractMediacast, 0xBA0B) \
  X(P, Standard, WPLPlaylist, 0xBA10) \
  X(P, Standard, M3UPlaylist, 0xBA11) \
  X(P, Standard, MPLPlaylist, 0xBA12) \
  X(P, Standard, ASXPlaylist, 0xBA13) \
  X(P, Standard, PLSPlaylist, 0xBA14) \
  X(P, Standard, UndefinedDocument, 0xBA80) \
  X(P, Standard, AbstractDocument, 0xBA81) \
  X(P, Standard, XMLDocument, 0xBA82) \
  X(P, Standard, MicrosoftWordDocument, 0xBA83) \
  X(P, Standard, MHTCompiledHTMLDocument, 0xBA84) \
  X(P, Standard, MicrosoftExcelSpreadsheet, 0xBA85) \
  X(P, Standard, MicrosoftPowerpointPresentation, 0xBA86) \
  X(P, Standard, UndefinedMessage, 0xBB00) \
  X(P, Standard, AbstractMessage, 0xBB01) \
  X(P, Standard, UndefinedContact, 0xBB80) \
  X(P, Standard, AbstractContact, 0xBB81) \
  X(P, Standard, vCard2, 0xBB82) \
  X(P, Canon, Canon_CRW, 0xB101) \
  X(P, Canon, Canon_CR2, 0xB103) \
  X(P, Canon, Canon_MOV, 0xB104) \
  X(P, Canon, Canon_MOV2, 0xB105) \
  X(P, Canon, Canon_CR3, 0xB108) \
  X(P, SonyAlpha, SonyAlpha_ARW, 0xB101) \
  X(P, SonyAlpha, SonyAlpha_MPO, 0xB301) \
  X(P, SonyAlpha, SonyAlpha_MP4, 0xB982) \
  X(P, SonyUMC, SonyUMC_ARW, 0xB101) \
  X(P, SonyUMC, SonyUMC_MPO, 0xB301) \
  X(P, SonyUMC, SonyUMC_MP4, 0xB982)
// clang-format on

TL_MTPCODES_DECLARE(mtpformat, MTPFORMAT, TL_MTPFORMAT_LIST, 0)

}  // namespace tl
