// MainWidget: the main window's centre: a tab widget with Capture (the GPU
// capture display), Photos, Cameras and Network, and the status corner at the
// right end of its tab bar (a window too narrow for both shortens the
// corner's text, then the tabs' titles: every tab stays in reach). A page's
// content is built the first time the page is enabled; disabling a page
// removes its tab and keeps its content.
// The main window makes it the context's photo viewer (gui_photo_viewer).
// Viewing a photo brings Capture to the front; the layout reset goes on to
// the display. The display is made only when enablePhotoDisplay is set at
// construction (read once: a change takes effect at the next start).
// Main thread only.
#pragma once

#include <QWidget>

#include "tl/grid/gridphoto.h"

class CameraDBWidget;
class NodeDBWidget;
class PhotoDBWidget;
class QIcon;
class QTabWidget;
class StatusBarWidget;
namespace Ui {
class MainWidget;
}

class MainWidget : public QWidget {
  Q_OBJECT

 public:
  explicit MainWidget(QWidget* parent);
  ~MainWidget() override;
  MainWidget(const MainWidget&) = delete;
  MainWidget& operator=(const MainWidget&) = delete;

  void enableTab(QWidget* page, bool enable, QIcon* icon, const char* name);
  // The Capture page's display, or null when the photo display is off.
  QWidget* getDisplayWidget() const { return m_display; }

  QTabWidget* tabs() const;
  QWidget* page(int index) const;
  StatusBarWidget* statusBar() const { return m_status; }
  PhotoDBWidget* photos() const { return m_photos; }
  CameraDBWidget* cameras() const { return m_cameras; }
  NodeDBWidget* nodes() const { return m_nodes; }

  // How the Capture page's display is made and reached: by default a
  // DisplayWidget; tests put a stand-in. Null: the default again.
  struct displayfactory_t {
    QWidget* (*create)(QWidget* parent);
    void (*viewPhoto)(QWidget* display, tl::gridphoto_t* photo);
    void (*resetLayout)(QWidget* display);
  };
  static void setDisplayFactory(const displayfactory_t* factory);

 public Q_SLOTS:
  void handleViewPhoto(tl::gridphoto_t* photo);
  void handleResetLayout();

 private:
  Ui::MainWidget* m_ui;
  StatusBarWidget* m_status;
  QWidget* m_display;
  PhotoDBWidget* m_photos;
  CameraDBWidget* m_cameras;
  NodeDBWidget* m_nodes;
};
