// DockTitle: the title bar the main window gives each of its docks: the
// dock's title as it was when the bar was made, a button that floats a
// docked dock or docks a floating one, and one that closes it; the "Camera
// Controls" dock also shows the product icon at the left. The buttons carry
// no art of their own: the style sheet gives them their images by object
// name. Main thread only.
#pragma once

#include <QFrame>

class QDockWidget;
class QLabel;
class QToolButton;

class DockTitle : public QFrame {
  Q_OBJECT

 public:
  // The dock is the bar's parent and the one it serves.
  explicit DockTitle(QDockWidget* dock);

  QLabel* title() const { return m_title; }
  QToolButton* floatButton() const { return m_float; }
  QToolButton* closeButton() const { return m_close; }

 public Q_SLOTS:
  virtual void handleDock();

 private:
  // Named for what a click does now: "Float Log Viewer" docked, "Dock Log Viewer" floating.
  void updateFloatButton();

  QDockWidget* m_dock;  // not owned
  QLabel* m_title;
  QToolButton* m_float;
  QToolButton* m_close;
};
