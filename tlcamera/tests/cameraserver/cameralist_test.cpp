// Camera and photo selection lists over the transport manager's devices,
// simulated cameras standing in for USB ones; the test thread is the
// camera thread.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "message_test_support.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/cameralist.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/trmanager.h"
#include "tl/core/config.h"
#include "tltest.h"

using namespace tl;
using cameratest::message_t;

namespace {

// Checks how a request's selection fields become a list of cameras or photos. The fixture opens a
// manager with four simulated cameras, found again by the keys built here: camera 2 is
// Nikon|D5300|TEST_2_2. Camera tests set trigger indexes and groups through the shared metadata,
// build a request and compare the list's keys with those expected. The last argument of the list
// calls asks to leave out cameras a worker holds, which hand_to_worker imitates. A true result
// with an empty list means a valid selection that matched nothing usable; false means the
// selection could not be met.
std::string key_of_camera(int i) { return "Nikon|D5300|TEST_" + std::to_string(i % 6) + "_" + std::to_string(i); }

using tltest::set_setting;

class SelectionList : public ::testing::Test {
 protected:
  trmanager_scope manager;

  void SetUp() override {
    set_setting("tlcamera.num_test_devices", "4");
    trmanager_open(manager);
    ASSERT_TRUE(trmanager_detect(manager));
    ASSERT_EQ(hashtable_size(trmanager_devices(manager)), 4u);
  }
  // Held cameras are made available and their handles ended while the manager is still open; the
  // count goes back to 0 so later tests start without simulated cameras.
  void TearDown() override {
    for (trdevice_t& d : held) {
      trdevice_set_available(d, true);
      trdevice_term(d);
    }
    trmanager_close(manager);
    set_setting("tlcamera.num_test_devices", "0");
  }

  // The record closes on return, so the lists must find these values later by the camera's key.
  void set_metadata(int camera, uint32_t trigger_index, const std::string& group) {
    cameratest::camerametadatarecord_scope record;
    ASSERT_TRUE(camerametadatarecord_resolve(record, tltest::text(key_of_camera(camera))));
    camerametadatarecord_set_trigger_index(record, trigger_index);
    camerametadatarecord_set_group(record, tltest::text(group));
  }

  // As if a download worker had the camera.
  void hand_to_worker(int camera) {
    trdevice_t d;
    trdevice_init(d);
    ASSERT_TRUE(trmanager_find_device(manager, tltest::text(key_of_camera(camera)), d));
    trdevice_set_available(d, false);
    // No trdevice_term here: the entry in held keeps the camera unavailable until TearDown
    // releases it.
    held.push_back(d);
  }

  // Without extra fields the request carries the mode alone, which is how the cases of a missing
  // key, group or key list are made.
  static message_t cameras(const std::string& mode, const std::function<void(msgbuilder_t&)>& more = nullptr) {
    return cameratest::build(GRIDMSG_Connect, MSGTYPE_Request, [&](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_CameraSelection, mode);
      if (more) more(b);
    });
  }

  static std::vector<std::string> keys(cameralist_t& list) {
    std::vector<std::string> out;
    for (const trdevice_t& d : cameralist_devices(list)) out.push_back(cameratest::s(trdevice_key(d)));
    return out;
  }

  std::vector<trdevice_t> held;
};

}  // namespace

TEST_F(SelectionList, CamerasComeOutInTriggerOrder) {
  set_metadata(0, 3, "");
  set_metadata(1, 1, "");
  set_metadata(2, 2, "");
  // Cameras 2 and 3 share index 2, so either may come first; only 1 at the front and 0 at the end
  // are fixed.
  set_metadata(3, 2, "");
  cameralist_scope list;
  EXPECT_TRUE(cameralist_get(list, cameras("All").get(), false));
  const std::vector<std::string> k = keys(list);
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k[0], key_of_camera(1));
  EXPECT_TRUE((k[1] == key_of_camera(2) && k[2] == key_of_camera(3)) ||
              (k[1] == key_of_camera(3) && k[2] == key_of_camera(2)));
  EXPECT_EQ(k[3], key_of_camera(0));
  for (size_t i = 1; i < k.size(); ++i)
    EXPECT_LE(trdevice_trigger_index(array_get(cameralist_devices(list), i - 1)),
              trdevice_trigger_index(array_get(cameralist_devices(list), i)));
}

struct mode_case_t {
  const char* name;
  std::function<void(msgbuilder_t&)> fields;
  bool result;
  std::vector<int> cameras;  // expected, in trigger order (all indexes distinct)
};

TEST_F(SelectionList, ModesResolveAsTheyShould) {
  // Indexes 10, 9, 8, 7 for cameras 0 to 3, so trigger order is 3, 2, 1, 0, the reverse of camera
  // order; 0 and 1 are in Left, 2 and 3 in right.
  for (int i = 0; i < 4; ++i) set_metadata(i, uint32_t(10 - i), i < 2 ? "Left" : "right");
  // Mode names ignore case, group names do not: Group with left finds nobody, yet succeeds with an
  // empty list. A mode without the field it needs, an unknown mode and a Single key no camera has
  // all return false.
  const mode_case_t cases[] = {
      {"None", nullptr, true, {}},
      {"single", [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraKey, key_of_camera(2)); }, true, {2}},
      {"SINGLE",
       [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraKey, "Nikon|D5300|nope"); },
       false,
       {}},
      {"Single", nullptr, false, {}},
      {"Group", [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraGroup, "Left"); }, true, {1, 0}},
      {"Group", [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraGroup, "left"); }, true, {}},
      {"Group", nullptr, false, {}},
      {"Multiple",
       [](msgbuilder_t& b) {
         // An unknown key among several is skipped without failing the rest, and the answer
         // follows trigger order, not the order given: 3 (index 7) before 0 (index 10).
         cameratest::add_keys(b, CAMERAFIELD_CameraKeys, {key_of_camera(0), "Nikon|x|y", key_of_camera(3)});
       },
       true,
       {3, 0}},
      {"Multiple", nullptr, false, {}},
      {"All", nullptr, true, {3, 2, 1, 0}},
      {"Some", nullptr, false, {}},
  };
  for (const mode_case_t& c : cases) {
    SCOPED_TRACE(c.name);
    cameralist_scope list;
    EXPECT_EQ(cameralist_get(list, cameras(c.name, c.fields).get(), false), c.result);
    std::vector<std::string> expected;
    for (int i : c.cameras) expected.push_back(key_of_camera(i));
    EXPECT_EQ(keys(list), expected);
  }
  cameralist_scope list;
  // No selection field at all, then no message at all: both return false.
  EXPECT_FALSE(cameralist_get(list, cameratest::header_only(GRIDMSG_Connect, MSGTYPE_Request).get(), false));
  EXPECT_FALSE(cameralist_get(list, nullptr, false));
}

TEST_F(SelectionList, CamerasAWorkerHoldsAreLeftOutOnlyWhenAskedTo) {
  for (int i = 0; i < 4; ++i) set_metadata(i, uint32_t(i), i == 1 ? "G" : "");
  hand_to_worker(1);
  auto single =
      cameras("Single", [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraKey, key_of_camera(1)); });
  {
    cameralist_scope list;
    // The key names a known camera, so leaving it out gives an empty list and still true, unlike
    // an unknown key.
    EXPECT_TRUE(cameralist_get(list, single.get(), true));
    EXPECT_TRUE(keys(list).empty());
  }
  {
    cameralist_scope list;
    EXPECT_TRUE(cameralist_get(list, single.get(), false));
    EXPECT_EQ(keys(list), std::vector<std::string>{key_of_camera(1)});
  }
  {
    // Its group is read from the shared metadata, not from the camera record.
    cameralist_scope list;
    auto group = cameras("Group", [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_CameraGroup, "G"); });
    EXPECT_TRUE(cameralist_get(list, group.get(), false));
    EXPECT_EQ(keys(list), std::vector<std::string>{key_of_camera(1)});
  }
  cameralist_scope all;
  EXPECT_TRUE(cameralist_get(all, cameras("All").get(), true));
  EXPECT_EQ(keys(all), (std::vector<std::string>{key_of_camera(0), key_of_camera(2), key_of_camera(3)}));
}

TEST_F(SelectionList, PhotoSelectionsNeedTrackedPhotos) {
  auto photos = [](const std::string& mode, const std::function<void(msgbuilder_t&)>& more) {
    return cameratest::build(GRIDMSG_Download, MSGTYPE_Request, [&](msgbuilder_t& b) {
      cameratest::add_text(b, CAMERAFIELD_PhotoSelection, mode);
      if (more) more(b);
    });
  };
  photolist_scope list;
  EXPECT_TRUE(photolist_get(list, photos("None", nullptr).get(), false));
  // An unknown photo fails a Single; unknown keys in the Multiple below are dropped, leaving an
  // empty list that succeeds.
  EXPECT_FALSE(photolist_get(
      list,
      photos("Single", [](msgbuilder_t& b) { cameratest::add_text(b, CAMERAFIELD_PhotoKey, "no such photo"); }).get(),
      false));
  EXPECT_FALSE(photolist_get(list, photos("Single", nullptr).get(), false));
  EXPECT_TRUE(photolist_get(list,
                            photos("Multiple",
                                   [](msgbuilder_t& b) {
                                     cameratest::add_keys(b, CAMERAFIELD_PhotoKeys, {"a", "b"});
                                   })
                                .get(),
                            false));
  EXPECT_TRUE(photolist_get(list, photos("All", nullptr).get(), false));
  EXPECT_FALSE(photolist_get(list, photos("Any", nullptr).get(), false));
  EXPECT_EQ(array_size(photolist_objects(list)), 0u);
}

TEST_F(SelectionList, APhotoOnACameraAWorkerHoldsIsRefusedWhenAvailableOnesAreAsked) {
  trdevice_scope device;
  ASSERT_TRUE(trmanager_find_device(manager, tltest::text(key_of_camera(2)), device));
  mtpdevice_t& mtp = trdevice_mtp(device);
  mtpobject_t* object = mtpobject_new();
  ASSERT_NE(object, nullptr);
  string_set(object->photo.key, tltest::text("photo-1"));
  string_set(object->photo.owner, trdevice_key(device));
  // Read before the append: the current size is the slot the object is about to take, so
  // owner_index matches its place in mtp.objects.
  object->owner_index = array_size(mtp.objects);
  ASSERT_TRUE(array_append(mtp.objects, object));
  // The selection looks among photos the manager tracks, so the object is registered there as well
  // as with its device.
  trmanager_add(manager, device, object);
  auto single = cameratest::build(GRIDMSG_Reshoot, MSGTYPE_Request, [](msgbuilder_t& b) {
    cameratest::add_text(b, CAMERAFIELD_PhotoSelection, "Single");
    cameratest::add_text(b, CAMERAFIELD_PhotoKey, "photo-1");
  });
  {
    photolist_scope list;
    EXPECT_TRUE(photolist_get(list, single.get(), true));
    ASSERT_EQ(array_size(photolist_objects(list)), 1u);
    EXPECT_EQ(trobject_mtp(array_get(photolist_objects(list), 0)), object);
  }
  hand_to_worker(2);
  photolist_scope held_list;
  // A held camera makes a Single photo fail, where the camera list for a held camera gave true and
  // an empty list.
  EXPECT_FALSE(photolist_get(held_list, single.get(), true));
  EXPECT_TRUE(array_is_empty(photolist_objects(held_list)));
  photolist_scope any;
  EXPECT_TRUE(photolist_get(any, single.get(), false));
  EXPECT_EQ(array_size(photolist_objects(any)), 1u);
}
