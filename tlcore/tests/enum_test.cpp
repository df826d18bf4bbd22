/*
 * Checks the tables behind the enumerations: value to name, name to value, validity, and the
 * descriptors that list them. There are two shapes. A Plain enumeration counts up from 0 and ends
 * in Unknown, a Flag one starts with None at 0 and goes on with single bits, and that Unknown or
 * None is the answer for whatever has no name. The first tests compare tables of results with
 * expected values; the descriptor walk then holds every enumeration in k_all to its shape.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tl/core/buffer.h"
#include "tl/core/context.h"
#include "tl/core/enum.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tltest.h"

// Enumerations of this test only, declared and defined like the system's own.
namespace enumtest {
// The values must equal their positions and Unknown must come last; the descriptor walk fails for
// a Plain list that breaks either rule.
#define TL_SHADE_LIST(X, P) X(P, Red, 0) X(P, Green, 1) X(P, Blue, 2) X(P, Unknown, 3)
// Declaration and definition take the same list, so a name added to it reaches the constants and
// the table together.
TL_ENUM_DECLARE(shade, SHADE, TL_SHADE_LIST)
TL_ENUM_DEFINE(shade, SHADE, TL_SHADE_LIST, Plain)

// Bits 1 and 2 left out on purpose, as in bufferflag_t.
#define TL_PIN_LIST(X, P) X(P, None, 0) X(P, Lock, 4) X(P, Fast, 8) X(P, Quiet, 64)
TL_ENUM_DECLARE(pin, PIN, TL_PIN_LIST)
TL_ENUM_DEFINE(pin, PIN, TL_PIN_LIST, Flag)
}  // namespace enumtest

using namespace tl;
using namespace enumtest;

namespace {

using tltest::str;

// Read during static initialisation: the tables must be constant-initialised.
const std::string g_early_name = str(timeunit_to_str(TIMEUNIT_Hours));

// An enumeration is walked only if its descriptor stands here, so a new one has to be added by
// hand.
const enumdesc_t* const k_all[] = {
    &bufferflag_desc, &bufferstorage_desc, &contextslot_desc, &loglevel_desc, &logmodule_desc,
    &memflag_desc,    &timeunit_desc,      &tlsslot_desc,     &shade_desc,    &pin_desc};

}  // namespace

// A combination of flags has no name of its own: Lock with Fast gives "None", not a joined text.
// For timeunit_t, 42 and -1 lie outside the table, while 9 is the position of Unknown itself.
TEST(Enum, ToStrOfNamedAndUnnamedValues) {
  struct {
    std::string got;
    const char* expected;
  } cases[] = {
      {str(loglevel_to_str(loglevel_t(LOGLEVEL_Info | LOGLEVEL_Error))), "None"},
      {str(loglevel_to_str(LOGLEVEL_Warning)), "Warning"},
      {str(loglevel_to_str(LOGLEVEL_None)), "None"},
      {str(loglevel_to_str(loglevel_t(128))), "None"},
      {str(bufferflag_to_str(bufferflag_t(2))), "None"},  // a bit with no name here
      {str(bufferflag_to_str(BUFFERFLAG_AutoResize)), "AutoResize"},
      {str(memflag_to_str(MEMFLAG_ZeroClear)), "ZeroClear"},
      {str(timeunit_to_str(timeunit_t(42))), "Unknown"},
      {str(timeunit_to_str(timeunit_t(9))), "Unknown"},
      {str(timeunit_to_str(timeunit_t(-1))), "Unknown"},
      {str(timeunit_to_str(TIMEUNIT_Infinite)), "Infinite"},
      {str(timeunit_to_str(TIMEUNIT_Ticks)), "Ticks"},
      {str(logmodule_to_str(LOGMODULE_General)), "General"},
      {str(logmodule_to_str(LOGMODULE_Unknown)), "Unknown"},
      {str(bufferstorage_to_str(BUFFERSTORAGE_ConstReference)), "ConstReference"},
      {str(contextslot_to_str(contextslot_t(8))), "Unknown"},
      {str(tlsslot_to_str(TLSSLOT_PixelEngine)), "PixelEngine"},
      {str(shade_to_str(SHADE_Blue)), "Blue"},
      {str(pin_to_str(pin_t(PIN_Lock | PIN_Fast))), "None"},
      {str(pin_to_str(PIN_Quiet)), "Quiet"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  EXPECT_EQ(g_early_name, "Hours");
}

// The whole text must match apart from case: a shorter "warn", a longer "Warnings" and a trailing
// space all fall back, and "Lock|Fast" is not split into its parts. The results are held as
// int64_t so that different enumerations fit into one table. The cast on nullptr picks the
// overload for C strings.
TEST(Enum, FromStrIgnoresCaseAndFallsBack) {
  struct {
    int64_t got;
    int64_t expected;
  } cases[] = {
      {loglevel_from_str("warning"), LOGLEVEL_Warning},
      {loglevel_from_str("VERBOSE"), LOGLEVEL_Verbose},
      {loglevel_from_str("warn"), 0},
      {loglevel_from_str("Warnings"), 0},
      {loglevel_from_str("None"), 0},
      {logmodule_from_str("GENERAL"), LOGMODULE_General},
      {logmodule_from_str("general "), LOGMODULE_Unknown},
      {logmodule_from_str("Unknown"), LOGMODULE_Unknown},
      {timeunit_from_str(""), TIMEUNIT_Unknown},
      {timeunit_from_str(static_cast<const char*>(nullptr)), TIMEUNIT_Unknown},
      {timeunit_from_str("seconds"), TIMEUNIT_Seconds},
      {memflag_from_str("x"), MEMFLAG_None},
      {memflag_from_str("zeroclear"), MEMFLAG_ZeroClear},
      {bufferstorage_from_str("dynamicallocation"), BUFFERSTORAGE_DynamicAllocation},
      {tlsslot_from_str("slot3"), TLSSLOT_Slot3},
      {shade_from_str("gReEn"), SHADE_Green},
      {shade_from_str("Purple"), SHADE_Unknown},
      {pin_from_str("FAST"), PIN_Fast},
      {pin_from_str("Lock|Fast"), PIN_None},
  };
  // Rows have no name, so the index is printed to find the one that failed.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << i;

  // The counted form: a copy in other storage matches, a NUL inside the text does not.
  string_scope text;
  string_set(text, "milliSECONDS");
  EXPECT_EQ(timeunit_from_str(text), TIMEUNIT_Milliseconds);
  // The length is given because the text holds a NUL: 4 bytes of "Info", the NUL and 4 of "junk"
  // make 9. A comparison that stopped at the NUL would wrongly find Info.
  string_set(text, "Info\0junk", 9);
  EXPECT_EQ(string_length(text), 9u);
  EXPECT_EQ(loglevel_from_str(text), LOGLEVEL_None);
  string_clear(text);
  EXPECT_EQ(timeunit_from_str(text), TIMEUNIT_Unknown);
}

// Valid means one named value. None counts for flags, but Unknown does not for Plain enumerations
// although it has an entry, so timeunit 9 is invalid. Combinations are invalid too: 3 is refused
// for memflag_t although 2 is accepted.
TEST(Enum, IsValid) {
  struct {
    bool got;
    bool expected;
  } cases[] = {
      {timeunit_is_valid(TIMEUNIT_Infinite), true},
      {timeunit_is_valid(timeunit_t(9)), false},
      {timeunit_is_valid(timeunit_t(-1)), false},
      {bufferflag_is_valid(bufferflag_t(12)), false},
      {bufferflag_is_valid(BUFFERFLAG_FreeOnClear), true},
      {bufferflag_is_valid(BUFFERFLAG_None), true},
      {bufferflag_is_valid(bufferflag_t(1)), false},
      {memflag_is_valid(memflag_t(2)), true},
      {memflag_is_valid(memflag_t(3)), false},
      {loglevel_is_valid(LOGLEVEL_Verbose), true},
      {loglevel_is_valid(loglevel_t(9)), false},
      {logmodule_is_valid(LOGMODULE_Test), true},
      {logmodule_is_valid(LOGMODULE_Unknown), false},
      {contextslot_is_valid(CONTEXTSLOT_Slot3), true},
      {contextslot_is_valid(contextslot_t(8)), false},
      {pin_is_valid(pin_t(1)), false},  // like channelflag 1: the allocator's bit, not a name here
      {pin_is_valid(pin_t(2)), false},
      {pin_is_valid(PIN_Quiet), true},
      {pin_is_valid(pin_t(-8)), false},
      {shade_is_valid(SHADE_Blue), true},
      {shade_is_valid(SHADE_Unknown), false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(cases[i].got, cases[i].expected) << i;
}

// Registries walk the descriptors to register names by value; the tables must
// hold to the two shapes, and every name must round-trip through both halves.
TEST(Enum, DescriptorsWalkAndRoundTrip) {
  for (const enumdesc_t* d : k_all) {
    SCOPED_TRACE(d->type_name);
    // The fallback and at least one real name.
    ASSERT_GE(d->count, 2u);
    for (size_t i = 0; i < d->count; ++i) {
      const enumentry_t& e = d->entries[i];
      ASSERT_NE(e.name, nullptr);
      // The names only refer to their text and own no block, which NamesNeverAllocate relies on.
      EXPECT_EQ(e.name->buffer.storage, BUFFERSTORAGE_ConstReference);
      if (d->kind == enumkind_t::Plain) {
        // Value and position agree, so a Plain value can serve as an index into the entries.
        EXPECT_EQ(e.value, int64_t(i));
      } else if (i == 0) {
        EXPECT_EQ(e.value, 0);
        EXPECT_EQ(str(*e.name), "None");
      } else {
        // Taking 1 away clears the lowest set bit and sets those below it, so the AND is 0 only
        // for a single bit: 64 & 63 is 0, but 12 & 11 is 8. The first condition rules out 0 and
        // negative values.
        EXPECT_TRUE(e.value > 0 && (e.value & (e.value - 1)) == 0) << e.value;
      }
      EXPECT_EQ(str(enum_to_str(*d, e.value)), str(*e.name));
      std::string upper = str(*e.name);
      // Looking up the upper-case form tests that case is ignored, and also fails if two names of
      // one enumeration differ only in case, since both would find the same entry.
      for (char& ch : upper) ch = char(to_uppercase(uint8_t(ch)));
      EXPECT_EQ(enum_from_cstr(*d, upper.c_str()), e.value) << upper;
    }
    if (d->kind == enumkind_t::Plain) {
      EXPECT_EQ(str(*d->entries[d->count - 1].name), "Unknown");
    }
  }
  EXPECT_EQ(std::string(timeunit_desc.type_name), "timeunit_t");
  // Nine units and Unknown, which is why the other tests use 9 as the value that is in the table
  // but not valid.
  EXPECT_EQ(timeunit_desc.count, 10u);
  EXPECT_EQ(loglevel_desc.count, sizeof loglevel_map / sizeof loglevel_map[0]);
  // In a Flag enumeration the position is not the value: Warning stands at 6, which is not a
  // single bit.
  EXPECT_EQ(str(loglevel_map[6]), "Warning");
  // The descriptor points into loglevel_map itself, so both show the same string object and not
  // two equal ones.
  EXPECT_EQ(loglevel_desc.entries[6].name, &loglevel_map[6]);
}

TEST(Enum, NamesNeverAllocate) {
  // Taken before the lookups, so a block that one of them allocated and kept would show in the
  // count at the end.
  const uint32_t before = memory_stats().num_allocs;
  const string_t& a = logmodule_to_str(LOGMODULE_Camera);
  const string_t& b = logmodule_to_str(LOGMODULE_Camera);
  EXPECT_EQ(&a, &b);
  // Compares addresses: a value without a name gets the table's own Unknown string, not a new one
  // with the same text.
  EXPECT_EQ(&timeunit_to_str(timeunit_t(77)), &timeunit_to_str(TIMEUNIT_Unknown));
  EXPECT_EQ(memory_stats().num_allocs, before);
}
