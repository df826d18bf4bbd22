// The command object against a real grid joined to one peer (the grid tests'
// stub camera threads and wire keep every request): which requests each
// command sends to whom and with what, the selection and activation slots,
// the prompts, and the slot list other code connects to by name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "appcontext.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/shell/actions.h"
#include "modeltest.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/gridfield.h"
#include "tl/core/file.h"
#include "tl/core/ownfolder.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridmsg.h"
#include "tltest.h"

using gridtest::message_t;
using gridtest::text;

namespace {

// The fixture joins two grids, a and b, and points the desktop at a's. The tests run Actions
// against a and count what it sends in two places: the stub's request list for cameras a owns
// itself, and the link from a to b for what belongs to the peer. All camera and photo records are
// made in a's grid; which node they are linked to decides where their requests turn up.
class ActionsOnGrid : public ::testing::Test {
 protected:
  // Declared first, so it is destroyed last: a and b point into it, and in_use and the camera
  // pointers refer to a's grid.
  gridtest::gridnet_t net;
  gridtest::testgrid_t* a = nullptr;
  gridtest::testgrid_t* b = nullptr;
  // Held by pointer because it can be built only once SetUp has a grid to hand it, and because
  // TearDown has to end it at a chosen moment.
  std::unique_ptr<desktoptest::grid_in_use> in_use;
  desktoptest::fake_prompter prompts;
  tl::gridcamera_t* local_cam = nullptr;
  tl::gridcamera_t* peer_cam = nullptr;

  void SetUp() override {
    a = &net.add("127.0.0.1", 0);
    b = &net.add("127.0.0.2", 0);
    net.join(*a, *b);
    // Waits for both directions, as each side keeps its own node record of the other. Ready is not
    // enough: the first synchronisation must also be over, and a false is_synchronising counts
    // only together with a non-zero synced_version.
    ASSERT_TRUE(net.pump_until([&] {
      tl::gridnode_t* ab = a->node_of(*b);
      tl::gridnode_t* ba = b->node_of(*a);
      return ab && ba && ab->status == tl::GRIDNODESTATUS_Ready && ba->status == tl::GRIDNODESTATUS_Ready &&
             !ab->is_synchronising && ab->synced_version != 0 && !ba->is_synchronising && ba->synced_version != 0;
    }));
    net.settle();
    // From here on the desktop code works on a's grid. This precedes any Actions object, since the
    // test bodies build theirs after SetUp.
    in_use.reset(new desktoptest::grid_in_use(a->grid));
    local_cam = camera("Nikon|D5300|L1", tl::grid_local_node(a->grid));
    peer_cam = camera("Nikon|D5300|P1", a->node_of(*b));
    net.settle();
    // Last step on purpose: joining and linking cameras may have produced traffic, and the tests
    // compare exact request counts that have to start at zero.
    clear_sent();
  }
  // Ends the use of a's grid while net, and so the grid itself, still exists.
  void TearDown() override { in_use.reset(); }

  // Finds the camera by key, creating it when absent (the true), and links it to its owner. It is
  // marked Ready because some commands look at the status: Format refuses a selection with no
  // connected camera. EXPECT is used since ASSERT cannot stand in a function that returns a value.
  tl::gridcamera_t* camera(const std::string& key, tl::gridnode_t* owner) {
    tl::gridcamera_t* c = tl::grid_find_camera(a->grid, text(key), true);
    EXPECT_NE(c, nullptr);
    c->camera.status = tl::CAMERASTATUS_Ready;
    c->camera.batch_num = 1;
    if (owner) tl::gridnode_link_camera(*owner, c);
    return c;
  }
  // Makes a photo record named after its key, so "p1" gets the name "p1.jpg" that the prompts
  // show. No file is written and the file path stays unset; a test that needs one sets it itself.
  // The saved flag and the location are given separately, and callers must keep them consistent.
  tl::gridphoto_t* photo(const std::string& key, tl::gridcamera_t* cam, tl::photolocation_t where, bool saved) {
    tl::gridphoto_t* p = tl::grid_find_photo(a->grid, text(key), true);
    EXPECT_NE(p, nullptr);
    tl::string_set(p->photo.name, (key + ".jpg").c_str());
    p->photo.location = where;
    p->photo.is_image = true;
    p->is_saved = saved;
    if (cam) tl::gridcamera_link_photo(a->grid, cam, p);
    // The photo belongs to its camera's node, or to the local node if it has no camera or the
    // camera has no node. Thus a photo of peer_cam has its Delete counted by at_peer, while one
    // made with nullptr stays a matter of this computer.
    tl::gridnode_link_photo(cam && cam->node ? *cam->node : *tl::grid_local_node(a->grid), p);
    return p;
  }
  // Looks the link up on each call and dereferences it, so it may be used only while a and b are
  // joined, which SetUp guarantees.
  gridtest::link_t& to_peer() { return *net.link(*a, *b); }
  // Counts what reached a's own camera threads. They receive requests asynchronously, so callers
  // settle the net before they rely on this number, whereas at_peer can be read as soon as a
  // command returns.
  size_t at_local(uint16_t id) { return a->stub.count(id); }
  size_t at_peer(uint16_t id) { return to_peer().requests(id); }
  // Copies the local requests first and then the peer's, so a check can run over both owners in
  // one loop.
  std::vector<message_t> all_of(uint16_t id) {
    std::vector<message_t> out = a->stub.of(id);
    for (const message_t& m : to_peer().of(tl::MSGTYPE_Request, id)) out.push_back(m);
    return out;
  }
  void clear_sent() {
    {
      // The request list is shared with the stub's camera threads, so it is cleared under its
      // mutex. The inner block releases the lock before the link is touched.
      std::lock_guard<std::mutex> lock(a->stub.mutex);
      a->stub.requests.clear();
    }
    to_peer().sent.clear();
  }
  // Waits until the local camera thread has `n` requests of `id`, then for quiet.
  void settle_local(uint16_t id, size_t n) {
    // The wait's result is not checked: if the requests do not come, the caller's count comparison
    // fails and shows the number. It waits for "at least n" and then for quiet, so a surplus
    // request also arrives before the caller compares for equality. With n of 0 the wait is over
    // at once.
    net.pump_until([&] { return at_local(id) >= n; });
    net.settle();
  }
  // Selects the local camera and the peer's as a list, local_cam first and therefore the anchor.
  // The model dies when this returns, so the selection has to hold the camera pointers taken from
  // Qt::UserRole, not the indexes.
  void select_both(Actions& actions) {
    QStandardItemModel model;
    for (tl::gridcamera_t* c : {local_cam, peer_cam}) {
      QStandardItem* item = new QStandardItem;
      item->setData(QVariant::fromValue(c), Qt::UserRole);
      model.appendRow(item);
    }
    actions.selectCameraList({model.index(0, 0), model.index(1, 0)});
  }
};

using modeltest::rows;

}  // namespace

// Every slot and signal of the interface resolves by its name and parameter
// types, in the count other code relies on, and the record pointers travel
// under their registered names.
TEST(ActionsInterface, EverySlotResolvesByName) {
  // No grid is in use here: the test reads the meta-object and calls none of the slots.
  Actions actions;
  // Signatures are compared as text, so parameter types must be spelled as the declarations spell
  // them, namespace included, with const references reduced to the plain type. This list holds 94
  // entries; the property slots are added further down.
  const char* const signatures[] = {"viewPhoto(tl::gridphoto_t*)",
                                    "aboutToShoot()",
                                    "barcodeSelectionChanged()",
                                    "cameraSelectionChanged()",
                                    "nodeSelectionChanged()",
                                    "photoSelectionChanged()",
                                    "setCamera(tl::gridcamera_t*)",
                                    "selectBarcode(tl::gridbarcode_t*)",
                                    "selectBarcodeList(QModelIndexList)",
                                    "selectCamera(tl::gridcamera_t*)",
                                    "selectAllCameras(tl::gridcamera_t*)",
                                    "selectCameraGroup(tl::string_t,tl::gridcamera_t*)",
                                    "selectCameraList(QModelIndexList)",
                                    "selectNode(tl::gridnode_t*)",
                                    "selectNodeList(QModelIndexList)",
                                    "selectPhoto(tl::gridphoto_t*)",
                                    "selectPhotoList(QModelIndexList)",
                                    "barcodeActivate(QModelIndex)",
                                    "cameraActivate(QModelIndex)",
                                    "nodeActivate(QModelIndex)",
                                    "photoActivate(QModelIndex)",
                                    "detectCameras()",
                                    "syncClocks()",
                                    "checkClocks()",
                                    "syncBatchNumber()",
                                    "cameraConnect()",
                                    "cameraDisconnect()",
                                    "cameraShoot()",
                                    "cameraMultiShoot()",
                                    "cameraAutofocus()",
                                    "cameraIdentify()",
                                    "cameraPressShutterButton()",
                                    "cameraSetShutterButtonOff()",
                                    "cameraSetShutterButtonHalf()",
                                    "cameraSetShutterButtonFull()",
                                    "cameraPowerZoomPosition(int)",
                                    "cameraPowerZoomTele()",
                                    "cameraPowerZoomWide()",
                                    "cameraRename()",
                                    "cameraSetGroup()",
                                    "cameraSetTriggerIndex()",
                                    "cameraSetOrientation(tl::orientation_t)",
                                    "cameraLiveviewFocusNear1()",
                                    "cameraLiveviewFocusNear2()",
                                    "cameraLiveviewFocusNear3()",
                                    "cameraLiveviewFocusFar1()",
                                    "cameraLiveviewFocusFar2()",
                                    "cameraLiveviewFocusFar3()",
                                    "cameraLiveviewPosition(int,int)",
                                    "cameraEnableLiveview(bool)",
                                    "cameraEnableLiveviewZoom(bool)",
                                    "cameraEnableLiveviewDOF(bool)",
                                    "cameraEnableVideo(bool)",
                                    "cameraSetBulbTimer(double)",
                                    "cameraSetLiveviewFPS(int)",
                                    "cameraSetLiveviewVideoFPS(int)",
                                    "cameraFormat()",
                                    "cameraFormatAll()",
                                    "nodeRename()",
                                    "nodeReconnect()",
                                    "nodeAdd()",
                                    "nodeRemove()",
                                    "nodeSetNetworkMode(tl::gridnetworkmode_t)",
                                    "nodeClean()",
                                    "nodeCleanLocal()",
                                    "nodeCleanRemote()",
                                    "nodeCleanAll()",
                                    "nodeTransferLog()",
                                    "photoDownload()",
                                    "photoTransfer()",
                                    "photoReshoot()",
                                    "photoView()",
                                    "photoRename()",
                                    "photoRecomputeName()",
                                    "photoScanBarcode()",
                                    "photoHide()",
                                    "photoUnhide()",
                                    "photoDelete()",
                                    "photoDeleteAndRollback()",
                                    "photoEdit()",
                                    "photoBrowse()",
                                    "photoDownloadAll()",
                                    "photoTransferAll()",
                                    "photoHideAll()",
                                    "photoUnhideAll()",
                                    "photoDeleteAll()",
                                    "photoRestoreAll()",
                                    "photoCancelTransfers()",
                                    "barcodeActivate()",
                                    "barcodeView()",
                                    "barcodeHide()",
                                    "barcodeUnhide()",
                                    "barcodeHideAll()",
                                    "barcodeUnhideAll()"};
  const QMetaObject* meta = actions.metaObject();
  int found = 0;
  for (const char* s : signatures) {
    SCOPED_TRACE(s);
    // indexOfMethod gives -1 for an unknown signature. Connections made by name would fail only at
    // run time, with a warning, so a renamed slot or parameter type has to be caught here.
    EXPECT_GE(meta->indexOfMethod(QMetaObject::normalizedSignature(s).constData()), 0);
    ++found;
  }
  const char* const properties[] = {
      "Aperture",  "ShutterSpeed", "ISO",          "Exposure",          "Quality", "ProgramMode",  "MeteringMode",
      "FocusMode", "DriveMode",    "WhiteBalance", "ColourTemperature", "Storage", "MirrorLockup", "PixelShiftMode"};
  for (const char* p : properties)
    for (const char* form : {"cameraSet%1(QString)", "cameraDecr%1()", "cameraIncr%1()"}) {
      // Builds the three slots of a property from its name: "ISO" gives cameraSetISO(QString),
      // cameraDecrISO() and cameraIncrISO(). Fourteen properties make 42 signatures, and 94 + 42 =
      // 136.
      const QByteArray s = QString::fromLatin1(form).arg(QString::fromLatin1(p)).toLatin1();
      SCOPED_TRACE(s.constData());
      EXPECT_GE(meta->indexOfMethod(QMetaObject::normalizedSignature(s.constData()).constData()), 0);
      ++found;
    }
  EXPECT_EQ(found, 136);
  // The other direction of the check: methodOffset leaves out what QObject contributes, so a slot
  // or signal added without being listed above changes this count. A slot with a default argument
  // counts once for each form it can be called in.
  EXPECT_EQ(meta->methodCount() - meta->methodOffset(), 136);
  // An unregistered type yields UnknownType, and Qt cannot carry such an argument through a queued
  // connection or a QVariant looked up by name.
  for (const char* name : {"tl::gridcamera_t *", "tl::gridphoto_t *", "tl::gridnode_t *", "tl::gridbarcode_t *",
                           "tl::orientation_t", "tl::gridnetworkmode_t"})
    EXPECT_NE(QMetaType::type(name), int(QMetaType::UnknownType)) << name;
}

// One command per row on a selection of a camera here and one on the peer:
// each request reaches both owners with its argument, and Multi Shot fires
// every camera whatever is selected while Shoot fires only the selection.
TEST_F(ActionsOnGrid, CameraCommandsReachEveryOwnerWithTheirArgument) {
  Actions actions;
  struct row_t {
    const char* name;
    std::function<void()> act;
    uint16_t id;
    uint16_t field;  // 0: no argument checked
    const char* value;
  };
  // The actions are lambdas over the one Actions object, so all rows run on the same selection. A
  // row with a field also checks one argument: "set ISO" looks at the value sent, "set pixel
  // shift" at the property type, since both use the same request id.
  const std::vector<row_t> table = {
      {"connect", [&] { actions.cameraConnect(); }, tl::GRIDMSG_Connect, 0, ""},
      {"disconnect", [&] { actions.cameraDisconnect(); }, tl::GRIDMSG_Disconnect, 0, ""},
      {"autofocus", [&] { actions.cameraAutofocus(); }, tl::GRIDMSG_Autofocus, 0, ""},
      {"identify", [&] { actions.cameraIdentify(); }, tl::GRIDMSG_Identify, 0, ""},
      {"shutter half", [&] { actions.cameraSetShutterButtonHalf(); }, tl::GRIDMSG_SetShutterButton,
       tl::CAMERAFIELD_CameraShutterButton, "Half"},
      {"zoom tele", [&] { actions.cameraPowerZoomTele(); }, tl::GRIDMSG_PowerZoomDirection,
       tl::CAMERAFIELD_CameraPowerZoomDirection, "Tele1"},
      {"zoom wide", [&] { actions.cameraPowerZoomWide(); }, tl::GRIDMSG_PowerZoomDirection,
       tl::CAMERAFIELD_CameraPowerZoomDirection, "Wide1"},
      {"focus near 2", [&] { actions.cameraLiveviewFocusNear2(); }, tl::GRIDMSG_LiveviewFocus,
       tl::CAMERAFIELD_CameraLiveviewFocusStep, "Near2"},
      {"focus far 3", [&] { actions.cameraLiveviewFocusFar3(); }, tl::GRIDMSG_LiveviewFocus,
       tl::CAMERAFIELD_CameraLiveviewFocusStep, "Far3"},
      {"set ISO", [&] { actions.cameraSetISO(QStringLiteral("400")); }, tl::GRIDMSG_SetProperty,
       tl::CAMERAFIELD_CameraPropertyValue, "400"},
      {"set pixel shift", [&] { actions.cameraSetPixelShiftMode(QStringLiteral("On")); }, tl::GRIDMSG_SetProperty,
       tl::CAMERAFIELD_CameraPropertyType, "PixelShiftMode"},
      {"format",
       [&] {
         // Formatting asks through a dialog first; without an accepting answer no request would go
         // out and the row would count zero.
         prompts.exec_result = QDialog::Accepted;
         actions.cameraFormat();
       },
       tl::GRIDMSG_Format, 0, ""},
      {"shoot", [&] { actions.cameraShoot(); }, tl::GRIDMSG_Shoot, tl::CAMERAFIELD_PhotoOrigin, "ui"},
  };
  select_both(actions);
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    clear_sent();
    row.act();
    // Waiting for the local request is enough to synchronise on: the peer's was put on the link
    // when the command ran.
    settle_local(row.id, 1);
    EXPECT_EQ(at_local(row.id), 1u);
    EXPECT_EQ(at_peer(row.id), 1u);
    // Two cameras are selected, so both owners must be told the mode "Multiple". Only the mode and
    // the row's one argument are compared, not the whole message.
    for (const message_t& m : all_of(row.id)) {
      EXPECT_EQ(gridtest::str_field(m.data(), tl::CAMERAFIELD_CameraSelection), "Multiple");
      if (row.field) {
        EXPECT_EQ(gridtest::str_field(m.data(), row.field), row.value);
      }
    }
  }

  // Shoot fires the selection alone; Multi Shot every camera of the GRID.
  actions.selectCamera(local_cam);
  clear_sent();
  actions.cameraShoot();
  settle_local(tl::GRIDMSG_Shoot, 1);
  EXPECT_EQ(at_local(tl::GRIDMSG_Shoot), 1u);
  EXPECT_EQ(at_peer(tl::GRIDMSG_Shoot), 0u);
  clear_sent();
  actions.cameraMultiShoot();
  settle_local(tl::GRIDMSG_Shoot, 1);
  EXPECT_EQ(at_local(tl::GRIDMSG_Shoot), 1u);
  EXPECT_EQ(at_peer(tl::GRIDMSG_Shoot), 1u);
  // The single selection of local_cam is still in place here, yet the request says "All": Multi
  // Shot passes its own mode instead of the current one.
  EXPECT_EQ(gridtest::str_field(a->stub.of(tl::GRIDMSG_Shoot)[0].data(), tl::CAMERAFIELD_CameraSelection), "All");
}

// aboutToShoot comes before the request, even when the selection is empty
// and nothing is sent; the shutter press is Full, then at once Off, and a
// shot like any other.
TEST_F(ActionsOnGrid, AboutToShootFirstAndThePressIsFullThenOff) {
  Actions actions;
  std::vector<size_t> sent_when_told;
  // Records how many Shoot requests were already on the wire when the signal came, so a 0 proves
  // that the signal precedes the request. The connection is direct, hence the lambda runs inside
  // the command, before it goes on.
  QObject::connect(&actions, &Actions::aboutToShoot, [&] { sent_when_told.push_back(at_peer(tl::GRIDMSG_Shoot)); });
  actions.cameraShoot();  // the fresh object's selection: Single, no camera
  net.settle();
  EXPECT_EQ(sent_when_told, std::vector<size_t>{0});
  EXPECT_EQ(at_local(tl::GRIDMSG_Shoot) + at_peer(tl::GRIDMSG_Shoot), 0u);
  actions.selectCamera(peer_cam);
  actions.cameraMultiShoot();
  actions.photoReshoot();
  // Nothing is cleared between the shots, so the list reads as a trace: the empty Shoot saw 0,
  // Multi Shot saw 0 and then sent one, and the reshoot saw that 1.
  EXPECT_EQ(sent_when_told, (std::vector<size_t>{0, 0, 1}));

  actions.selectCamera(peer_cam);
  clear_sent();
  actions.cameraPressShutterButton();
  net.settle();
  std::vector<std::string> states;
  for (const message_t& m : to_peer().of(tl::MSGTYPE_Request, tl::GRIDMSG_SetShutterButton))
    states.push_back(gridtest::str_field(m.data(), tl::CAMERAFIELD_CameraShutterButton));
  // One call of cameraPressShutterButton gives both requests, and their order matters: Off before
  // Full would leave the button pressed.
  EXPECT_EQ(states, (std::vector<std::string>{"Full", "Off"}));
  actions.cameraSetShutterButtonFull();
  // Three shots from above, one for the press and one for Full make 5. The Off inside the press
  // therefore announces no shot of its own.
  EXPECT_EQ(sent_when_told.size(), 5u);
}

// The fourteen setters and the steps, by property type, and the live-view
// rates that leave the other rate out.
TEST_F(ActionsOnGrid, SettersAndStepsByPropertyType) {
  Actions actions;
  actions.selectCamera(peer_cam);
  struct row_t {
    const char* slot;
    tl::camerapropertytype_t type;
  };
  const row_t properties[] = {
      {"Aperture", tl::CAMERAPROPERTYTYPE_Aperture},
      {"ShutterSpeed", tl::CAMERAPROPERTYTYPE_ShutterSpeed},
      {"ISO", tl::CAMERAPROPERTYTYPE_ISO},
      {"Exposure", tl::CAMERAPROPERTYTYPE_Exposure},
      {"Quality", tl::CAMERAPROPERTYTYPE_Quality},
      {"ProgramMode", tl::CAMERAPROPERTYTYPE_ProgramMode},
      {"MeteringMode", tl::CAMERAPROPERTYTYPE_MeteringMode},
      {"FocusMode", tl::CAMERAPROPERTYTYPE_FocusMode},
      {"DriveMode", tl::CAMERAPROPERTYTYPE_DriveMode},
      {"WhiteBalance", tl::CAMERAPROPERTYTYPE_WhiteBalance},
      {"ColourTemperature", tl::CAMERAPROPERTYTYPE_ColourTemperature},
      {"Storage", tl::CAMERAPROPERTYTYPE_Storage},
      {"MirrorLockup", tl::CAMERAPROPERTYTYPE_MirrorLockup},
      {"PixelShiftMode", tl::CAMERAPROPERTYTYPE_PixelShiftMode},
  };
  for (const row_t& row : properties) {
    SCOPED_TRACE(row.slot);
    const std::string type = gridtest::s(tl::camerapropertytype_to_str(row.type));
    clear_sent();
    const QByteArray set = QByteArray("cameraSet") + row.slot;
    // Calls the slots by name, as the connections by name do. invokeMethod returns false if there
    // is no such slot, and on the same thread it runs the slot before returning, so the requests
    // can be read straight away.
    ASSERT_TRUE(QMetaObject::invokeMethod(&actions, set.constData(), Q_ARG(QString, QStringLiteral("v-1"))));
    ASSERT_TRUE(QMetaObject::invokeMethod(&actions, (QByteArray("cameraDecr") + row.slot).constData()));
    ASSERT_TRUE(QMetaObject::invokeMethod(&actions, (QByteArray("cameraIncr") + row.slot).constData()));
    const auto sets = to_peer().of(tl::MSGTYPE_Request, tl::GRIDMSG_SetProperty);
    const auto steps = to_peer().of(tl::MSGTYPE_Request, tl::GRIDMSG_IncrementProperty);
    // These two must be ASSERTs, because the lines below index into the lists.
    ASSERT_EQ(sets.size(), 1u);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyType), type);
    EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyValue), "v-1");
    int step = 0;
    EXPECT_TRUE(tl::msgdata_get(steps[0].data(), nullptr, tl::CAMERAFIELD_CameraPropertyStep, step));
    // The steps come in the order of the calls: the decrease first with -1, then the increase with
    // +1.
    EXPECT_EQ(step, -1);
    EXPECT_TRUE(tl::msgdata_get(steps[1].data(), nullptr, tl::CAMERAFIELD_CameraPropertyStep, step));
    EXPECT_EQ(step, 1);
    EXPECT_EQ(gridtest::str_field(steps[1].data(), tl::CAMERAFIELD_CameraPropertyType), type);
  }
  // The presets apply through the same setters.
  camerasetters_t& setters = actions;
  clear_sent();
  // The call goes through the base class reference, so this also shows that Actions can be handed
  // to code that knows just the setters.
  setters.cameraSetWhiteBalance(QStringLiteral("Daylight"));
  ASSERT_EQ(to_peer().requests(tl::GRIDMSG_SetProperty), 1u);

  clear_sent();
  actions.cameraSetLiveviewFPS(12);
  actions.cameraSetLiveviewVideoFPS(25);
  const auto rates = to_peer().of(tl::MSGTYPE_Request, tl::GRIDMSG_LiveviewFPS);
  ASSERT_EQ(rates.size(), 2u);
  int fps = 0;
  EXPECT_TRUE(tl::msgdata_get(rates[0].data(), nullptr, tl::CAMERAFIELD_CameraLiveviewFPS, fps));
  EXPECT_EQ(fps, 12);
  // msgdata_get returns false when the field is missing. Each rate must travel alone, as a message
  // holding both would also overwrite the rate that was not being set. The fps variable is reused,
  // so the return value is what counts in these two lines.
  EXPECT_FALSE(tl::msgdata_get(rates[0].data(), nullptr, tl::CAMERAFIELD_CameraLiveviewVideoFPS, fps));
  EXPECT_FALSE(tl::msgdata_get(rates[1].data(), nullptr, tl::CAMERAFIELD_CameraLiveviewFPS, fps));
  EXPECT_TRUE(tl::msgdata_get(rates[1].data(), nullptr, tl::CAMERAFIELD_CameraLiveviewVideoFPS, fps));
  EXPECT_EQ(fps, 25);
}

// The bulb time goes with the next Shoot, in whole milliseconds; times that
// are not a number, negative or beyond a day are clamped before converting.
TEST_F(ActionsOnGrid, BulbTimerInWholeMillisecondsAndClamped) {
  Actions actions;
  actions.selectCamera(peer_cam);
  struct row_t {
    double seconds;
    long long ms;
  };
  // 0.0009 s is 0.9 ms and gives 0, so fractions are cut off and not rounded. The upper limit is a
  // day: 24 * 60 * 60 * 1000 = 86400000 ms. The clamp has to come before the conversion, since
  // converting NaN, infinity or 1e300 to an integer is undefined in C++.
  const row_t table[] = {{2.5, 2500}, {0.0009, 0},       {std::nan(""), 0},
                         {-3.0, 0},   {1e300, 86400000}, {std::numeric_limits<double>::infinity(), 86400000}};
  for (const row_t& row : table) {
    SCOPED_TRACE(row.seconds);
    clear_sent();
    actions.cameraSetBulbTimer(row.seconds);
    // The timer setter alone is not checked for a request; the value is read from the Shoot that
    // follows it, so each row fires its own shot.
    actions.cameraShoot();
    const auto shots = to_peer().of(tl::MSGTYPE_Request, tl::GRIDMSG_Shoot);
    ASSERT_EQ(shots.size(), 1u);
    // Starts at a value that no row expects, so a field that was not read cannot pass for a bulb
    // time of 0.
    long long bulb = -7;
    EXPECT_TRUE(tl::msgdata_get(shots[0].data(), nullptr, tl::GRIDFIELD_BulbTimer, bulb));
    EXPECT_EQ(bulb, row.ms);
  }
}

// The node commands, the cleans behind their confirmation: the local node,
// every network peer, or (with no peer) nothing at all.
TEST_F(ActionsOnGrid, NodeCommandsAndCleans) {
  Actions actions;
  tl::gridnode_t* peer = a->node_of(*b);
  actions.selectNode(peer);
  actions.nodeTransferLog();
  // Read without settling the net: a request to the peer is on the link as soon as the command
  // returns.
  EXPECT_EQ(at_peer(tl::GRIDMSG_TransferLog), 1u);

  struct row_t {
    const char* name;
    std::function<void()> act;
    int accepted;
    size_t local, remote;
  };
  // The peer stays the selected node for all rows, which is why "selected" counts as remote. The
  // local, remote and all commands choose their nodes themselves and disregard that selection.
  const std::vector<row_t> table = {
      {"selected, cancelled", [&] { actions.nodeClean(); }, QDialog::Rejected, 0, 0},
      {"selected", [&] { actions.nodeClean(); }, QDialog::Accepted, 0, 1},
      {"local", [&] { actions.nodeCleanLocal(); }, QDialog::Accepted, 1, 0},
      {"remote", [&] { actions.nodeCleanRemote(); }, QDialog::Accepted, 0, 1},
      {"all", [&] { actions.nodeCleanAll(); }, QDialog::Accepted, 1, 1},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    clear_sent();
    prompts.asked.clear();
    prompts.exec_result = row.accepted;
    row.act();
    // For rows that expect nothing locally the wait ends immediately, and the settling gives a
    // stray request the time to show up before the counts are compared.
    settle_local(tl::GRIDMSG_CleanNode, row.local);
    // The question is asked once even when it covers several nodes, as in "all", and also when the
    // answer will be no.
    EXPECT_EQ(prompts.count("exec"), 1u);
    EXPECT_EQ(prompts.last("exec")->value, "CleanDialog");
    EXPECT_EQ(at_local(tl::GRIDMSG_CleanNode), row.local);
    EXPECT_EQ(at_peer(tl::GRIDMSG_CleanNode), row.remote);
  }
}

// A Clean of this computer says in the corner what went and what stayed:
// a folder the program made goes once its photos went, which read Deleted;
// one it may not touch (the home folder) is a failure, told until newer news.
TEST_F(ActionsOnGrid, ACleanSaysWhatWentAndWhatStayed) {
  Actions actions;
  // Two lists for two signals: success goes out as a statusMessage and failure as a statusWarning,
  // and the test checks that each outcome uses one and leaves the other silent.
  std::vector<std::string> told, warned;
  QMetaObject::Connection c1 = QObject::connect(&desktoptest::app().appSignals(), &AppSignals::statusMessage,
                                                [&told](const char* text) { told.push_back(text); });
  QMetaObject::Connection c2 =
      QObject::connect(&desktoptest::app().appSignals(), &AppSignals::statusWarning,
                       [&warned](const QString& text) { warned.push_back(text.toStdString()); });
  prompts.exec_result = QDialog::Accepted;
  const std::string made = tltest::make_temp_dir("cleanmade") + "/Vistrel 4";
  // The folder is made with the program's own function, because Clean removes just a folder it can
  // recognise as the program's. A directory created any other way would not stand for the first
  // case.
  ASSERT_TRUE(tl::ownfolder_make(text(made), text("")));
  tltest::write_file(made + "/VLP_1.jpg", "photo 1");
  tl::gridphoto_t* p1 = photo("c1", local_cam, tl::PHOTOLOCATION_LocalDisk, true);
  tl::filename_set(p1->photo.file, (made + "/VLP_1.jpg").c_str());
  // Tied to its file, as its save left it: Clean removes only a proven photo.
  struct stat st;
  // lstat describes the path itself and does not follow a symbolic link. Device, inode and
  // modification time together tie the record to this very file; another file put at the same path
  // would differ in them.
  ASSERT_EQ(::lstat((made + "/VLP_1.jpg").c_str(), &st), 0);
  p1->photo.file_device = uint64_t(st.st_dev);
  p1->photo.file_inode = uint64_t(st.st_ino);
  p1->photo.file_modified_ns = tl::filesys_time_ns(st.st_mtim);
  // Clean works on the folder named by this option, so it has to point at the new folder before
  // the command runs.
  tl::string_set(a->grid.options.camera.download_path, made.c_str());
  actions.nodeCleanLocal();
  net.settle();
  EXPECT_EQ(told, std::vector<std::string>{"Clean: the photo folder went, with 1 photo"});
  EXPECT_TRUE(warned.empty());
  // The photo's record outlives its file: it is still in the grid and now reads Deleted.
  EXPECT_EQ(p1->photo.location, tl::PHOTOLOCATION_Deleted);
  EXPECT_FALSE(std::filesystem::exists(made));

  told.clear();
  // The same command is now aimed at the home folder. Only told was cleared, since warned was
  // found empty just above; the failure must add exactly one warning and no message.
  tl::string_set(a->grid.options.camera.download_path, tltest::temp_home().c_str());
  actions.nodeCleanLocal();
  net.settle();
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(warned, std::vector<std::string>{
                        "Clean failed: the photo folder or the photo records could not be cleaned (see the log)"});
  // The application's signal object lives on after this test while the lambdas write to vectors on
  // its stack, so both connections have to go before the test returns.
  QObject::disconnect(c1);
  QObject::disconnect(c2);
}

// With no peer a Clean of the others says so at once: nothing is asked or sent.
TEST(ActionsAlone, CleanRemoteWithNoPeerSaysSoAndSendsNothing) {
  // One grid that is joined to nobody, so there is no other computer a remote Clean could address.
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  desktoptest::grid_in_use in_use(a.grid);
  desktoptest::fake_prompter prompts;
  // Acceptance is set up in advance: if the dialog did appear it would be confirmed, so the zero
  // counts below cannot be due to a refusal.
  prompts.exec_result = QDialog::Accepted;
  std::vector<std::string> status;
  QMetaObject::Connection told = QObject::connect(&desktoptest::app().appSignals(), &AppSignals::statusMessage,
                                                  [&status](const char* text) { status.push_back(text); });
  Actions actions;
  actions.nodeCleanRemote();
  net.settle();
  EXPECT_EQ(prompts.count("exec"), 0u);
  EXPECT_EQ(a.stub.count(tl::GRIDMSG_CleanNode), 0u);
  EXPECT_EQ(status, std::vector<std::string>{"No other computer to clean"});
  QObject::disconnect(told);
}

// A Delete says what it took in the corner; a file at a photo's path that
// is no longer the photo's own stays, as does a photo whose folder is not
// there, and the corner says so as the log does.
TEST_F(ActionsOnGrid, ADeleteThatLeavesAFileSaysSo) {
  Actions actions;
  const std::string dir = tltest::make_temp_dir("photos");
  tl::string_set(a->grid.options.camera.download_path, dir.c_str());
  std::vector<std::string> status;
  QMetaObject::Connection told = QObject::connect(&desktoptest::app().appSignals(), &AppSignals::statusMessage,
                                                  [&status](const char* text) { status.push_back(text); });
  // A single photo is confirmed through a message box, so the button is the answer that matters in
  // this test, not exec_result.
  prompts.button = QMessageBox::Ok;
  // Nothing shows the file is still the photo's (no tie, no hash): it stays.
  tl::gridphoto_t* kept = photo("kept", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  tltest::write_file(dir + "/kept.jpg", "the user's own");
  tl::filename_set(kept->photo.file, (dir + "/kept.jpg").c_str());
  // The text in the file is 14 bytes long, so the recorded size matches the file. The file must
  // stay all the same: an equal size does not prove that it is the photo's.
  kept->photo.file_size = 14;
  actions.selectPhoto(kept);
  // Begins capturing just before the delete, so the log line looked for below can come only from
  // it.
  tltest::log_capture log;
  actions.photoDelete();
  // The file is looked at on the grid's file worker: the corner is told once it is back.
  ASSERT_TRUE(net.pump_until([&] { return !status.empty(); }));
  EXPECT_TRUE(std::filesystem::exists(dir + "/kept.jpg"));
  EXPECT_TRUE(log.contains("photo file not removed"));
  EXPECT_EQ(status, std::vector<std::string>{"1 photo deleted; 1 file left: not the photo's own"});
  status.clear();
  // This photo is still on its camera and has no file here, so there is nothing for the file
  // worker to look at. The message is there when the call returns, and the test does not pump the
  // net.
  tl::gridphoto_t* gone = photo("gone", nullptr, tl::PHOTOLOCATION_Camera, false);
  actions.selectPhoto(gone);
  actions.photoDelete();
  EXPECT_EQ(status, std::vector<std::string>{"1 photo deleted"});
  status.clear();
  // Its folder is not there (its disk absent): the photo is kept, and said to be.
  tl::gridphoto_t* away = photo("away", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  // Neither this folder nor the photo in it was created, so the path points into a directory that
  // is absent.
  tl::string_set(a->grid.options.camera.download_path, (dir + "/Shoot").c_str());
  tl::filename_set(away->photo.file, (dir + "/Shoot/away.jpg").c_str());
  tl::string_set(away->photo.name, "away.jpg");
  actions.selectPhoto(away);
  actions.photoDelete();
  // Unlike the first case, where the record was deleted and just the file stayed, here the record
  // itself must survive; otherwise a disk that is plugged in again would hold a photo the grid has
  // given up.
  EXPECT_NE(away->photo.location, tl::PHOTOLOCATION_Deleted);
  EXPECT_EQ(status, std::vector<std::string>{"1 photo kept: its folder is not there"});
  QObject::disconnect(told);
}

// A command with nothing to act on says why, before anything is asked; a
// confirmation names how many cameras or photos it is about; a Disconnect
// of every camera asks first; each command says what it did.
TEST_F(ActionsOnGrid, CommandsSayWhyTheyDidNothingAndCountWhatTheyAsk) {
  std::vector<std::string> status;
  QMetaObject::Connection told = QObject::connect(&desktoptest::app().appSignals(), &AppSignals::statusMessage,
                                                  [&status](const char* text) { status.push_back(text); });
  std::string shown;  // the confirmation's headline
  // Reads the headline inside the callback, while the dialog exists, and answers Accepted for it.
  // A dialog without that label leaves the text empty, which makes the headline comparison fail.
  prompts.on_exec = [&shown](QDialog& d) {
    QLabel* headline = d.findChild<QLabel*>(QStringLiteral("label_2"));
    shown = headline ? headline->text().toStdString() : "";
    return int(QDialog::Accepted);
  };
  Actions actions;
  struct row_t {
    const char* what;
    std::function<void()> act;
    const char* asked;     // "", "exec" or "message"
    const char* headline;  // the dialog's headline, or what the message box says first
    uint16_t sent;         // the request it sends, 0: none
    const char* said;      // the corner's words, "" for none
  };
  tl::gridphoto_t* p1 = nullptr;
  tl::gridphoto_t* p2 = nullptr;
  // The rows are a sequence, not independent cases: selections, photos and statuses left by one
  // are used by the next. For example "disconnect every camera" relies on the selection made by
  // the cancelled row, and the delete rows on photos made by the download row. Moving or removing
  // a row changes what later ones see.
  const std::vector<row_t> table = {
      {"format, nothing selected", [&] { actions.cameraFormat(); }, "", "", 0, "No camera selected"},
      {"format all", [&] { actions.cameraFormatAll(); }, "exec", "This will format the memory cards in 2 cameras.",
       tl::GRIDMSG_Format, ""},
      {"format, one disconnected camera",
       [&] {
         // The status is changed on the record directly and stays so for the next row, which needs
         // one connected and one disconnected camera.
         peer_cam->camera.status = tl::CAMERASTATUS_Disconnected;
         actions.selectCamera(peer_cam);
         actions.cameraFormat();
       },
       "", "", 0, "No selected camera is connected"},
      {"format, both selected, one connected",
       [&] {
         select_both(actions);
         // The headline counts connected cameras, here local_cam alone, so it says 1. The row
         // still expects a Format request at the peer, so that number is not the number of owners
         // addressed.
         actions.cameraFormat();
         // Put back only after the command has returned, so that the rows from here on see two
         // connected cameras again.
         peer_cam->camera.status = tl::CAMERASTATUS_Ready;
       },
       "exec", "This will format the memory cards in 1 camera.", tl::GRIDMSG_Format, ""},
      {"disconnect one camera", [&] { actions.selectCamera(peer_cam), actions.cameraDisconnect(); }, "", "",
       tl::GRIDMSG_Disconnect, ""},
      {"disconnect every camera, cancelled",
       [&] {
         // The message box is used for Disconnect, so this row steers prompts.button; the on_exec
         // callback, which accepts dialogs, has no part in it.
         prompts.button = QMessageBox::Cancel;
         actions.selectAllCameras(local_cam);
         actions.cameraDisconnect();
       },
       "message", "This will disconnect all 2 cameras.", 0, ""},
      {"disconnect every camera",
       [&] {
         prompts.button = QMessageBox::Ok;
         actions.cameraDisconnect();
       },
       "message", "This will disconnect all 2 cameras.", tl::GRIDMSG_Disconnect, ""},
      {"delete all, no photos", [&] { actions.photoDeleteAll(); }, "", "", 0, "No photos to delete"},
      {"download the selected, all on this computer",
       [&] {
         // The photos are made this late because the row before needs a grid without any. p3 is
         // still on its camera and is not selected: once p1 and p2 are deleted it is "the only
         // photo" in the last row.
         p1 = photo("p1", peer_cam, tl::PHOTOLOCATION_LocalDisk, true);
         p2 = photo("p2", peer_cam, tl::PHOTOLOCATION_LocalDisk, true);
         photo("p3", peer_cam, tl::PHOTOLOCATION_Camera, false);
         rows<tl::gridphoto_t> two({p1, p2});
         // The selection outlives the model made here: the two delete rows further down act on p1
         // and p2 without selecting them again.
         actions.selectPhotoList(two.indexes());
         actions.photoDownload();
       },
       "", "", 0, "Every selected photo is already downloaded"},
      {"unhide all, none hidden", [&] { actions.photoUnhideAll(); }, "", "", 0, "No photo is hidden"},
      {"unhide all, one hidden",
       [&] {
         p2->photo.is_hidden = true;
         actions.photoUnhideAll();
       },
       "", "", 0, "1 photo shown again"},
      {"delete the selected", [&] { actions.photoDelete(); }, "exec", "This will delete the 2 selected photos.",
       tl::GRIDMSG_Delete, "2 photos deleted"},
      {"delete them again", [&] { actions.photoDelete(); }, "", "", 0, "The selected photos are deleted already"},
      {"delete all", [&] { actions.photoDeleteAll(); }, "exec", "This will delete the only photo.", tl::GRIDMSG_Delete,
       "1 photo deleted"},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.what);
    clear_sent();
    prompts.asked.clear();
    status.clear();
    shown.clear();
    row.act();
    net.settle();
    if (*row.asked) {
      ASSERT_EQ(prompts.asked.size(), 1u);
      EXPECT_EQ(prompts.asked[0].kind, row.asked);
      // A dialog's words come from the callback, a message box's from the prompter's record. The
      // comparison takes just the beginning, so the text may go on after the headline.
      const std::string& text = *row.asked == 'e' ? shown : prompts.asked[0].text;
      EXPECT_EQ(text.substr(0, std::string(row.headline).size()), row.headline) << text;
    } else {
      EXPECT_TRUE(prompts.asked.empty());
    }
    if (row.sent) {
      // Two photos of the same owner go in one Delete request, so the count is 1 whatever number
      // the headline names.
      EXPECT_EQ(at_peer(row.sent), 1u);
    } else {
      // Checks the four kinds of request these commands could have sent, not just the one that
      // fits the row.
      for (uint16_t id : {tl::GRIDMSG_Format, tl::GRIDMSG_Disconnect, tl::GRIDMSG_Delete, tl::GRIDMSG_Download})
        EXPECT_EQ(at_peer(id), 0u) << tltest::str(tl::gridmsg_to_str(tl::gridmsg_t(id)));
    }
    if (*row.said) {
      EXPECT_EQ(status, std::vector<std::string>{row.said});
    } else {
      EXPECT_TRUE(status.empty()) << (status.empty() ? "" : status[0]);
    }
  }
  QObject::disconnect(told);
  // The callback refers to a string of this function, while prompts is a member of the fixture and
  // lives longer, so it must not keep the callback.
  prompts.on_exec = nullptr;
}

// Deleting asks first: one photo through a message box whose default is
// Cancel, several through the delete dialog; roll back only for one photo.
TEST_F(ActionsOnGrid, DeletesAskAndRollbackTakesOnePhoto) {
  Actions actions;
  tl::gridphoto_t* p1 = photo("p1", peer_cam, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* p2 = photo("p2", peer_cam, tl::PHOTOLOCATION_Camera, false);
  net.settle();
  struct row_t {
    const char* name;
    std::vector<tl::gridphoto_t*> photos;
    QMessageBox::StandardButton answer;
    int dialog;
    const char* asked;  // "message" or "exec"
    size_t deletes;
  };
  // The two ways of asking are given different answers where it helps to tell them apart: "one,
  // confirmed" has Ok and Rejected and must send, so the message box decided; "two, rejected" has
  // the same pair and must not send, so the dialog decided.
  const std::vector<row_t> table = {
      {"one, cancelled", {p1}, QMessageBox::Cancel, QDialog::Rejected, "message", 0},
      {"one, confirmed", {p1}, QMessageBox::Ok, QDialog::Rejected, "message", 1},
      {"two, rejected", {p1, p2}, QMessageBox::Ok, QDialog::Rejected, "exec", 0},
      {"two, accepted", {p1, p2}, QMessageBox::Ok, QDialog::Accepted, "exec", 1},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    rows<tl::gridphoto_t> selection(row.photos);
    actions.selectPhotoList(selection.indexes());
    clear_sent();
    prompts.asked.clear();
    prompts.button = row.answer;
    prompts.exec_result = row.dialog;
    actions.photoDelete();
    net.settle();
    // One question in total, so a delete of several photos may not ask through both the dialog and
    // the message box.
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked.front().kind, row.asked);
    if (std::string(row.asked) == "message") {
      // The default button is the one that Enter presses, so it has to be the harmless answer.
      EXPECT_EQ(prompts.asked.front().default_button, int(QMessageBox::Cancel));
      EXPECT_NE(prompts.asked.front().text.find("p1.jpg"), std::string::npos);
    }
    EXPECT_EQ(at_peer(tl::GRIDMSG_Delete), row.deletes);
  }

  // Roll back: nothing for two photos; one asks (Critical) and takes the rest.
  rows<tl::gridphoto_t> two({p1, p2});
  // Rolling back needs one photo as its starting point; with two selected the command ends before
  // asking anything.
  actions.selectPhotoList(two.indexes());
  prompts.asked.clear();
  actions.photoDeleteAndRollback();
  EXPECT_TRUE(prompts.asked.empty());
  // The order of creation is the order of taking here: p4 counts as taken after p3, while p1 and
  // p2 came before it and stay out of the roll back.
  tl::gridphoto_t* p3 = photo("p3", peer_cam, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* p4 = photo("p4", peer_cam, tl::PHOTOLOCATION_Camera, false);
  actions.selectPhoto(p3);
  clear_sent();
  prompts.button = QMessageBox::Ok;
  actions.photoDeleteAndRollback();
  net.settle();
  ASSERT_EQ(prompts.count("message"), 1u);
  EXPECT_EQ(prompts.last("message")->icon, int(QMessageBox::Critical));
  EXPECT_EQ(prompts.last("message")->title, "Vistrel 4 Warning");
  // It says how many go: p3 and the one taken after it.
  EXPECT_NE(prompts.last("message")->text.find("This will delete 2 photos: 'p3.jpg' and the 1 photo taken after it"),
            std::string::npos)
      << prompts.last("message")->text;
  const auto deletes = to_peer().of(tl::MSGTYPE_Request, tl::GRIDMSG_Delete);
  // The chosen photo and the later one travel in one request, the chosen one first.
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_EQ(gridtest::keys_field(deletes[0].data(), tl::CAMERAFIELD_PhotoKeys), (std::vector<std::string>{"p3", "p4"}));
  EXPECT_EQ(p4->photo.location, tl::PHOTOLOCATION_Deleted);
  // The last photo taken goes alone, and the question says so.
  tl::gridphoto_t* p5 = photo("p5", peer_cam, tl::PHOTOLOCATION_Camera, false);
  actions.selectPhoto(p5);
  // Cancelled, because just the wording is under test: with nothing after p5 the question must not
  // speak of further photos.
  prompts.button = QMessageBox::Cancel;
  actions.photoDeleteAndRollback();
  EXPECT_NE(prompts.last("message")->text.find("'p5.jpg', the last one taken"), std::string::npos)
      << prompts.last("message")->text;
}

// With no confirmation to ask (no application object handed its dialogs
// over) a format, a clean or a delete is not done, and the log says why.
TEST_F(ActionsOnGrid, WithNoConfirmationNothingIsDestroyed) {
  // Swaps in a copy of the shared context without its confirmation and restores the former one on
  // destruction, also when an ASSERT leaves the test early. What is installed is a pointer to the
  // member, so the object has to live as long as it is installed. The order of the members
  // matters: none is copied from shared.
  struct no_confirm {
    const guishared_t* shared = gui_shared();
    guishared_t none = shared ? *shared : guishared_t{};
    no_confirm() {
      none.confirm = nullptr;
      gui_set_shared(&none);
    }
    ~no_confirm() { gui_set_shared(shared); }
  } no_confirm;
  Actions actions;
  // Cameras, a node and photos are all selected, so no command can stop for want of something to
  // act on; the missing confirmation remains as the one reason.
  select_both(actions);
  // Has to follow the camera selection, which moves the node selection to the anchor camera's
  // node.
  actions.selectNode(a->node_of(*b));
  tl::gridphoto_t* p1 = photo("p1", peer_cam, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* p2 = photo("p2", peer_cam, tl::PHOTOLOCATION_Camera, false);
  net.settle();
  rows<tl::gridphoto_t> two({p1, p2});
  actions.selectPhotoList(two.indexes());
  // Were anything asked, it would be confirmed.
  prompts.exec_result = QDialog::Accepted;
  prompts.button = QMessageBox::Ok;
  struct row_t {
    const char* name;
    std::function<void()> act;
    uint16_t id;
    const char* logged;
  };
  const std::vector<row_t> table = {
      {"format", [&] { actions.cameraFormat(); }, tl::GRIDMSG_Format, "format the memory cards"},
      {"format all", [&] { actions.cameraFormatAll(); }, tl::GRIDMSG_Format, "format the memory cards"},
      {"clean", [&] { actions.nodeClean(); }, tl::GRIDMSG_CleanNode, "clean the photo downloads"},
      {"clean all", [&] { actions.nodeCleanAll(); }, tl::GRIDMSG_CleanNode, "clean the photo downloads"},
      {"delete", [&] { actions.photoDelete(); }, tl::GRIDMSG_Delete, "delete the photos"},
      {"delete all", [&] { actions.photoDeleteAll(); }, tl::GRIDMSG_Delete, "delete all photos"},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    clear_sent();
    prompts.asked.clear();
    // A new capture for each row: format and format all log the same words, so a shared log would
    // let the first row's line satisfy the second.
    tltest::log_capture log;
    row.act();
    net.settle();
    // Without the confirmation the commands must not fall back on the prompter either.
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(at_local(row.id), 0u);
    EXPECT_EQ(at_peer(row.id), 0u);
    EXPECT_TRUE(log.contains(std::string("no confirmation dialog to ask whether to ") + row.logged));
  }
}

// A question no view sent (the roll back's) stands over the main window
// while the application has one.
TEST_F(ActionsOnGrid, QuestionsNoViewSentStandOverTheMainWindow) {
  // Builds the running application with its main window for this test; the fixture alone has no
  // window that a question could belong to.
  modeltest::started_app started;
  QWidget* window = started.app().getWindow();
  ASSERT_NE(window, nullptr);
  // The precondition of the last check: the context already knows the window before a command has
  // to find it.
  EXPECT_EQ(gui_window(), window);
  Actions actions;
  actions.selectPhoto(photo("r1", peer_cam, tl::PHOTOLOCATION_Camera, false));
  prompts.button = QMessageBox::Cancel;
  actions.photoDeleteAndRollback();
  ASSERT_EQ(prompts.count("message"), 1u);
  EXPECT_EQ(prompts.last("message")->parent, window);
}

// Recompute name acts on every photo of the selection, one or several.
TEST_F(ActionsOnGrid, RecomputeNameTakesEveryPhoto) {
  Actions actions;
  tl::gridphoto_t* p1 = photo("r1", peer_cam, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* p2 = photo("r2", peer_cam, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* p3 = photo("r3", peer_cam, tl::PHOTOLOCATION_Camera, false);
  net.settle();
  rows<tl::gridphoto_t> two({p1, p2});
  actions.selectPhotoList(two.indexes());
  clear_sent();
  actions.photoRecomputeName();
  net.settle();
  // One request per photo, unlike Delete, which puts several keys into one.
  EXPECT_EQ(at_peer(tl::GRIDMSG_RenamePhoto), 2u);
  // The new name is already in this grid's own record, without an answer from the peer, whose
  // camera threads are stubs. p3 was not selected and must still have none.
  for (tl::gridphoto_t* p : {p1, p2}) EXPECT_NE(gridtest::s(p->photo.computed_name), "") << gridtest::s(p->photo.key);
  EXPECT_EQ(gridtest::s(p3->photo.computed_name), "");
  actions.selectPhoto(p3);
  clear_sent();
  actions.photoRecomputeName();
  net.settle();
  EXPECT_EQ(at_peer(tl::GRIDMSG_RenamePhoto), 1u);
}

// The list and single slots as a table: the mode, the anchor and list, and
// the node that follows the anchor camera.
TEST_F(ActionsOnGrid, SelectionSlots) {
  Actions actions;
  QSignalSpy cameras(&actions, &Actions::cameraSelectionChanged);
  QSignalSpy nodes(&actions, &Actions::nodeSelectionChanged);
  tl::gridnode_t* peer = a->node_of(*b);
  tl::gridnode_t* local = tl::grid_local_node(a->grid);

  struct row_t {
    const char* name;
    std::vector<tl::gridcamera_t*> rows_;
    tl::cameraselection_t mode;
    tl::gridcamera_t* anchor;
    size_t listed;
    tl::gridnode_t* node;  // the node selection afterwards
    int node_signals;
  };
  // Gives the first row a known starting node; after that each row starts from the node the
  // previous one left.
  actions.selectNode(local);
  // The node follows the anchor. "one" moves it from local to peer, "two" back to local, and the
  // last row has no anchor, so it stays with no signal. The mode goes by the number of rows: two
  // rows give Multiple though one has no camera, while the list holds real cameras only. A single
  // camera is kept as the anchor and not listed.
  const std::vector<row_t> table = {
      {"none", {}, tl::CAMERASELECTION_Single, nullptr, 0, local, 0},
      {"one", {peer_cam}, tl::CAMERASELECTION_Single, peer_cam, 0, peer, 1},
      {"two", {local_cam, peer_cam}, tl::CAMERASELECTION_Multiple, local_cam, 2, local, 1},
      {"two, the first without a camera", {nullptr, peer_cam}, tl::CAMERASELECTION_Multiple, nullptr, 1, local, 0},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    cameras.clear();
    nodes.clear();
    rows<tl::gridcamera_t> model(row.rows_);
    actions.selectCameraList(model.indexes());
    EXPECT_EQ(actions.cameraSelection().mode, row.mode);
    EXPECT_EQ(actions.camera(), row.anchor);
    EXPECT_EQ(tl::array_size(actions.cameraSelection().cameras), row.listed);
    EXPECT_EQ(actions.node(), row.node);
    // The camera signal comes once per call, also for the empty list, whereas the node signal
    // comes only if the node really changes.
    EXPECT_EQ(cameras.count(), 1);
    EXPECT_EQ(nodes.count(), row.node_signals);
  }

  // A group keeps its mode and name when only the anchor moves.
  actions.selectCameraGroup(text("Left"), local_cam);
  actions.setCamera(peer_cam);
  EXPECT_EQ(actions.cameraSelection().mode, tl::CAMERASELECTION_Group);
  EXPECT_EQ(gridtest::s(actions.cameraSelection().group), "Left");
  EXPECT_EQ(actions.camera(), peer_cam);
  // setCamera moves the anchor to the peer's camera but leaves the node on local, in contrast to
  // selectAllCameras below, which takes the node along.
  EXPECT_EQ(actions.node(), local);
  actions.selectAllCameras(peer_cam);
  EXPECT_EQ(actions.cameraSelection().mode, tl::CAMERASELECTION_All);
  // The name "Left" from the group must not linger once the mode is All.
  EXPECT_TRUE(tl::string_is_empty(actions.cameraSelection().group));
  EXPECT_EQ(actions.node(), peer);

  // Photos and nodes: several give Multiple anchored on the first listed.
  tl::gridphoto_t* p1 = photo("s1", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridphoto_t* p2 = photo("s2", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  rows<tl::gridphoto_t> photos({nullptr, p1, p2});
  actions.selectPhotoList(photos.indexes());
  EXPECT_EQ(actions.photoSelection().mode, tl::PHOTOSELECTION_Multiple);
  // The first row has no photo, and the anchor is the first real one, p1. The camera list differs:
  // there an empty first row leaves the selection without an anchor.
  EXPECT_EQ(actions.photo(), p1);
  EXPECT_EQ(tl::array_size(actions.photoSelection().photos), 2u);
  rows<tl::gridnode_t> one_node({peer});
  actions.selectNodeList(one_node.indexes());
  EXPECT_EQ(actions.nodeSelection().mode, tl::GRIDNODESELECTIONMODE_Single);
  EXPECT_EQ(actions.node(), peer);
}

// Activating a photo: one still on its camera downloads, one saved here is
// viewed (without a photo display: nothing is shown, no other program
// opens, the status corner says so), an Orphaned or Deleted one is ignored
// and the selection stays.
TEST_F(ActionsOnGrid, PhotoActivation) {
  Actions actions;
  const std::string viewer = tltest::make_temp_dir("viewer") + "/viewer.sh";
  const std::string opened = viewer + ".opened";
  tltest::write_file(viewer, "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n");
  // Without the execute permission the script could not run, and the missing file would prove
  // nothing.
  ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
  launcher_set_opener(viewer.c_str());

  tl::gridphoto_t* on_camera = photo("a1", peer_cam, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* saved = photo("a2", peer_cam, tl::PHOTOLOCATION_LocalDisk, true);
  tl::filename_set(saved->photo.file, "/tmp/a2.jpg");
  tl::gridphoto_t* orphan = photo("a3", peer_cam, tl::PHOTOLOCATION_Orphaned, true);
  tl::gridphoto_t* deleted = photo("a4", peer_cam, tl::PHOTOLOCATION_Deleted, true);
  net.settle();
  rows<tl::gridphoto_t> model({on_camera, saved, orphan, deleted});
  QSignalSpy views(&actions, &Actions::viewPhoto);

  clear_sent();
  actions.photoActivate(model.indexes()[0]);
  net.settle();
  EXPECT_EQ(actions.photo(), on_camera);
  EXPECT_EQ(at_peer(tl::GRIDMSG_Download), 1u);

  // Once downloaded, activating it again views it.
  on_camera->photo.location = tl::PHOTOLOCATION_LocalDisk;
  // No download takes place in the test, so the record is put by hand into the state a finished
  // one would leave: located on the local disk, saved and with a file path.
  on_camera->is_saved = true;
  tl::filename_set(on_camera->photo.file, "/tmp/a1.jpg");
  // Viewer and signals belong to the whole process. Both are remembered before they are replaced,
  // and both are put back further down, before signals_ goes out of scope.
  const guiphotoviewer_t kept = gui_photo_viewer();
  gui_set_photo_viewer({nullptr, nullptr});  // started with the display off
  std::vector<std::string> notes;
  AppSignals signals_;
  AppSignals* app_was = gui_app_signals();
  gui_set_app_signals(&signals_);
  QObject::connect(&signals_, &AppSignals::statusMessage, [&notes](const char* text) { notes.push_back(text); });
  clear_sent();
  actions.photoActivate(model.indexes()[0]);
  net.settle();
  EXPECT_EQ(at_peer(tl::GRIDMSG_Download), 0u);

  tltest::log_capture log;
  actions.photoActivate(model.indexes()[1]);
  EXPECT_EQ(actions.photo(), saved);
  EXPECT_FALSE(log.contains("viewing:"));
  EXPECT_EQ(views.count(), 0);  // no photo display to emit into
  // One note from activating the photo that was just marked as downloaded, and one from the photo
  // saved from the start.
  EXPECT_EQ(notes.size(), 2u);
  for (const std::string& n : notes) EXPECT_EQ(n, "Photo display is off (Options, then restart)");
  // Lets pending events run first, so that a program started through the event loop would have had
  // its chance to leave the file.
  desktoptest::process_events();
  EXPECT_FALSE(std::filesystem::exists(opened)) << "no other program opens the photo";
  gui_set_app_signals(app_was);
  gui_set_photo_viewer(kept);

  for (int i : {2, 3}) {
    // Neither of the two becomes the selected photo: the selection is still the one from the
    // activation before.
    actions.photoActivate(model.indexes()[i]);
    EXPECT_EQ(actions.photo(), saved);
  }
  // Not an image: viewing does nothing.
  saved->photo.is_image = false;
  log.clear();
  actions.photoView();
  EXPECT_FALSE(log.contains("viewing:"));
  launcher_set_opener(nullptr);
}

// With a photo display (the context's photo viewer, which the main window
// sets when it made the display at start) a saved photo goes there; the
// option switched off meanwhile changes nothing until the next start, and no
// other program opens the photo.
TEST_F(ActionsOnGrid, ViewingGoesToTheContextsPhotoViewer) {
  Actions actions;
  const guiphotoviewer_t before = gui_photo_viewer();
  std::vector<tl::gridphoto_t*> shown;
  // The viewer is a plain function with a user pointer, so the lambda may not capture; it gets the
  // vector through that pointer. The vector therefore has to outlive the installation, which ends
  // on the last line.
  gui_set_photo_viewer(
      {[](void* user, tl::gridphoto_t* p) { static_cast<std::vector<tl::gridphoto_t*>*>(user)->push_back(p); },
       &shown});
  const std::string viewer = tltest::make_temp_dir("viewer") + "/viewer.sh";
  const std::string opened = viewer + ".opened";
  tltest::write_file(viewer, "#!/bin/sh\necho \"$1\" >> '" + opened + "'\n");
  ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
  launcher_set_opener(viewer.c_str());
  tl::gridphoto_t* saved = photo("v1", peer_cam, tl::PHOTOLOCATION_LocalDisk, true);
  tl::filename_set(saved->photo.file, "/tmp/v1.jpg");
  net.settle();
  QSignalSpy views(&actions, &Actions::viewPhoto);
  bool display = true;
  {
    appcontext_scope ctx;
    // Exchanges the two values: the option becomes true, and display now holds what it was before,
    // ready to be restored at the end.
    std::swap(display, appcontext_options(ctx)->enablePhotoDisplay);
  }
  actions.selectPhoto(saved);
  actions.photoView();
  EXPECT_EQ(shown, std::vector<tl::gridphoto_t*>{saved});
  // A viewed photo is both handed to the viewer and announced by the signal, once each.
  EXPECT_EQ(views.count(), 1);
  {
    appcontext_scope ctx;
    appcontext_options(ctx)->enablePhotoDisplay = false;
  }
  actions.photoView();
  // With the option now off the second view still arrives, so the decision rests on the viewer
  // installed in the context and not on the option's current value.
  EXPECT_EQ(shown.size(), 2u) << "the option is read at start";
  EXPECT_EQ(views.count(), 2);
  desktoptest::process_events();
  EXPECT_FALSE(std::filesystem::exists(opened));
  {
    appcontext_scope ctx;
    appcontext_options(ctx)->enablePhotoDisplay = display;
  }
  launcher_set_opener(nullptr);
  gui_set_photo_viewer(before);
}

// Prompts are pre-filled with what the record holds; Cancel sends nothing;
// an empty answer passes on unchanged.
TEST_F(ActionsOnGrid, PromptsPrefilledCancelledAndEmpty) {
  Actions actions;
  // Fills the record's metadata with the three values the prompts must show; the index 7 is
  // expected back as the text "7".
  tl::camerametadatarecord_set_name(peer_cam->camera.metadata, text("Left"));
  tl::camerametadatarecord_set_group(peer_cam->camera.metadata, text("Row A"));
  tl::camerametadatarecord_set_trigger_index(peer_cam->camera.metadata, 7);
  net.settle();
  actions.selectCamera(peer_cam);

  struct row_t {
    const char* name;
    std::function<void()> act;
    const char* title;
    const char* prefilled;
    uint16_t id;
  };
  const std::vector<row_t> table = {
      {"rename", [&] { actions.cameraRename(); }, "Rename Camera", "Left", tl::GRIDMSG_RenameCamera},
      {"group", [&] { actions.cameraSetGroup(); }, "Set Camera Group", "Row A", tl::GRIDMSG_SetCameraGroup},
      {"trigger index", [&] { actions.cameraSetTriggerIndex(); }, "Set Camera Trigger Index", "7",
       tl::GRIDMSG_SetCameraTriggerIndex},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    // Cancel comes first, then OK, on the same camera: both passes must see the same prefilled
    // value, so a cancelled prompt may not have altered the record.
    for (bool ok : {false, true}) {
      clear_sent();
      prompts.asked.clear();
      prompts.ok = ok;
      row.act();
      net.settle();
      ASSERT_EQ(prompts.asked.size(), 1u);
      EXPECT_EQ(prompts.asked[0].title, row.title);
      EXPECT_EQ(prompts.asked[0].value, row.prefilled);
      EXPECT_EQ(at_peer(row.id), ok ? 1u : 0u);
    }
  }
  // The prompter's list is cleared in each pass, so entry 0 is the last prompt, that of the
  // trigger index, with its range and step in the text.
  EXPECT_NE(prompts.asked[0].text.find("[0..99999999 by 1]"), std::string::npos);

  // An empty name is passed on: the grid decides what it means.
  prompts.ok = true;
  // Switches the prompter to the given answer. The flag is separate because an empty text is
  // itself an answer here.
  prompts.answer_set = true;
  prompts.text_answer = QString();
  clear_sent();
  actions.cameraSetGroup();
  net.settle();
  const auto groups = to_peer().of(tl::MSGTYPE_Request, tl::GRIDMSG_SetCameraGroup);
  // The empty name must neither be swallowed nor replaced by the prefilled one: exactly one
  // request goes out, with an empty group.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(gridtest::str_field(groups[0].data(), tl::CAMERAFIELD_CameraGroup), "");

  // Several cameras: the group prompt starts empty and the index at 0.
  select_both(actions);
  prompts.answer_set = false;
  prompts.asked.clear();
  actions.cameraSetGroup();
  actions.cameraSetTriggerIndex();
  // Still two prompts for two cameras: one question per command, not one per camera.
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[0].value, "");
  EXPECT_EQ(prompts.asked[1].value, "0");
  // A rename needs one camera.
  prompts.asked.clear();
  actions.cameraRename();
  EXPECT_TRUE(prompts.asked.empty());
}

// A barcode's activation makes its text the current barcode and commits the
// options.
TEST(ActionsAlone, BarcodeActivationCommitsTheOptions) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  desktoptest::grid_in_use in_use(a.grid);
  tl::gridbarcode_t* code = tl::grid_find_barcode(a.grid, text("0b4e1d3c-0000-4000-8000-000000000009"), true);
  ASSERT_NE(code, nullptr);
  tl::string_set(code->text, "ROLL-42");
  // Held to the end of the test, since options is a reference into this context.
  appcontext_scope ctx;
  options_t& options = *appcontext_options(ctx);
  options.resetSequenceNumOnEdit = false;
  options.resetBatchNumOnEdit = false;
  // A copy of the count before the activation. The check below asks merely that it differs, so it
  // does not depend on how far one commit advances it.
  const uint32_t version = options.version.count;
  Actions actions;
  rows<tl::gridbarcode_t> model({code});
  actions.barcodeActivate(model.indexes()[0]);
  EXPECT_EQ(gridtest::s(options.barcode), "ROLL-42");
  EXPECT_NE(options.version.count, version);
  // The options belong to the application and outlast this test, so the barcode is taken out again
  // for the tests that follow.
  tl::string_clear(options.barcode);
}
