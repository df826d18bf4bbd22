// Message and field name registry.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tl/core/msgname.h"
#include "tltest.h"

using namespace tl;

namespace msgname_test {
#define TL_TESTVOCAB_LIST(X, P) X(P, VocabAlpha, 41001) X(P, VocabBeta, 41002) X(P, Unknown, 41003)
TL_ENUM_DECLARE(testvocab, TESTVOCAB, TL_TESTVOCAB_LIST)
TL_ENUM_DEFINE(testvocab, TESTVOCAB, TL_TESTVOCAB_LIST, Plain)
TL_MSGMAP_DEFINE(testvocab, msgfield)
}  // namespace msgname_test

namespace {

// A registered name as std::string (the by-value result released at once).
std::string field_name(uint16_t id) {
  string_t s = msgfield_to_str(id);
  std::string out = string_cstr(s);
  string_term(s);
  return out;
}
std::string msg_name(uint16_t id) {
  string_t s = msgid_to_str(id);
  std::string out = string_cstr(s);
  string_term(s);
  return out;
}

}  // namespace

TEST(MsgName, SpacesAreSeparateAndLookupsMissCleanly) {
  msgid_register(3000, string_make("MsgThreeThousand"));
  msgfield_register(3000, string_make("fieldThreeThousand"));
  EXPECT_EQ(msg_name(3000), "MsgThreeThousand");
  EXPECT_EQ(field_name(3000), "fieldThreeThousand");
  EXPECT_EQ(msgid_from_str(string_make("MsgThreeThousand")), 3000);
  EXPECT_EQ(msgfield_from_str(string_make("MsgThreeThousand")), 0);
  EXPECT_EQ(msgfield_from_str(string_make("neverRegistered")), 0);
  // Unnamed ids below the highest and any id above it give the empty string.
  EXPECT_EQ(msg_name(2999), "");
  EXPECT_EQ(msg_name(65535), "");
  EXPECT_EQ(field_name(65000), "");
}

TEST(MsgName, SamePairTwiceChangesNothing) {
  msgfield_register(3100, string_make("twice"));
  msgfield_register(3100, string_make("twice"));  // no assertion
  EXPECT_EQ(field_name(3100), "twice");
  EXPECT_EQ(msgfield_from_str(string_make("twice")), 3100);
}

TEST(MsgName, ConflictsAssertAndKeepTheRules) {
  msgfield_register(3200, string_make("first"));
  tltest::expect_asserts guard;
  // Another name for the id: stored anyway.
  msgfield_register(3200, string_make("second"));
  EXPECT_EQ(guard.count(), 1u);
  EXPECT_EQ(field_name(3200), "second");
  // The name for another id: the dictionary keeps the earlier id.
  msgfield_register(3201, string_make("second"));
  EXPECT_EQ(guard.count(), 2u);
  EXPECT_EQ(msgfield_from_str(string_make("second")), 3200);
  msgid_register(0, string_make("zero"));
  EXPECT_EQ(guard.count(), 3u);
}

TEST(MsgName, NamesStayValidWhileTheRegistryGrows) {
  // A name taken from a borrowed buffer is copied, then handed out by value.
  char text[] = "growing";
  string_t borrowed;
  string_init(borrowed);
  string_setref(borrowed, text);
  msgfield_register(3300, borrowed);
  text[0] = 'X';
  string_t held = msgfield_to_str(3300);
  EXPECT_TRUE(string_eq(held, "growing"));

  // Growth of the id array (and a replacement of this very entry) cannot touch it.
  for (uint16_t id = 50000; id < 50200; ++id) msgfield_register(id, string_make(("g" + std::to_string(id)).c_str()));
  {
    tltest::expect_asserts guard;
    msgfield_register(3300, string_make("renamed"));
  }
  EXPECT_TRUE(string_eq(held, "growing"));
  EXPECT_EQ(field_name(3300), "renamed");
  string_term(held);
}

TEST(MsgName, ReadersOnOtherThreadsWhileRegistering) {
  msgfield_register(3400, string_make("stable"));
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!done.load()) {
      string_t s = msgfield_to_str(3400);
      if (!string_eq(s, "stable")) bad.fetch_add(1);
      string_term(s);
    }
  });
  for (uint32_t id = 60000; id < 62000; ++id) {
    const std::string name = "bulk" + std::to_string(id);
    msgfield_register(uint16_t(id), string_make(name.c_str()));
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(MsgName, VocabularyRegistersItsTableWithoutUnknown) {
  msgname_test::testvocab_register_msgmap();
  EXPECT_EQ(field_name(41001), "VocabAlpha");
  EXPECT_EQ(field_name(41002), "VocabBeta");
  EXPECT_EQ(field_name(41003), "");
  EXPECT_EQ(msgfield_from_str(string_make("Unknown")), 0);
  EXPECT_EQ(msg_name(41001), "");
}
