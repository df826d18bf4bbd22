// Actions: the desktop's command object. It holds one view's barcode, camera,
// node and photo selection and answers every user command with one call of
// the grid's user actions (tl/grid/gridaction.h) on that selection; the grid
// checks the selection, builds the requests and sends them, and nothing here
// waits for a reply.
//
// The application holds one (GUIApplication::getActions), whose selections
// the docks and the display act on; a view that needs its own selection
// (the display, the photo list, the tables) makes its own as a child.
// Menus, panels and shortcuts connect to the slots by name and parameter
// types, so the slot list below (in its order) is an interface. Every
// question a command asks goes through the prompter (prompter.h), the
// confirmation of a clean, a delete or a format through gui_confirm; the grid
// is gui_grid() and the main window gui_window() (guicontext.h). Main thread
// only.
//
// The command slots are split by family: actions_camera.cpp (cameras and the
// grid-wide commands), actions_node.cpp, actions_photo.cpp and
// actions_barcode.cpp; this object's state, selection and activation slots
// are in actions.cpp.
#pragma once

#include <QModelIndex>
#include <QModelIndexList>
#include <QObject>
#include <QString>

#include "gui/base/modelroles.h"
#include "presets.h"
#include "tl/camera/cameraenums.h"
#include "tl/grid/gridbarcode.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridenums.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridselection.h"
#include "tl/image/enums.h"

class QWidget;

// Registers the record pointers (as "tl::gridcamera_t *" and the like) and the
// two enumerations with Qt's meta-type system (gui/base/modelroles.h); done
// by the first Actions.
void actions_register_metatypes();

// What a command did, or why it did nothing, told in the status corner for a
// few seconds (AppSignals::statusMessage); a command that went wrong, told
// until something newer is (AppSignals::statusWarning).
void actions_tell(const QString& text);
void actions_warn(const QString& text);
// The connected cameras a camera selection covers.
int actions_connected_cameras(const tl::gridcameraselection_t& selection);

// The longest bulb time a command accepts (a day, in seconds); NaN and
// negative times are 0.
constexpr double ACTIONS_MAX_BULB_SECONDS = 86400.0;

class Actions : public QObject, public camerasetters_t {
  Q_OBJECT

 public:
  explicit Actions(QObject* parent = nullptr);
  ~Actions() override;
  Actions(const Actions&) = delete;
  Actions& operator=(const Actions&) = delete;

  tl::gridbarcode_t* barcode() const { return m_barcodeSelection.barcode_record; }
  tl::gridcamera_t* camera() const { return m_cameraSelection.camera; }
  tl::gridnode_t* node() const { return m_nodeSelection.node; }
  tl::gridphoto_t* photo() const { return m_photoSelection.photo; }
  const tl::gridbarcodeselection_t& barcodeSelection() const { return m_barcodeSelection; }
  const tl::gridcameraselection_t& cameraSelection() const { return m_cameraSelection; }
  const tl::gridnodeselection_t& nodeSelection() const { return m_nodeSelection; }
  const tl::gridphotoselection_t& photoSelection() const { return m_photoSelection; }

  // A view's photo selection made this object's too: the photo views keep
  // the application-wide selection, which Run Script passes on.
  void setPhotoSelection(const tl::gridphotoselection_t& selection);
  // Whether viewing a photo shows it in the main window's photo display
  // (the context's photo viewer, there when the display was made at start);
  // without one viewing shows nothing and says so.
  static bool hasPhotoDisplay();

 Q_SIGNALS:
  void viewPhoto(tl::gridphoto_t* photo);
  void aboutToShoot();
  void barcodeSelectionChanged();
  void cameraSelectionChanged();
  void nodeSelectionChanged();
  void photoSelectionChanged();

 public Q_SLOTS:
  // ---- Selection and activation (actions.cpp) ----
  void setCamera(tl::gridcamera_t* camera);
  void selectBarcode(tl::gridbarcode_t* barcode);
  void selectBarcodeList(const QModelIndexList& selection);
  void selectCamera(tl::gridcamera_t* camera);
  void selectAllCameras(tl::gridcamera_t* camera);
  void selectCameraGroup(const tl::string_t& group, tl::gridcamera_t* camera);
  void selectCameraList(const QModelIndexList& selection);
  void selectNode(tl::gridnode_t* node);
  void selectNodeList(const QModelIndexList& selection);
  void selectPhoto(tl::gridphoto_t* photo);
  void selectPhotoList(const QModelIndexList& selection);
  void barcodeActivate(const QModelIndex& index);
  void cameraActivate(const QModelIndex& index);
  void nodeActivate(const QModelIndex& index);
  void photoActivate(const QModelIndex& index);

  // ---- Grid-wide (actions_camera.cpp) ----
  void detectCameras();
  void syncClocks();
  void checkClocks();
  void syncBatchNumber();

  // ---- Cameras (actions_camera.cpp) ----
  void cameraConnect();
  void cameraDisconnect();
  void cameraShoot();
  void cameraMultiShoot();
  void cameraAutofocus();
  void cameraIdentify();
  void cameraPressShutterButton();
  void cameraSetShutterButtonOff();
  void cameraSetShutterButtonHalf();
  void cameraSetShutterButtonFull();
  void cameraPowerZoomPosition(int position);
  void cameraPowerZoomTele();
  void cameraPowerZoomWide();
  void cameraRename();
  void cameraSetGroup();
  void cameraSetTriggerIndex();
  void cameraSetOrientation(tl::orientation_t orientation);
  void cameraLiveviewFocusNear1();
  void cameraLiveviewFocusNear2();
  void cameraLiveviewFocusNear3();
  void cameraLiveviewFocusFar1();
  void cameraLiveviewFocusFar2();
  void cameraLiveviewFocusFar3();
  void cameraLiveviewPosition(int x, int y);
  void cameraEnableLiveview(bool on);
  void cameraEnableLiveviewZoom(bool on);
  void cameraEnableLiveviewDOF(bool on);
  void cameraEnableVideo(bool on);
  void cameraSetAperture(const QString& value) override;
  void cameraSetShutterSpeed(const QString& value) override;
  void cameraSetISO(const QString& value) override;
  void cameraSetExposure(const QString& value) override;
  void cameraSetQuality(const QString& value) override;
  void cameraSetProgramMode(const QString& value);
  void cameraSetMeteringMode(const QString& value) override;
  void cameraSetFocusMode(const QString& value) override;
  void cameraSetDriveMode(const QString& value) override;
  void cameraSetWhiteBalance(const QString& value) override;
  void cameraSetColourTemperature(const QString& value) override;
  void cameraSetStorage(const QString& value) override;
  void cameraSetMirrorLockup(const QString& value) override;
  void cameraSetPixelShiftMode(const QString& value) override;
  void cameraSetBulbTimer(double seconds);
  void cameraSetLiveviewFPS(int fps);
  void cameraSetLiveviewVideoFPS(int fps);
  void cameraDecrAperture();
  void cameraDecrShutterSpeed();
  void cameraDecrISO();
  void cameraDecrExposure();
  void cameraDecrQuality();
  void cameraDecrProgramMode();
  void cameraDecrMeteringMode();
  void cameraDecrFocusMode();
  void cameraDecrDriveMode();
  void cameraDecrWhiteBalance();
  void cameraDecrColourTemperature();
  void cameraDecrStorage();
  void cameraDecrMirrorLockup();
  void cameraDecrPixelShiftMode();
  void cameraIncrAperture();
  void cameraIncrShutterSpeed();
  void cameraIncrISO();
  void cameraIncrExposure();
  void cameraIncrQuality();
  void cameraIncrProgramMode();
  void cameraIncrMeteringMode();
  void cameraIncrFocusMode();
  void cameraIncrDriveMode();
  void cameraIncrWhiteBalance();
  void cameraIncrColourTemperature();
  void cameraIncrStorage();
  void cameraIncrMirrorLockup();
  void cameraIncrPixelShiftMode();
  void cameraFormat();
  void cameraFormatAll();

  // ---- Computers (actions_node.cpp) ----
  void nodeRename();
  void nodeReconnect();
  void nodeAdd();
  void nodeRemove();
  void nodeSetNetworkMode(tl::gridnetworkmode_t mode);
  void nodeClean();
  void nodeCleanLocal();
  void nodeCleanRemote();
  void nodeCleanAll();
  void nodeTransferLog();

  // ---- Photos (actions_photo.cpp) ----
  void photoDownload();
  void photoTransfer();
  void photoReshoot();
  void photoView();
  void photoRename();
  void photoRecomputeName();
  void photoScanBarcode();
  void photoHide();
  void photoUnhide();
  void photoDelete();
  void photoDeleteAndRollback();
  void photoEdit();
  void photoBrowse();
  void photoDownloadAll();
  void photoTransferAll();
  void photoHideAll();
  void photoUnhideAll();
  void photoDeleteAll();
  void photoRestoreAll();
  void photoCancelTransfers();

  // ---- Barcodes (actions_barcode.cpp) ----
  void barcodeActivate();
  void barcodeView();
  void barcodeHide();
  void barcodeUnhide();
  void barcodeHideAll();
  void barcodeUnhideAll();

 private:
  // The widget that sent the triggering signal, the parent of a prompt.
  QWidget* senderWidget() const;
  // Shows the photo in the main window's photo display; without one the
  // status corner says the display is off.
  void showPhoto(tl::gridphoto_t* photo);
  void setProperty(tl::camerapropertytype_t type, const QString& value);
  void stepProperty(tl::camerapropertytype_t type, int32_t step);
  void nodeFollowsCamera(tl::gridcamera_t* camera);
  void cleanNodes(int which);

  tl::gridbarcodeselection_t m_barcodeSelection;
  tl::gridcameraselection_t m_cameraSelection;
  tl::gridnodeselection_t m_nodeSelection;
  tl::gridphotoselection_t m_photoSelection;
};
