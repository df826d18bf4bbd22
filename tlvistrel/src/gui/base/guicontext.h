// What desktop code reaches of the application: the grid, the application
// object, its application-wide Actions command object, the shared models, the
// main window, the confirmation dialogs and the resource folder. Each is the
// application's unless a test set its own. Main thread only.
#pragma once

#include "tl/core/path.h"

namespace tl {
struct grid_t;
struct gridphoto_t;
}  // namespace tl
class Actions;
class CameraGridModel;
class CameraGroupsModel;
class GUIApplication;
class NodeGridModel;
class PhotoGridModel;
class QString;
class QWidget;

// The grid every view and command acts on.
tl::grid_t& gui_grid();
// Null: the context's grid again.
void gui_set_grid(tl::grid_t* grid);

// The application object of the desktop mode (the logic's), or null.
GUIApplication* gui_app();

// The questions that guard the commands that destroy: cleaning the photo
// download folders, deleting the selected or all photos, formatting memory
// cards.
enum guiconfirmation_t {
  GUICONFIRMATION_Clean,
  GUICONFIRMATION_Delete,
  GUICONFIRMATION_DeleteAll,
  GUICONFIRMATION_Format
};
// Asks one about `count` photos or cameras (-1: not counted); true when the
// user confirmed.
using guiconfirm_fn = bool (*)(guiconfirmation_t which, int count);
// Asks for the address of a computer to add to the GRID; true with `address`
// set when one was given.
using guiaddress_fn = bool (*)(QWidget* parent, QString& address);

// What the application object shares with every view. It registers its own
// record when it is made and clears it when it is destroyed; the context
// reads the fields as they stand.
struct guishared_t {
  Actions* actions;  // the application-wide command object
  // The models every view filters, null while the application is not
  // started (its start() builds them, its release() deletes them).
  CameraGridModel* camera_model;
  NodeGridModel* node_model;
  PhotoGridModel* photo_model;
  CameraGroupsModel* camera_groups_model;
  QWidget* window;                 // the main window, null while there is none
  guiconfirm_fn confirm;           // the desktop's confirmation dialogs
  guiaddress_fn ask_node_address;  // the desktop's Add Node dialog
};
// Null: nothing shared (no application object).
void gui_set_shared(const guishared_t* shared);
const guishared_t* gui_shared();

// The application-wide command object (the application object's, whose
// selection the docks and the display's live-view gestures act on), or null.
Actions* gui_actions();
// Null: the application object's again.
void gui_set_actions(Actions* actions);

// The shared models (the application's), or null. Each setter's null: the
// application's again.
CameraGridModel* gui_camera_model();
void gui_set_camera_model(CameraGridModel* model);
NodeGridModel* gui_node_model();
void gui_set_node_model(NodeGridModel* model);
PhotoGridModel* gui_photo_model();
void gui_set_photo_model(PhotoGridModel* model);
CameraGroupsModel* gui_camera_groups_model();
void gui_set_camera_groups_model(CameraGroupsModel* model);

// The main window (the application's), or null.
QWidget* gui_window();

// Asks `which` (about `count` photos or cameras, -1 when not counted) through
// the test's confirmation, else the application's; with neither, nothing is
// confirmed (the log says so) and the command is not run.
bool gui_confirm(guiconfirmation_t which, int count = -1);
// Null: the application's again.
void gui_set_confirm(guiconfirm_fn confirm);

// Asks for a computer's address through the application's dialog; with none
// (no application object) nothing is asked and the log says so.
bool gui_ask_node_address(QWidget* parent, QString& address);

// The main window's photo display (its main widget sets it while it lives):
// what Actions show a photo in. Null fn: none, the desktop's own viewer.
struct guiphotoviewer_t {
  void (*fn)(void* user, tl::gridphoto_t* photo);
  void* user;
};
const guiphotoviewer_t& gui_photo_viewer();
void gui_set_photo_viewer(const guiphotoviewer_t& viewer);

// The resource folder (scripts, the user's style sheet beside the program).
void gui_resource_dir(tl::dirname_t& out);
// Null: the standard one again.
void gui_set_resource_dir(const char* dir);

// The program's name from its application info; empty without one.
QString gui_product_name();
