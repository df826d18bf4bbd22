// The GRID vocabulary: message and field id tables, and the names as the
// registries and the JSON form see them.
#include <gtest/gtest.h>

#include <string>

#include "message_test_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/core/json.h"
#include "tl/core/msgjson.h"
#include "tl/core/msgname.h"
#include "tltest.h"

using namespace tl;
using cameratest::s;
using cameratest::text;

// Pins the numbers as well as the names, since the ids travel in messages and a shifted one would
// be read as another request. Lookup ignores case: "shoot" finds 2011. An unknown or empty name
// gives 2054, one past the last id.
TEST(GridVocabulary, MessageIdsKeepTheirNumbersAroundTheReservedOnes) {
  EXPECT_EQ(gridmsg_from_str("shoot"), GRIDMSG_Shoot);
  EXPECT_EQ(int(GRIDMSG_Shoot), 2011);
  EXPECT_EQ(gridmsg_from_str("NoSuchMessage"), 2054);
  EXPECT_EQ(gridmsg_from_str(""), 2054);
  EXPECT_EQ(int(GRIDMSG_TransferPhoto), 2033);
  EXPECT_EQ(int(GRIDMSG_LiveviewFPS), 2035);
  EXPECT_EQ(int(GRIDMSG_RelayCustomText), 2042);
  EXPECT_EQ(int(GRIDMSG_IncrementProperty), 2044);
  EXPECT_EQ(int(GRIDMSG_Transfer), 2053);
  // Reserved and out-of-range ids have no name; the range is valid as a whole.
  for (int id : {2034, 2043, 2054, 1999, 0, 65535}) EXPECT_EQ(s(gridmsg_to_str(gridmsg_t(id))), "Unknown") << id;
  // Validity is a plain range check from 2000 to 2053, both ends included. It does not tell
  // whether an id has a name.
  EXPECT_TRUE(gridmsg_is_valid(gridmsg_t(2000)));
  EXPECT_TRUE(gridmsg_is_valid(gridmsg_t(2053)));
  EXPECT_FALSE(gridmsg_is_valid(gridmsg_t(2054)));
  EXPECT_FALSE(gridmsg_is_valid(gridmsg_t(1999)));
  int named = 0;
  for (int id = 2000; id <= 2053; ++id) {
    const std::string name = s(gridmsg_to_str(gridmsg_t(id)));
    if (id == 2034 || id == 2043) continue;
    EXPECT_NE(name, "Unknown") << id;
    EXPECT_EQ(gridmsg_from_str(text(name)), id) << name;
    named += 1;
  }
  // The ids 2000 to 2053 are 54 numbers, and leaving out the reserved 2034 and 2043 gives 52.
  // Adding a message moves the end of the range and this count together.
  EXPECT_EQ(named, 52);
}

// The same rules as for the messages: 2033 is one past the last field and stands for a name that
// is not found, while 2022 to 2025 are reserved and nameless.
TEST(GridVocabulary, FieldIdsKeepTheirNumbersAroundTheReservedOnes) {
  EXPECT_EQ(gridfield_from_str("nodeselection"), GRIDFIELD_NodeSelection);
  EXPECT_EQ(int(GRIDFIELD_NodeSelection), 2028);
  EXPECT_EQ(int(GRIDFIELD_NodeInfo), 2021);
  EXPECT_EQ(int(GRIDFIELD_NodeDiskSpace), 2026);
  EXPECT_EQ(int(GRIDFIELD_NodeMemoryUsage), 2032);
  EXPECT_EQ(gridfield_from_str("NoSuchField"), 2033);
  for (int id : {2022, 2023, 2024, 2025, 2033}) EXPECT_EQ(s(gridfield_to_str(gridfield_t(id))), "Unknown") << id;
  EXPECT_TRUE(gridfield_is_valid(gridfield_t(2000)));
  EXPECT_TRUE(gridfield_is_valid(gridfield_t(2032)));
  EXPECT_FALSE(gridfield_is_valid(gridfield_t(2033)));
  for (int id = 2000; id <= 2032; ++id) {
    if (id >= 2022 && id <= 2025) continue;
    const std::string name = s(gridfield_to_str(gridfield_t(id)));
    // Each name must lead back to its own id, so two fields sharing one name, or a name set
    // against the wrong number, would fail here.
    EXPECT_EQ(gridfield_from_str(text(name)), id) << name;
  }
}

// Once registered, the names are what the JSON form of a GRID request uses.
TEST(GridVocabulary, RegisteredNamesCarryJsonRequests) {
  // The camera fields are registered too, because the request below uses CameraSelection, which is
  // a camera field and not a GRID one. Registration has to come before the lookups by name.
  camerafield_register_msgmap();
  gridmsg_register_msgmap();
  gridfield_register_msgmap();
  string_t name = msgid_to_str(GRIDMSG_PowerZoomDirection);
  EXPECT_EQ(s(name), "PowerZoomDirection");
  // The returned string belongs to the caller, so it is ended before the variable takes the next
  // name.
  string_term(name);
  name = msgfield_to_str(GRIDFIELD_NodeKeys);
  EXPECT_EQ(s(name), "NodeKeys");
  string_term(name);
  EXPECT_EQ(msgid_from_str(text("Transfer")), GRIDMSG_Transfer);
  EXPECT_EQ(msgfield_from_str(text("NetworkEndpoint")), GRIDFIELD_NetworkEndpoint);

  json_t doc;
  json_init(doc);
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  ASSERT_TRUE(json_load(doc, text(R"({"msg_type": "Request", "msg_id": "Connect", "CameraSelection": "All"})")));
  // The converted message lives in the builder and is not freed on its own, so every read of it
  // comes before the unlock and term below.
  const msg_t* msg = msgbuilder_convert(b, doc);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg_id(msg), GRIDMSG_Connect);
  EXPECT_EQ(msg_type(msg), MSGTYPE_Request);
  // "msg_type" and "msg_id" go into the message header, which leaves the camera selection as the
  // only data field.
  EXPECT_EQ(cameratest::field_ids(msg_data(msg)), std::vector<uint16_t>{CAMERAFIELD_CameraSelection});
  EXPECT_EQ(cameratest::str_field(msg_data(msg), CAMERAFIELD_CameraSelection), "All");
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  json_term(doc);
}
