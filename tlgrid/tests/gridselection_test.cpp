// Selections: validity, expansion, and their encodings in GRID messages; the
// GRID header and field order; data lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_test_support.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tltest.h"

using namespace tl;
using gridtest::message_t;
using gridtest::s;
using gridtest::text;

namespace {

// Each test gets a fresh grid and one selection of every kind, all initialised here and released
// in TearDown. The helpers make records inside that grid through its find calls with creation on,
// so the selections and the expected lists hold plain pointers to grid records, and a pointer
// comparison is enough to show that the same record came back.
struct GridSelection : ::testing::Test {
  grid_t grid;
  gridcameraselection_t cam;
  gridnodeselection_t node;
  gridphotoselection_t photo;
  gridbarcodeselection_t barcode;
  void SetUp() override {
    grid_init(grid);
    gridcameraselection_init(cam);
    gridnodeselection_init(node);
    gridphotoselection_init(photo);
    gridbarcodeselection_init(barcode);
  }
  // The selections go before the grid because they point at records that live in it.
  void TearDown() override {
    gridcameraselection_term(cam);
    gridnodeselection_term(node);
    gridphotoselection_term(photo);
    gridbarcodeselection_term(barcode);
    grid_term(grid);
  }
  // Finds or creates the camera for the key. The group is written to the metadata only when one is
  // given, so a second call without a group leaves an earlier one as it was.
  gridcamera_t* camera(const std::string& key, const char* group = nullptr) {
    gridcamera_t* c = grid_find_camera(grid, text(key), true);
    if (c && group) camerametadatarecord_set_group(c->camera.metadata, text(group));
    return c;
  }
  gridphoto_t* make_photo(const std::string& key) { return grid_find_photo(grid, text(key), true); }
  gridnode_t* peer(const std::string& key) { return grid_find_node(grid, text(key), true); }
  void local_address() { grid_set_local_address(grid, text("127.0.0.1"), text("tcp://127.0.0.1:5555")); }

  // One message of `id` whose body the fill writes with the grid's builder.
  template <typename Fill>
  message_t build(gridmsg_t id, Fill fill, bool* built = nullptr) {
    // The lock is held from before gridmsg_begin until the message has been copied, because msg
    // comes from the shared builder and the next build reuses that builder.
    msgbuilder_lock(grid.msgbuilder);
    msg_t* msg = nullptr;
    // The chain stops at the first step that fails. A fill that returns false means gridmsg_end is
    // not run, msg stays null and the returned message has no words, which is what callers test
    // before reading it.
    const bool ok = gridmsg_begin(grid, grid.msgbuilder, id) && fill(grid.msgbuilder) &&
                    gridmsg_end(grid, grid.msgbuilder, MSGTYPE_Request, &msg);
    message_t m;
    if (ok) m = gridtest::copy_of(msg);
    msgbuilder_unlock(grid.msgbuilder);
    if (built) *built = ok;
    return m;
  }
};

// Copies a list into a vector so that EXPECT_EQ compares length, order and record identity in one
// go. Two records count as equal only if they are the same object, not merely alike.
template <typename T>
std::vector<T*> items(const array_t<T*>& list) {
  return std::vector<T*>(begin(list), end(list));
}

}  // namespace

TEST_F(GridSelection, Validity) {
  gridcamera_t* c = camera("Sony|A1|v1");
  // One row says which mode is set, which of the three members are filled, and whether the result
  // should be valid.
  struct row_t {
    cameraselection_t mode;
    bool with_record, with_list, with_group;
    bool valid;
  };
  // Single, Group and Multiple each appear twice: once with every member filled except the one the
  // mode needs, which must be invalid, and once with that member alone, which must be valid. All
  // is valid with nothing filled, while None and Unknown stay invalid even with everything filled.
  const row_t rows[] = {
      {CAMERASELECTION_None, true, true, true, false},      {CAMERASELECTION_Single, false, true, true, false},
      {CAMERASELECTION_Single, true, false, false, true},   {CAMERASELECTION_Group, true, true, false, false},
      {CAMERASELECTION_Group, false, false, true, true},    {CAMERASELECTION_Multiple, true, false, true, false},
      {CAMERASELECTION_Multiple, false, true, false, true}, {CAMERASELECTION_All, false, false, false, true},
      {CAMERASELECTION_Unknown, true, true, true, false},
  };
  for (const row_t& r : rows) {
    // Without the clear, members from the previous row would leak in. The None row fills the
    // record, so the next row, a Single without a record, would wrongly find one and count as
    // valid.
    gridcameraselection_clear(cam);
    cam.mode = r.mode;
    if (r.with_record) cam.camera = c;
    if (r.with_list) array_append(cam.cameras, c);
    if (r.with_group) string_set(cam.group, "Left");
    EXPECT_EQ(gridcameraselection_is_valid(cam), r.valid) << s(cameraselection_to_str(r.mode));
  }
  // The last row filled the record, the list and the group, so each of the checks below sees a
  // member that really had to be reset.
  gridcameraselection_clear(cam);
  EXPECT_EQ(cam.mode, CAMERASELECTION_None);
  EXPECT_EQ(cam.camera, nullptr);
  EXPECT_TRUE(array_is_empty(cam.cameras));
  EXPECT_TRUE(string_is_empty(cam.group));

  // The other kinds share the rule for their modes.
  EXPECT_FALSE(gridnodeselection_is_valid(node));
  // All needs no record, but switching the same selection to Single makes it invalid until a node
  // is set.
  node.mode = GRIDNODESELECTIONMODE_All;
  EXPECT_TRUE(gridnodeselection_is_valid(node));
  node.mode = GRIDNODESELECTIONMODE_Single;
  EXPECT_FALSE(gridnodeselection_is_valid(node));
  node.node = grid_local_node(grid);
  EXPECT_TRUE(gridnodeselection_is_valid(node));
  // A Multiple with an empty list is invalid; one entry is enough to make it valid.
  photo.mode = PHOTOSELECTION_Multiple;
  EXPECT_FALSE(gridphotoselection_is_valid(photo));
  array_append(photo.photos, make_photo("v-1"));
  EXPECT_TRUE(gridphotoselection_is_valid(photo));
  barcode.mode = PHOTOSELECTION_All;
  EXPECT_TRUE(gridbarcodeselection_is_valid(barcode));
  barcode.mode = PHOTOSELECTION_Single;
  EXPECT_FALSE(gridbarcodeselection_is_valid(barcode));
}

TEST_F(GridSelection, ExpansionByMode) {
  // All on an empty store is valid and names nothing.
  photo.mode = PHOTOSELECTION_All;
  EXPECT_TRUE(gridphotoselection_is_valid(photo));
  grid_computelist(grid, photo, grid.photo_list);
  EXPECT_TRUE(array_is_empty(grid.photo_list));

  // The group names differ in ways a loose comparison would miss: b differs from a only in case, c
  // only by a trailing space, and e has no group set. Only a and d match "Left" exactly.
  gridcamera_t* a = camera("Sony|A1|g1", "Left");
  gridcamera_t* b = camera("Sony|A1|g2", "left");
  gridcamera_t* c = camera("Sony|A1|g3", "Left ");
  gridcamera_t* d = camera("Sony|A1|g4", "Left");
  gridcamera_t* e = camera("Sony|A1|g5");
  // Group: byte for byte, in the grid's order.
  cam.mode = CAMERASELECTION_Group;
  string_set(cam.group, "Left");
  // The output list is replaced, not added to. The same camera_list holds 2 records after this
  // call, then 4, 5, 1 and finally 0 as the mode changes below.
  grid_computelist(grid, cam, grid.camera_list);
  EXPECT_EQ(items(grid.camera_list), (std::vector<gridcamera_t*>{a, d}));
  // Multiple: the selection's order, duplicates kept.
  gridcameraselection_clear(cam);
  cam.mode = CAMERASELECTION_Multiple;
  // The order is neither creation order nor sorted, and e comes twice, so an expansion that sorts
  // or drops duplicates would fail the comparison.
  for (gridcamera_t* x : {e, b, e, a}) array_append(cam.cameras, x);
  grid_computelist(grid, cam, grid.camera_list);
  EXPECT_EQ(items(grid.camera_list), (std::vector<gridcamera_t*>{e, b, e, a}));
  // All: creation order.
  cam.mode = CAMERASELECTION_All;
  // The selection still lists e, b, e, a from the Multiple step. All ignores that list and takes
  // the five cameras of the grid, and the Single below likewise looks at its own record only.
  grid_computelist(grid, cam, grid.camera_list);
  EXPECT_EQ(items(grid.camera_list), (std::vector<gridcamera_t*>{a, b, c, d, e}));
  // Single, and a Single without its record.
  cam.mode = CAMERASELECTION_Single;
  cam.camera = c;
  grid_computelist(grid, cam, grid.camera_list);
  EXPECT_EQ(items(grid.camera_list), (std::vector<gridcamera_t*>{c}));
  cam.camera = nullptr;
  grid_computelist(grid, cam, grid.camera_list);
  EXPECT_TRUE(array_is_empty(grid.camera_list));
  // None names nothing, and expanding it is a caller's slip.
  {
    // Collects the assertions raised until the end of this block. The count of 2 at the end is one
    // for the camera selection and one for the node selection.
    tltest::expect_asserts expected;
    cam.mode = CAMERASELECTION_None;
    // The list was already empty after the Single without a record, so one camera is put in first.
    // Only then does the empty result show that expanding None clears the list instead of
    // returning early and leaving old records behind.
    array_append(grid.camera_list, a);
    grid_computelist(grid, cam, grid.camera_list);
    EXPECT_TRUE(array_is_empty(grid.camera_list));
    node.mode = GRIDNODESELECTIONMODE_None;
    grid_computelist(grid, node, grid.node_list);
    EXPECT_TRUE(array_is_empty(grid.node_list));
    EXPECT_EQ(expected.count(), 2u);
  }
  // Larger modes name nothing either.
  cam.mode = cameraselection_t(17);
  grid_computelist(grid, cam, grid.camera_list);
  EXPECT_TRUE(array_is_empty(grid.camera_list));
  // Barcodes expand like photos.
  gridbarcode_t* b1 = grid_find_barcode(grid, text("bc-1"), true);
  gridbarcode_t* b2 = grid_find_barcode(grid, text("bc-2"), true);
  barcode.mode = PHOTOSELECTION_All;
  grid_computelist(grid, barcode, grid.barcode_list);
  EXPECT_EQ(items(grid.barcode_list), (std::vector<gridbarcode_t*>{b1, b2}));
  // The barcode list of the selection is still empty here, since All did not need it, so the
  // single appended record is the whole expected result.
  barcode.mode = PHOTOSELECTION_Multiple;
  array_append(barcode.barcodes, b2);
  grid_computelist(grid, barcode, grid.barcode_list);
  EXPECT_EQ(items(grid.barcode_list), (std::vector<gridbarcode_t*>{b2}));
}

// Every kind and mode written and read back on the same grid: the fields
// come after the GRID header, and reading gives the same records.
TEST_F(GridSelection, EncodingsRoundTrip) {
  // Has to come before any message is built: the expected field lists below begin with the header,
  // and the local node is expected under this address.
  local_address();
  gridcamera_t* c1 = camera("Canon|R3|e1");
  gridcamera_t* c2 = camera("Canon|R3|e2");
  gridphoto_t* p1 = make_photo("e-photo-1");
  gridphoto_t* p2 = make_photo("e-photo-2");
  gridnode_t* n2 = peer("127.0.0.2");
  gridnode_t* local = grid_local_node(grid);
  const std::vector<uint16_t> header{GRIDFIELD_NetworkAddress, GRIDFIELD_NetworkEndpoint, GRIDFIELD_NetworkMode};
  // Puts the three header fields in front of the fields that a selection is expected to write, so
  // the cases list only their own.
  auto with_header = [&](std::vector<uint16_t> rest) {
    std::vector<uint16_t> all = header;
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };

  // The list holds the record of a Single as its first entry, or the records of a Multiple in
  // order. The fields are those expected after the header.
  struct camera_case_t {
    cameraselection_t mode;
    std::vector<gridcamera_t*> list;
    std::vector<uint16_t> fields;
  };
  // The mode field comes first, followed by at most one field for what the mode needs: a key, a
  // group or an array of keys. The Multiple case names c2, c1, c2, so a reader that sorts the keys
  // or merges duplicates would be caught.
  const camera_case_t camera_cases[] = {
      {CAMERASELECTION_Single, {c2}, {CAMERAFIELD_CameraSelection, CAMERAFIELD_CameraKey}},
      {CAMERASELECTION_Group, {}, {CAMERAFIELD_CameraSelection, CAMERAFIELD_CameraGroup}},
      {CAMERASELECTION_Multiple, {c2, c1, c2}, {CAMERAFIELD_CameraSelection, CAMERAFIELD_CameraKeys}},
      {CAMERASELECTION_All, {}, {CAMERAFIELD_CameraSelection}},
  };
  for (const camera_case_t& k : camera_cases) {
    SCOPED_TRACE(s(cameraselection_to_str(k.mode)));
    gridcameraselection_clear(cam);
    cam.mode = k.mode;
    if (k.mode == CAMERASELECTION_Single) cam.camera = k.list[0];
    if (k.mode == CAMERASELECTION_Multiple)
      for (gridcamera_t* x : k.list) array_append(cam.cameras, x);
    if (k.mode == CAMERASELECTION_Group) string_set(cam.group, "Back row");
    message_t m = build(GRIDMSG_Connect, [&](msgbuilder_t& b) { return gridmsg_add_cameraselection(grid, b, cam); });
    // An empty message has nothing to read, so the test stops here rather than going on with the
    // checks on its data.
    ASSERT_FALSE(m.words.empty());
    EXPECT_EQ(gridtest::field_ids(m.data()), with_header(k.fields));
    // Reading goes into a separate selection, so nothing left in cam can make the comparison
    // succeed. Creation is off, which means that each key has to lead back to a record the grid
    // already has.
    gridcameraselection_t back;
    gridcameraselection_init(back);
    EXPECT_TRUE(gridmsg_get_cameraselection(grid, m.data(), back, false));
    EXPECT_EQ(back.mode, k.mode);
    // All members are compared in every mode, not just the one in use. For Group, for example,
    // this expects a null record and an empty list on both sides.
    EXPECT_EQ(back.camera, cam.camera);
    EXPECT_EQ(items(back.cameras), items(cam.cameras));
    EXPECT_EQ(s(back.group), s(cam.group));
    gridcameraselection_term(back);
  }
  // The mode travels as its name in text, not as the number of the enum. The temporary message
  // lives until the end of the whole statement, so its data stays valid while the field is read
  // and compared.
  EXPECT_EQ(gridtest::str_field(build(GRIDMSG_Connect,
                                      [&](msgbuilder_t& b) {
                                        cam.mode = CAMERASELECTION_All;
                                        return gridmsg_add_cameraselection(grid, b, cam);
                                      })
                                    .data(),
                                CAMERAFIELD_CameraSelection),
            "All");

  // As for cameras, but with the expected key texts in place of field ids, because the key written
  // for the local node is worth checking by value.
  struct node_case_t {
    gridnodeselectionmode_t mode;
    std::vector<gridnode_t*> list;
    std::vector<std::string> keys;
  };
  const node_case_t node_cases[] = {
      {GRIDNODESELECTIONMODE_Single, {local}, {"127.0.0.1"}},  // the local node by this computer's address
      {GRIDNODESELECTIONMODE_Single, {n2}, {"127.0.0.2"}},
      {GRIDNODESELECTIONMODE_Multiple, {n2, local}, {"127.0.0.2", "127.0.0.1"}},
      {GRIDNODESELECTIONMODE_All, {}, {}},
  };
  for (const node_case_t& k : node_cases) {
    SCOPED_TRACE(s(gridnodeselectionmode_to_str(k.mode)));
    gridnodeselection_clear(node);
    node.mode = k.mode;
    if (k.mode == GRIDNODESELECTIONMODE_Single) node.node = k.list[0];
    if (k.mode == GRIDNODESELECTIONMODE_Multiple)
      for (gridnode_t* x : k.list) array_append(node.nodes, x);
    message_t m = build(GRIDMSG_CleanNode, [&](msgbuilder_t& b) { return gridmsg_add_nodeselection(grid, b, node); });
    ASSERT_FALSE(m.words.empty());
    // Single and Multiple are checked by the keys in the message. All has no keys, so there the
    // check is that the mode field is the only one after the header.
    if (k.mode == GRIDNODESELECTIONMODE_Single) {
      EXPECT_EQ(gridtest::str_field(m.data(), GRIDFIELD_NodeKey), k.keys[0]);
    } else if (k.mode == GRIDNODESELECTIONMODE_Multiple) {
      EXPECT_EQ(gridtest::keys_field(m.data(), GRIDFIELD_NodeKeys), k.keys);
    } else {
      EXPECT_EQ(gridtest::field_ids(m.data()), with_header({GRIDFIELD_NodeSelection}));
    }
    gridnodeselection_t back;
    gridnodeselection_init(back);
    EXPECT_TRUE(gridmsg_get_nodeselection(grid, m.data(), back, false));
    EXPECT_EQ(back.mode, k.mode);
    EXPECT_EQ(back.node, node.node);
    EXPECT_EQ(items(back.nodes), items(node.nodes));
    gridnodeselection_term(back);
  }

  struct photo_case_t {
    photoselection_t mode;
    std::vector<gridphoto_t*> list;
    std::vector<uint16_t> fields;
  };
  // The Multiple case lists p2 before p1, the reverse of their creation, so the order read back
  // must come from the message and not from the grid.
  const photo_case_t photo_cases[] = {
      {PHOTOSELECTION_Single, {p1}, {CAMERAFIELD_PhotoSelection, CAMERAFIELD_PhotoKey}},
      {PHOTOSELECTION_Multiple, {p2, p1}, {CAMERAFIELD_PhotoSelection, CAMERAFIELD_PhotoKeys}},
      {PHOTOSELECTION_All, {}, {CAMERAFIELD_PhotoSelection}},
  };
  for (const photo_case_t& k : photo_cases) {
    SCOPED_TRACE(s(photoselection_to_str(k.mode)));
    gridphotoselection_clear(photo);
    photo.mode = k.mode;
    if (k.mode == PHOTOSELECTION_Single) photo.photo = k.list[0];
    if (k.mode == PHOTOSELECTION_Multiple)
      for (gridphoto_t* x : k.list) array_append(photo.photos, x);
    message_t m = build(GRIDMSG_Download, [&](msgbuilder_t& b) { return gridmsg_add_photoselection(grid, b, photo); });
    ASSERT_FALSE(m.words.empty());
    EXPECT_EQ(gridtest::field_ids(m.data()), with_header(k.fields));
    gridphotoselection_t back;
    gridphotoselection_init(back);
    EXPECT_TRUE(gridmsg_get_photoselection(grid, m.data(), back, false));
    EXPECT_EQ(back.mode, k.mode);
    EXPECT_EQ(back.photo, photo.photo);
    EXPECT_EQ(items(back.photos), items(photo.photos));
    gridphotoselection_term(back);
  }

  // None is never written, so the message is not built.
  bool built = true;
  // A cleared selection has the mode None. The add call then returns false, the chain in build
  // stops before gridmsg_end, and built comes back false. The same holds for nodes and photos
  // below.
  gridcameraselection_clear(cam);
  build(
      GRIDMSG_Connect, [&](msgbuilder_t& b) { return gridmsg_add_cameraselection(grid, b, cam); }, &built);
  EXPECT_FALSE(built);
  gridnodeselection_clear(node);
  build(
      GRIDMSG_CleanNode, [&](msgbuilder_t& b) { return gridmsg_add_nodeselection(grid, b, node); }, &built);
  EXPECT_FALSE(built);
  gridphotoselection_clear(photo);
  build(
      GRIDMSG_Delete, [&](msgbuilder_t& b) { return gridmsg_add_photoselection(grid, b, photo); }, &built);
  EXPECT_FALSE(built);
}

// Reading what a peer wrote: missing and unknown modes, unknown keys, wrong
// field types, creation on request. None of it raises an assertion.
TEST_F(GridSelection, ReadingPeerEncodings) {
  using gridtest::add_keys;
  using gridtest::add_text;
  // These two records exist before any read, so with creation off their keys can be found while
  // others cannot.
  gridnode_t* n2 = peer("127.0.0.2");
  gridphoto_t* p1 = make_photo("r-photo-1");
  // The three readers build a message from fields put in by hand, which allows combinations the
  // gridmsg_add functions are not asked to write, such as a key without a mode. The result goes
  // into the selection of the fixture, which is not cleared between reads, so whatever the
  // previous read left is still there when the next one begins.
  auto read_node = [&](const std::function<void(msgbuilder_t&)>& fill, bool create = false) {
    message_t m = gridtest::build(GRIDMSG_RemoveNode, MSGTYPE_Request, fill);
    return gridmsg_get_nodeselection(grid, m.data(), node, create);
  };
  auto read_photo = [&](const std::function<void(msgbuilder_t&)>& fill, bool create = false) {
    message_t m = gridtest::build(GRIDMSG_Delete, MSGTYPE_Request, fill);
    return gridmsg_get_photoselection(grid, m.data(), photo, create);
  };
  auto read_camera = [&](const std::function<void(msgbuilder_t&)>& fill, bool create = false) {
    message_t m = gridtest::build(GRIDMSG_Connect, MSGTYPE_Request, fill);
    return gridmsg_get_cameraselection(grid, m.data(), cam, create);
  };

  // A node selection without NodeSelection reads as Single.
  EXPECT_TRUE(read_node([](msgbuilder_t& b) { add_text(b, GRIDFIELD_NodeKey, "127.0.0.2"); }));
  EXPECT_EQ(node.mode, GRIDNODESELECTIONMODE_Single);
  EXPECT_EQ(node.node, n2);
  // The selection still holds n2 from the read above, so the false result also shows that an old
  // record does not stand in for a missing one.
  EXPECT_FALSE(read_node([](msgbuilder_t& b) { add_text(b, GRIDFIELD_NodeKey, ""); }));  // an empty key names no node
  // With no fields the mode falls back to Single, but there is no key to go with it, so the
  // selection is unusable.
  EXPECT_FALSE(read_node([](msgbuilder_t&) {}));
  // Camera and photo selections need their mode field.
  EXPECT_FALSE(read_camera([](msgbuilder_t& b) { add_text(b, CAMERAFIELD_CameraKey, "Canon|R3|x"); }));
  // The key belongs to an existing photo, so the missing mode field is the only reason for the
  // refusal; a node selection would have read as Single here.
  EXPECT_FALSE(read_photo([](msgbuilder_t& b) { add_text(b, CAMERAFIELD_PhotoKey, "r-photo-1"); }));
  // Mode names are read ignoring case; an unknown one is unusable.
  EXPECT_TRUE(read_photo([](msgbuilder_t& b) { add_text(b, CAMERAFIELD_PhotoSelection, "aLL"); }));
  EXPECT_EQ(photo.mode, PHOTOSELECTION_All);
  EXPECT_FALSE(read_photo([](msgbuilder_t& b) { add_text(b, CAMERAFIELD_PhotoSelection, "Everything"); }));
  // None is a known name, yet it is refused like an unknown one, because a selection that names
  // nothing is of no use to a request.
  EXPECT_FALSE(read_camera([](msgbuilder_t& b) { add_text(b, CAMERAFIELD_CameraSelection, "None"); }));
  // A Multiple of unknown keys is unusable; unknown keys among known ones are skipped.
  EXPECT_FALSE(read_photo([](msgbuilder_t& b) {
    add_text(b, CAMERAFIELD_PhotoSelection, "Multiple");
    add_keys(b, CAMERAFIELD_PhotoKeys, {"nope-1", "nope-2"});
  }));
  // Of the four keys, the unknown one and the empty one are dropped, while r-photo-1 is kept both
  // times it occurs, which gives p1 twice.
  EXPECT_TRUE(read_photo([](msgbuilder_t& b) {
    add_text(b, CAMERAFIELD_PhotoSelection, "Multiple");
    add_keys(b, CAMERAFIELD_PhotoKeys, {"nope-1", "r-photo-1", "", "r-photo-1"});
  }));
  EXPECT_EQ(items(photo.photos), (std::vector<gridphoto_t*>{p1, p1}));
  // Still just the photo made at the start: with creation off, looking up unknown keys adds
  // nothing to the grid.
  EXPECT_EQ(array_size(grid_photos(grid)), 1u);
  EXPECT_FALSE(read_node([](msgbuilder_t& b) {
    add_text(b, GRIDFIELD_NodeSelection, "Multiple");
    add_keys(b, GRIDFIELD_NodeKeys, {"127.0.0.9"});
  }));
  // With creation on, unknown keys become records.
  EXPECT_TRUE(read_camera(
      [](msgbuilder_t& b) {
        add_text(b, CAMERAFIELD_CameraSelection, "Single");
        add_text(b, CAMERAFIELD_CameraKey, "Canon|R3|made");
      },
      true));
  // Stops the test if there is no record, since the next line reads through the pointer.
  ASSERT_NE(cam.camera, nullptr);
  EXPECT_EQ(s(cam.camera->camera.key), "Canon|R3|made");
  // Group needs its field, empty or not.
  EXPECT_FALSE(read_camera([](msgbuilder_t& b) { add_text(b, CAMERAFIELD_CameraSelection, "Group"); }));
  EXPECT_TRUE(read_camera([](msgbuilder_t& b) {
    add_text(b, CAMERAFIELD_CameraSelection, "group");
    add_text(b, CAMERAFIELD_CameraGroup, "Left");
  }));
  EXPECT_EQ(s(cam.group), "Left");

  // Wrong types are absent fields, never an assertion.
  EXPECT_FALSE(read_camera([](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_CameraSelection, 4u); }));
  // The key names the camera created above, so the read can fail only because the keys are a plain
  // text and not an array.
  EXPECT_FALSE(read_camera([](msgbuilder_t& b) {
    add_text(b, CAMERAFIELD_CameraSelection, "Multiple");
    add_text(b, CAMERAFIELD_CameraKeys, "Canon|R3|made");
  }));
  EXPECT_FALSE(read_node([](msgbuilder_t& b) { msgbuilder_add(b, GRIDFIELD_NodeKey, true); }));
  // A mode field of the wrong type is no mode field: Single again.
  EXPECT_TRUE(read_node([](msgbuilder_t& b) {
    msgbuilder_add(b, GRIDFIELD_NodeSelection, 2);
    add_text(b, GRIDFIELD_NodeKey, "127.0.0.2");
  }));
  EXPECT_EQ(node.node, n2);
  // Here the keys field is a container, but an Object instead of an Array, and it is treated as
  // absent too.
  EXPECT_FALSE(read_photo([](msgbuilder_t& b) {
    add_text(b, CAMERAFIELD_PhotoSelection, "Multiple");
    msgbuilder_begin(b, CAMERAFIELD_PhotoKeys, MSGDATATYPE_Object);
    msgbuilder_end(b, nullptr);
  }));
  // A root that is not an Object, and no data at all.
  message_t array_root = gridtest::build(
      GRIDMSG_Connect, MSGTYPE_Request, [](msgbuilder_t& b) { add_text(b, CAMERAFIELD_CameraSelection, "All"); },
      MSGDATATYPE_Array);
  // The content would be a valid All under an Object root, and creation is on, so the kind of root
  // alone decides the refusal.
  EXPECT_FALSE(gridmsg_get_cameraselection(grid, array_root.data(), cam, true));
  // Null data is a normal unusable input for the readers: they return false even with creation on.
  EXPECT_FALSE(gridmsg_get_nodeselection(grid, nullptr, node, true));
  EXPECT_FALSE(gridmsg_get_photoselection(grid, nullptr, photo, true));
}

// A Shoot carries its fields in the vocabulary's order, the header first;
// without a GRID address there is no header.
TEST_F(GridSelection, ShootFieldOrder) {
  gridcamera_t* c1 = camera("Nikon|Z 8|s1");
  gridcamera_t* c2 = camera("Nikon|Z 8|s2");
  cam.mode = CAMERASELECTION_Multiple;
  array_append(cam.cameras, c1);
  array_append(cam.cameras, c2);
  // Builds one Shoot through the grid's builder, copying it before the lock is released. If
  // building fails the message stays empty, which the callers check first.
  auto shoot = [&](int64_t bulb) {
    msgbuilder_lock(grid.msgbuilder);
    msg_t* msg = nullptr;
    message_t m;
    if (gridmsg_build_request_Shoot(grid, grid.msgbuilder, &msg, cam, bulb, text("api"))) m = gridtest::copy_of(msg);
    msgbuilder_unlock(grid.msgbuilder);
    return m;
  };
  // Built before an address is set, so the list starts directly with the selection. The bulb timer
  // is written even for -1; a negative value does not drop the field.
  message_t bare = shoot(-1);
  ASSERT_FALSE(bare.words.empty());
  EXPECT_EQ(gridtest::field_ids(bare.data()),
            (std::vector<uint16_t>{CAMERAFIELD_CameraSelection, CAMERAFIELD_CameraKeys, GRIDFIELD_BulbTimer,
                                   CAMERAFIELD_PhotoOrigin}));

  local_address();
  // Set after the first message and read when the next one is built, where it appears in the
  // header by name, as Master.
  grid.options.network_mode = GRIDNETWORKMODE_Master;
  message_t m = shoot(1500);
  ASSERT_FALSE(m.words.empty());
  EXPECT_EQ(msg_id(m.get()), GRIDMSG_Shoot);
  EXPECT_EQ(msg_type(m.get()), MSGTYPE_Request);
  // An ordinary request does not carry the transport flag, in contrast to the ping at the end of
  // this test.
  EXPECT_EQ(msg_flags(m.get()) & MSGFLAG_TransportLayer, 0u);
  EXPECT_EQ(gridtest::field_ids(m.data()),
            (std::vector<uint16_t>{GRIDFIELD_NetworkAddress, GRIDFIELD_NetworkEndpoint, GRIDFIELD_NetworkMode,
                                   CAMERAFIELD_CameraSelection, CAMERAFIELD_CameraKeys, GRIDFIELD_BulbTimer,
                                   CAMERAFIELD_PhotoOrigin}));
  EXPECT_EQ(gridtest::str_field(m.data(), GRIDFIELD_NetworkAddress), "127.0.0.1");
  EXPECT_EQ(gridtest::str_field(m.data(), GRIDFIELD_NetworkEndpoint), "tcp://127.0.0.1:5555");
  EXPECT_EQ(gridtest::str_field(m.data(), GRIDFIELD_NetworkMode), "Master");
  EXPECT_EQ(gridtest::keys_field(m.data(), CAMERAFIELD_CameraKeys),
            (std::vector<std::string>{"Nikon|Z 8|s1", "Nikon|Z 8|s2"}));
  // Starts at 0 so that the 1500 must have come from the message.
  long long bulb = 0;
  EXPECT_TRUE(msgdata_get(m.data(), nullptr, GRIDFIELD_BulbTimer, bulb));
  EXPECT_EQ(bulb, 1500);
  EXPECT_EQ(gridtest::str_field(m.data(), CAMERAFIELD_PhotoOrigin), "api");

  // Pings are marked as the transport's own traffic.
  msgbuilder_lock(grid.msgbuilder);
  msg_t* ping = nullptr;
  // Nothing is added between begin and end. The type is Request, as for the Shoot above, so the
  // different flag follows from the message id and not from the type.
  ASSERT_TRUE(gridmsg_begin(grid, grid.msgbuilder, GRIDMSG_NetworkPing));
  ASSERT_TRUE(gridmsg_end(grid, grid.msgbuilder, MSGTYPE_Request, &ping));
  // The flags are read straight from the message in the builder, without a copy, so this has to
  // happen before the unlock.
  EXPECT_NE(msg_flags(ping) & MSGFLAG_TransportLayer, 0u);
  msgbuilder_unlock(grid.msgbuilder);
}

namespace {

// Counts the calls to each kind of handler.
struct applied_t {
  int cameras = 0, options = 0, photos = 0, nodes = 0;
};
// A global because the handlers are plain functions whose parameters have no place for the test's
// own data. It is not part of the fixture, so the test has to reset it itself.
applied_t g_applied;

// The four handlers count the call and report success, so every Object handed to them counts as
// applied.
bool count_camera(grid_t&, gridnode_t&, const msgdata_t*) { return ++g_applied.cameras, true; }
bool count_options(grid_t&, gridnode_t&, const msgdata_t*) { return ++g_applied.options, true; }
bool count_photo(grid_t&, gridnode_t&, const msgdata_t*) { return ++g_applied.photos, true; }
bool count_node(grid_t&, gridnode_t&, const msgdata_t*) { return ++g_applied.nodes, true; }

}  // namespace

TEST_F(GridSelection, DataListsByTheirFieldId) {
  g_applied = applied_t();
  // The braces set every entry to null, so kinds not filled in below have no handler.
  gridhandlers_t table{};
  table.camera_data = count_camera;
  table.options_data = count_options;
  table.photo_data = count_photo;
  table.node_data = count_node;
  grid.handlers = &table;
  gridnode_t& from = *grid_local_node(grid);
  // Writes an Array of n Objects under the given field id, with the Objects carrying the same id
  // as the Array. The stray is a plain number placed after them.
  auto objects = [](msgbuilder_t& b, uint16_t field, int n, bool with_stray) {
    msgbuilder_begin(b, field, MSGDATATYPE_Array);
    for (int i = 0; i < n; ++i) {
      msgbuilder_begin(b, field, MSGDATATYPE_Object);
      msgbuilder_add(b, CAMERAFIELD_CameraKey, i);
      msgbuilder_end(b, nullptr);
    }
    if (with_stray) msgbuilder_add(b, field, 7);  // not an Object: skipped
    msgbuilder_end(b, nullptr);
  };
  message_t m = gridtest::build(GRIDMSG_Synchronise, MSGTYPE_Reply, [&](msgbuilder_t& b) {
    objects(b, CAMERAFIELD_CameraInfo, 3, true);
    objects(b, CAMERAFIELD_PhotoInfo, 2, false);
    objects(b, GRIDFIELD_NodeInfo, 1, false);
    objects(b, CAMERAFIELD_CameraKeys, 4, false);  // an Array of another id
    objects(b, CAMERAFIELD_CameraInfo, 0, true);   // nothing in it to apply
    // Options come as a single Object directly in the message, not as an Array of them. It is
    // empty and still reaches the handler.
    msgbuilder_begin(b, CAMERAFIELD_OptionsInfo, MSGDATATYPE_Object);
    msgbuilder_end(b, nullptr);
    msgbuilder_add(b, CAMERAFIELD_PhotoInfo, 5);  // neither an Array nor an Object
  });
  std::vector<bool> results;
  // Passing null asks for the first field, and passing a field asks for the one after it, until
  // null ends the walk. Each top-level field gives one result, in the order written.
  for (const msgdata_t* f = msgdata_next(m.data(), nullptr); f; f = msgdata_next(m.data(), f))
    results.push_back(gridmsg_handle_data(grid, from, f));
  // In order: three cameras beside a stray, two photos and one node are applied; the CameraKeys
  // array has an id that is no data list; the second CameraInfo holds only a stray; the options
  // Object is applied; the plain number under PhotoInfo is not.
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, false, false, true, false}));
  // The count stays at 3: neither the stray number nor the four Objects under CameraKeys reached
  // the camera handler.
  EXPECT_EQ(g_applied.cameras, 3);
  EXPECT_EQ(g_applied.photos, 2);
  EXPECT_EQ(g_applied.nodes, 1);
  EXPECT_EQ(g_applied.options, 1);
  // The table is a local of this test, while the grid lives on until TearDown, so the grid must
  // stop pointing at it before the test returns.
  grid.handlers = &gridmsg_handlers();
  EXPECT_FALSE(gridmsg_handle_data(grid, from, msgdata_next(m.data(), nullptr)));  // no handler yet
}
