// DisplayWidget: one GPU display with its toolbar. It owns everything the
// display needs: the scene, the display options, its own Actions with a
// camera and a photo menu (so a right click in the scene never changes the
// application-wide selection), a camera and a photo proxy, the toolbar's
// slider and background menus and the options panel. It turns the toolbar
// into display options, restores the toolbar from the options and writes it
// back when destroyed, takes the options again (toolbar and panel) when they
// were reset while it is open, views newly saved photos, downloads photos taken to a
// card when its card-preview mode asks, and scans the live view or the
// shown photo for a barcode. The photo it comes to show becomes the
// application-wide photo selection (the one Run Script passes on).
//
// The GPU window is a heap object owned by its window container; the widget
// keeps a guarded pointer. Teardown: a reset not yet taken, the toolbar state,
// then the panel's save
// (the options record still whole), the scene's end while the window still
// exists, the options record, then the window with its container. The scene
// lives behind a pointer so that containers including this header do not
// include the immediate-mode library. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "gui/model/filteredcameramodel.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/scene/displayoptions.h"

namespace Ui {
class DisplayWidget;
}
namespace tl {
struct gridphoto_t;
}
struct scene_t;
class Actions;
class CameraMenu;
class DisplayOptionsWidget;
class GPUWindow;
class PhotoMenu;
class QAction;
class QCheckBox;
class QPushButton;
class QToolButton;
class SliderAction;

class DisplayWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DisplayWidget(QWidget* parent = nullptr);
  ~DisplayWidget() override;
  DisplayWidget(const DisplayWidget&) = delete;
  DisplayWidget& operator=(const DisplayWidget&) = delete;

  scene_t& scene() { return *m_scene; }
  displayoptions_t& options() { return m_options; }
  GPUWindow* window() const;
  QWidget* windowContainer() const { return m_container; }
  Actions* actions() const { return m_actions; }
  CameraMenu* cameraMenu() const { return m_cameraMenu; }
  PhotoMenu* photoMenu() const { return m_photoMenu; }
  FilteredCameraModel& cameraModel() { return m_cameraModel; }
  FilteredPhotoModel& photoModel() { return m_photoModel; }
  DisplayOptionsWidget* optionsPanel() const { return m_panel; }
  SliderAction* opacitySlider() const { return m_opacity; }
  SliderAction* brightnessSlider() const { return m_brightness; }
  QCheckBox* backgroundCheck() const { return m_enableBackground; }
  QAction* resetAction() const { return m_reset; }

 Q_SIGNALS:
  void fullScreenToggled();

 public Q_SLOTS:
  void handleReset();
  void handleOptionsChanged();
  void handleUpdateOptions();
  void handleDisplayFlip();
  void handleEnableBackground(bool isEnabled);
  void handleSelectBackground();
  void handleViewPhoto(tl::gridphoto_t* photo);
  void handlePhotoTaken(tl::gridphoto_t* photo);
  void handleScanBarcode();
  void handleCheckPoint();
  void handleResetLayout();
  void handleAdjustScene();

 private:
  // The builder's steps, in their order: the parts, then their signals.
  void buildToolbar();
  void buildProxies();
  void buildDisplay();
  void buildMenus();
  void buildPanel();
  void connectToolbar();
  void connectRows();
  void registerWithApplication();
  // The three check buttons and the card mode from the options, and back.
  void loadToolbar();
  void saveToolbar();
  // The toolbar's button of a display option's row, or null (a panel's row).
  QToolButton* toolbarButton(const char* name) const;
  // After a tick's frames: a photo the scene has come to show becomes the
  // application-wide selection.
  void followShownPhoto();

  Ui::DisplayWidget* m_ui;
  QWidget* m_container;
  QPointer<GPUWindow> m_window;
  scene_t* m_scene;
  displayoptions_t m_options;
  FilteredCameraModel m_cameraModel;
  FilteredPhotoModel m_photoModel;
  QAction* m_reset;
  SliderAction* m_opacity;
  SliderAction* m_brightness;
  QCheckBox* m_enableBackground;
  QPushButton* m_selectBackground;
  Actions* m_actions;
  CameraMenu* m_cameraMenu;
  PhotoMenu* m_photoMenu;
  DisplayOptionsWidget* m_panel;
  bool m_askForBackground;
  uint32_t m_resets;            // the options' reset count this display last took
  tl::gridphoto_t* m_followed;  // the scene's photo at the last tick's end
};
