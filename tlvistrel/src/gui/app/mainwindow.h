// MainWindow: the desktop's one main window: the menu bar with every command
// that is not on a panel, the window's own single-key shortcuts (T, Z, F,
// Esc), seven dock windows for the control panels, the saved window layout
// (Qt settings keys "geometry" and "windowState"), full screen, the script
// entries of the resource folder and the About box.
//
// The docks are frames made from one table (MAINWINDOW_DOCKS); a dock shows
// only once its panel is in it, whatever a layout says. A command whose
// target is not in the program is not in the window either. A tab bar of the
// dock areas that has no tab never stays shown over the docks.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include "tl/grid/gridphoto.h"

class AboutDialog;
class CameraControls;
class ScriptControls;
class OptionsDialog;
class QAction;
class QDockWidget;
class QMenu;
namespace Ui {
class MainWindow;
}

enum maindock_t {
  MAINDOCK_CameraControls,
  MAINDOCK_PhotoList,
  MAINDOCK_PresetControls,
  MAINDOCK_FilenameOptions,
  MAINDOCK_TriggerControls,
  MAINDOCK_ScriptControls,
  MAINDOCK_LogViewer,
  MAINDOCK_COUNT
};

// At most this many names are listed in the filename validation box.
constexpr int MAINWINDOW_MAX_LISTED_NAMES = 20;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // The central main tab container, or null while there is none: the GUI
  // context's photo viewer while this window lives.
  QWidget* getMainWidget() const;
  void enableDebugCamera();
  // Geometry and dock state into the settings store.
  void saveLayout();

  QDockWidget* dock(maindock_t which) const { return m_docks[which]; }
  // Puts a panel into its dock; from then on the dock shows as layouts say.
  void setDockPanel(maindock_t which, QWidget* panel);
  QMenu* editMenu() const { return m_editMenu; }
  QMenu* scriptsMenu() const;
  OptionsDialog* optionsDialog() const { return m_options; }
  // The filename validation box while it is open, else null.
  QMessageBox* validationBox() const { return m_validationBox; }
  // The box of warnings about the photo numbers while it is open, else null.
  QMessageBox* numberingBox() const { return m_numberingBox; }
  // Take Photo, Multi Shot and Auto Focus: a window of the program that
  // stands over this one (the camera-lost popup) carries them too, so their
  // keys fire the cameras whichever of the two is active.
  QList<QAction*> shootActions() const;

 Q_SIGNALS:
  void closeDialogs();

 public Q_SLOTS:
  void show();
  void hide();
  void handleResetLayout();
  void handleNewDisplay();
  void exitFullScreen();
  void toggleFullScreen();
  void checkUpdate();
  void handleLoadScript();
  void launchDocumentation();
  void submitFeedback();
  void handleFilenameValidationFailed(tl::gridphoto_t* photo);
  void handleNumberingWarning(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createDocks();
  void createPanels();
  void createDockToggles();
  void createPanelActions(CameraControls* controls, ScriptControls* script);
  // The tab container in the centre, File > Options and its dialog.
  void createCentre();
  void createEditMenu();
  void createScriptEntries();
  void restoreLayout();
  void applyDefaultLayout();
  // Shows the dock when it holds its panel, else keeps it hidden. A dock
  // that does not fit beside the others is tabbed with one of them, and the
  // window stays within the screen.
  void showDock(maindock_t which, bool visible);
  // The screen's available size less the window's frame.
  QSize room() const;
  void settleLayout();
  // How much the window's minimum size (what its docks and centre need)
  // exceeds the room, in each direction.
  QSize overflow();
  // The docks of a side in front of their tabs, top to bottom.
  QList<QDockWidget*> stacks(Qt::DockWidgetArea area) const;
  // The dock and those tabbed with it become tabs of the host; each moved
  // dock is noted with the area it came from.
  void tabInto(QDockWidget* host, QDockWidget* dock, QList<QPair<QDockWidget*, Qt::DockWidgetArea>>& moved);
  // Tabs docks together until the window fits the screen: the dock with
  // one of its own side, then, too wide, of the other side, then, too tall,
  // the docks standing one above the other.
  void fitDock(QDockWidget* dock);
  // Bounds the window to the screen and remembers the size it had before a
  // dock made it grow.
  void keepOnScreen(const QSize& before);
  // With docks hidden, the window goes back to that size.
  void shrinkBack();
  // Hides the dock areas' tab bars that have no tab and lie in the window.
  void hideEmptyTabBars();
  void updateShootActions();
  void updateEditActions();
  void restoreFromFullScreen();
  bool tallerThanScreen() const;
  void fitToScreen();

  Ui::MainWindow* m_ui;
  QWidget* m_scriptPanel;
  bool m_maximisedBeforeFullScreen;
  QSize m_defaultSize;  // the form's
  QSize m_grownFrom;    // the size before docks made the window grow (invalid: none)
  QSize m_grownTo;      // the size they made it
  QDockWidget* m_docks[MAINDOCK_COUNT];
  bool m_hasPanel[MAINDOCK_COUNT];
  AboutDialog* m_about;
  OptionsDialog* m_options;
  QMenu* m_editMenu;
  QAction* m_editActions[4];
  QPointer<QWidget> m_editTarget;
  QMetaObject::Connection m_focusConnection;
  QPointer<QMessageBox> m_validationBox;
  QStringList m_failedNames;
  QPointer<QMessageBox> m_numberingBox;
};
