// Camera metadata shared by camera key: the merge rule and its message form.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "camera_test_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/time.h"
#include "tltest.h"

using namespace tl;
using cameratest::message;
using cameratest::s;
using cameratest::text;

namespace {

// A scoped metadata record holder of the key.
struct handle : cameratest::camerametadatarecord_scope {
  // Resolves the key at once, so two handles built with the same key look at one shared record.
  // The check is an EXPECT because a fatal gtest assertion returns from its function, which a
  // constructor does not allow.
  explicit handle(const char* key) { EXPECT_TRUE(camerametadatarecord_resolve(value, text(key))); }
  // Reading goes through camerametadatarecord_value, which also brings a stale holder up to date.
  // A staleness check therefore has to come before a call to this.
  std::string name() { return s(camerametadatarecord_value(value).name); }
};

// Scoped metadata offered at a timestamp.
struct offer : cameratest::camerametadata_scope {
  // The timestamp is on the time_usec() scale, in microseconds. Offers share the group "g" unless
  // told otherwise, so two of them with one name differ in their timestamp alone.
  offer(int64_t timestamp, const char* name, const char* group = "g") {
    value.timestamp = timestamp;
    string_set(value.name, name);
    string_set(value.group, group);
  }
};

// Puts the clock back from its destructor, so the shifted time ends with the test even when a
// fatal assertion leaves it early.
struct clock_offset {
  ~clock_offset() { time_set_test_offset(0, 0); }
};

}  // namespace

// Record a gets 1000 and then 2000, record b gets 2000 and then 1000. The separate keys keep the
// two histories apart, and both must end at "late".
TEST(CameraMetadata, NewestTimestampWinsWhateverTheOrder) {
  handle a("Meta|Order|1"), b("Meta|Order|2");
  offer early(1000, "early"), late(2000, "late");
  EXPECT_TRUE(camerametadatarecord_update(a, early));
  EXPECT_TRUE(camerametadatarecord_update(a, late));
  EXPECT_TRUE(camerametadatarecord_update(b, late));
  EXPECT_FALSE(camerametadatarecord_update(b, early));
  EXPECT_EQ(a.name(), "late");
  EXPECT_EQ(b.name(), "late");

  // Equal timestamp: only different content is a change; the group alone counts.
  offer same(2000, "late"), regroup(2000, "late", "other");
  EXPECT_FALSE(camerametadatarecord_update(a, same));
  EXPECT_TRUE(camerametadatarecord_update(a, regroup));
  EXPECT_EQ(s(camerametadatarecord_value(a).group), "other");
}

TEST(CameraMetadata, HandlesOfOneKeyShareTheValue) {
  handle a("Meta|Shared|1"), b("Meta|Shared|1");
  EXPECT_TRUE(camerametadatarecord_set_name(a, text("front")));
  // The edit went through a, so b only learns of it at its next read: stale here, "front" on the
  // following line, then no longer stale.
  EXPECT_TRUE(camerametadatarecord_is_stale(b));
  EXPECT_EQ(b.name(), "front");
  EXPECT_FALSE(camerametadatarecord_is_stale(b));
  // No timestamp was passed with the name; the edit stamps the record itself.
  EXPECT_GT(camerametadatarecord_value(b).timestamp, 0);
  EXPECT_TRUE(camerametadatarecord_set_trigger_index(b, 9));
  EXPECT_EQ(camerametadatarecord_value(a).trigger_index, 9u);
  // Storing the value the record already holds is no change, so the result is false.
  EXPECT_FALSE(camerametadatarecord_set(a, camerametadatarecord_value(a)));
}

TEST(CameraMetadata, DefaultNameOnlyUntilTheFirstEdit) {
  {
    cameratest::camerametadatarecord_scope h;
    ASSERT_TRUE(camerametadatarecord_resolve(h, text("Meta|Default|1"), text("Camera 1")));
    EXPECT_EQ(s(camerametadatarecord_value(h).name), "Camera 1");
    EXPECT_TRUE(camerametadatarecord_set_name(h, text("mine")));
    // The first holder is still alive, so this resolve meets the edited record. The default passed
    // again must not replace "mine".
    cameratest::camerametadatarecord_scope again;
    ASSERT_TRUE(camerametadatarecord_resolve(again, text("Meta|Default|1"), text("Camera 1")));
    EXPECT_EQ(s(camerametadatarecord_value(again).name), "mine");
  }
}

// A peer's clock (or a forged message) far in the future counts as only a
// bounded time ahead, so edits made after that bound win again.
TEST(CameraMetadata, FarFutureTimestampDoesNotWinForever) {
  clock_offset reset;
  handle a("Meta|Future|1");
  offer forged(INT64_MAX, "forged");
  EXPECT_TRUE(camerametadatarecord_update(a, forged));
  EXPECT_EQ(a.name(), "forged");
  const int64_t stored = camerametadatarecord_value(a).timestamp;
  // The clock is read again after the update, so this bound is no earlier than the one the update
  // used.
  EXPECT_LE(stored, time_usec() + CAMERAMETADATA_MAX_AHEAD_USEC);
  offer soon(time_usec(), "too soon");
  EXPECT_FALSE(camerametadatarecord_update(a, soon));

  // Moves the clock one second (1000000 microseconds) beyond the bound, so the present lies after
  // the stored timestamp without any waiting.
  time_set_test_offset(0, CAMERAMETADATA_MAX_AHEAD_USEC + 1000000);
  offer local(time_usec(), "local");
  EXPECT_TRUE(camerametadatarecord_update(a, local));
  EXPECT_EQ(a.name(), "local");
}

TEST(CameraMetadata, MessageFormNeedsAllFiveFields) {
  handle a("Meta|Msg|1"), b("Meta|Msg|2");
  EXPECT_TRUE(camerametadatarecord_set_name(a, text("n")));
  EXPECT_TRUE(camerametadatarecord_set_orientation(a, ORIENTATION_Rotate180));
  message m;
  ASSERT_TRUE(camerametadatarecord_add(a, m));
  EXPECT_TRUE(camerametadatarecord_scan(b, m.root()));
  EXPECT_TRUE(camerametadata_eq(camerametadatarecord_value(a), camerametadatarecord_value(b)));
  // The same message again brings an equal timestamp and equal content, so nothing changes.
  EXPECT_FALSE(camerametadatarecord_scan(b, m.root()));

  handle c("Meta|Msg|3");
  // Holds four of the five fields, with no trigger index. The record has taken no edit before, so
  // it is the incomplete message that is refused, and no part of it may be stored.
  message partial;
  msgbuilder_add(partial, CAMERAFIELD_CameraMetadataTimestamp, 5LL);
  msgbuilder_add(partial, CAMERAFIELD_CameraName, text("x"));
  msgbuilder_add(partial, CAMERAFIELD_CameraGroup, text("y"));
  msgbuilder_add(partial, CAMERAFIELD_CameraOrientation, text("None"));
  EXPECT_FALSE(camerametadatarecord_scan(c, partial.root()));
  EXPECT_EQ(c.name(), "");

  cameratest::camerametadatarecord_scope unbound;
  // The message itself is complete and was accepted above; a holder that was never resolved has no
  // record to put it in.
  EXPECT_FALSE(camerametadatarecord_scan(unbound, m.root()));
}
