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

// Checks how camera metadata kept under a key is merged, shared between handles and carried in a
// message. The tests open records by key, offer them values or edits, and read the result back
// through the record. An offer wins with a newer timestamp, or at an equal one with different
// content. Handles on one key see one value, so each test uses keys of its own and its edits
// cannot disturb another's.
struct handle {
  camerametadatarecord_t h;
  explicit handle(const char* key) {
    camerametadatarecord_init(h);
    // EXPECT, not ASSERT: a fatal assertion returns from the function, which GoogleTest does not
    // support in a constructor.
    EXPECT_TRUE(camerametadatarecord_resolve(h, text(key)));
  }
  ~handle() { camerametadatarecord_term(h); }
  std::string name() { return s(camerametadatarecord_value(h).name); }
};

struct offer {
  camerametadata_t m;
  offer(int64_t timestamp, const char* name, const char* group = "g") {
    camerametadata_init(m);
    m.timestamp = timestamp;
    string_set(m.name, name);
    string_set(m.group, group);
  }
  ~offer() { camerametadata_term(m); }
};

// Puts the clock back when the scope ends, also when a failed assertion returns early, so later
// tests run on unshifted time.
struct clock_offset {
  ~clock_offset() { time_set_test_offset(0, 0); }
};

}  // namespace

TEST(CameraMetadata, NewestTimestampWinsWhateverTheOrder) {
  handle a("Meta|Order|1"), b("Meta|Order|2");
  offer early(1000, "early"), late(2000, "late");
  EXPECT_TRUE(camerametadatarecord_update(a.h, early.m));
  EXPECT_TRUE(camerametadatarecord_update(a.h, late.m));
  EXPECT_TRUE(camerametadatarecord_update(b.h, late.m));
  EXPECT_FALSE(camerametadatarecord_update(b.h, early.m));
  EXPECT_EQ(a.name(), "late");
  EXPECT_EQ(b.name(), "late");

  // Equal timestamp: only different content is a change; the group alone counts.
  offer same(2000, "late"), regroup(2000, "late", "other");
  EXPECT_FALSE(camerametadatarecord_update(a.h, same.m));
  EXPECT_TRUE(camerametadatarecord_update(a.h, regroup.m));
  EXPECT_EQ(s(camerametadatarecord_value(a.h).group), "other");
}

TEST(CameraMetadata, HandlesOfOneKeyShareTheValue) {
  handle a("Meta|Shared|1"), b("Meta|Shared|1");
  EXPECT_TRUE(camerametadatarecord_set_name(a.h, text("front")));
  EXPECT_TRUE(camerametadatarecord_is_stale(b.h));
  // Reading the value is what clears the stale mark, so the check above must come before this
  // line.
  EXPECT_EQ(b.name(), "front");
  EXPECT_FALSE(camerametadatarecord_is_stale(b.h));
  EXPECT_GT(camerametadatarecord_value(b.h).timestamp, 0);
  EXPECT_TRUE(camerametadatarecord_set_trigger_index(b.h, 9));
  EXPECT_EQ(camerametadatarecord_value(a.h).trigger_index, 9u);
  // Writing back the value already held is no change, so it returns false.
  EXPECT_FALSE(camerametadatarecord_set(a.h, camerametadatarecord_value(a.h)));
}

TEST(CameraMetadata, DefaultNameOnlyUntilTheFirstEdit) {
  {
    camerametadatarecord_t h;
    camerametadatarecord_init(h);
    ASSERT_TRUE(camerametadatarecord_resolve(h, text("Meta|Default|1"), text("Camera 1")));
    EXPECT_EQ(s(camerametadatarecord_value(h).name), "Camera 1");
    EXPECT_TRUE(camerametadatarecord_set_name(h, text("mine")));
    // Resolved while h is still open; the default offered again must not replace the edited name.
    camerametadatarecord_t again;
    camerametadatarecord_init(again);
    ASSERT_TRUE(camerametadatarecord_resolve(again, text("Meta|Default|1"), text("Camera 1")));
    EXPECT_EQ(s(camerametadatarecord_value(again).name), "mine");
    camerametadatarecord_term(again);
    camerametadatarecord_term(h);
  }
}

// A peer's clock (or a forged message) far in the future counts as only a
// bounded time ahead, so edits made after that bound win again.
TEST(CameraMetadata, FarFutureTimestampDoesNotWinForever) {
  clock_offset reset;
  handle a("Meta|Future|1");
  offer forged(INT64_MAX, "forged");
  EXPECT_TRUE(camerametadatarecord_update(a.h, forged.m));
  EXPECT_EQ(a.name(), "forged");
  const int64_t stored = camerametadatarecord_value(a.h).timestamp;
  // The clock is read again after the update, so the limit here is no lower than the one at the
  // merge.
  EXPECT_LE(stored, time_usec() + CAMERAMETADATA_MAX_AHEAD_USEC);
  offer soon(time_usec(), "too soon");
  EXPECT_FALSE(camerametadatarecord_update(a.h, soon.m));

  // One second past the bound: a value stored at time T carries at most T + bound, and the clock
  // now reads at least T + bound + 1 s, so the local edit is newer.
  time_set_test_offset(0, CAMERAMETADATA_MAX_AHEAD_USEC + 1000000);
  offer local(time_usec(), "local");
  EXPECT_TRUE(camerametadatarecord_update(a.h, local.m));
  EXPECT_EQ(a.name(), "local");
}

TEST(CameraMetadata, MessageFormNeedsAllFiveFields) {
  handle a("Meta|Msg|1"), b("Meta|Msg|2");
  EXPECT_TRUE(camerametadatarecord_set_name(a.h, text("n")));
  EXPECT_TRUE(camerametadatarecord_set_orientation(a.h, ORIENTATION_Rotate180));
  message m;
  ASSERT_TRUE(camerametadatarecord_add(a.h, m.b));
  EXPECT_TRUE(camerametadatarecord_scan(b.h, m.root()));
  EXPECT_TRUE(camerametadata_eq(camerametadatarecord_value(a.h), camerametadatarecord_value(b.h)));
  EXPECT_FALSE(camerametadatarecord_scan(b.h, m.root()));

  handle c("Meta|Msg|3");
  message partial;
  // Four of the five fields, the trigger index left out; the scan must refuse the whole message
  // rather than merge a part, so the name stays empty.
  msgbuilder_add(partial.b, CAMERAFIELD_CameraMetadataTimestamp, 5LL);
  msgbuilder_add(partial.b, CAMERAFIELD_CameraName, text("x"));
  msgbuilder_add(partial.b, CAMERAFIELD_CameraGroup, text("y"));
  msgbuilder_add(partial.b, CAMERAFIELD_CameraOrientation, text("None"));
  EXPECT_FALSE(camerametadatarecord_scan(c.h, partial.root()));
  EXPECT_EQ(c.name(), "");

  // Initialised but never resolved to a key, so even a complete message has no value to merge
  // into.
  camerametadatarecord_t unbound;
  camerametadatarecord_init(unbound);
  EXPECT_FALSE(camerametadatarecord_scan(unbound, m.root()));
  camerametadatarecord_term(unbound);
}
