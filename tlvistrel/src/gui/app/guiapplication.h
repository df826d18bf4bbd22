// GUIApplication: the Qt application object of the desktop mode. It owns what
// the desktop shares (the GPU device, the app-wide Actions, the models,
// the main window, the tray icon), and its update timer is the program's
// heartbeat: every time it fires, one logic update runs on the main thread
// and its change flags become the signals of its AppSignals, in a fixed
// order, followed by tickBegin, tick and tickEnd (tick draws every GPU
// display window). Views hear them through gui_app_signals(), not this header.
//
// The timer runs every 30 ms with no waiting budget; with the option
// networkPriorityMode at 0 ms with a 16 ms budget; it is restarted only when
// its interval has to change. run() is start(), the event loop, finish(), so
// a test or a benchmark can tick it by hand between start and finish.
//
// Without a system tray (a plain desktop, a virtual X server) nothing may
// leave the program without a window: -m and startMinimised show the window
// (with a Warning), closing it quits, and "Minimise to System Tray" is
// disabled. Main thread only.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <cstdint>

#include "gui/app/heaptrim.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/shell/actions.h"
#include "logic.h"
#include "tl/core/time.h"
#include "tl/grid/gridphoto.h"

class BarcodeGridModel;
class CameraGridModel;
class CameraGroupsModel;
class MainWindow;
class NodeGridModel;
class PhotoGridModel;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class WarningDialog;
struct gpu_t;

// The desktop host the program installs into the logic (logic_set_guihost).
extern const guihost_t guiapplication_host;

// True when there is no display for Qt to open (DISPLAY and WAYLAND_DISPLAY
// unset without QT_QPA_PLATFORM, or an X display that does not answer);
// `why` says what is missing.
bool guiapplication_no_display(std::string& why);

class GUIApplication : public QApplication {
  Q_OBJECT

 public:
  GUIApplication(int& argc, char** argv);
  ~GUIApplication() override;
  GUIApplication(const GUIApplication&) = delete;
  GUIApplication& operator=(const GUIApplication&) = delete;

  // The event loop's exit code: start(), exec(), finish().
  int run();
  // Style, palette, models, the camera-lost popup, the first tick, main
  // window, tray, the timer, the window shown or not, appStart.
  void start();
  // Between the steps of a long build on the main thread (the window, the
  // display's device): one tick when the timer's interval has passed since
  // the last, as the timer would have given it; nothing inside a tick.
  void tickIfDue();
  // The logic's photo news as their AppSignals signal (photoTaken, photoSaved,
  // filenameValidationFailed); while start() builds the window it is held,
  // in order, until the window and its panels are there to take it.
  enum photoevent_t { PHOTOEVENT_Taken, PHOTOEVENT_Saved, PHOTOEVENT_ValidationFailed };
  void photoEvent(photoevent_t kind, tl::gridphoto_t* photo);
  // The logic's word about the photo numbers as numberingWarning, held the
  // same way while the window is built.
  void numberingNotice(const QString& text);
  // After the loop: the error dialog when `code` is not 0; gives `code`.
  int finish(int code);
  // Saves the window layout and deletes the window and models; the timer
  // stops and the GPU state shuts down. Harmless when run twice.
  void release();
  // After the loop, while the end of the run waits for the downloads still
  // to be done: a small window says "Finishing N downloads…" while N is above
  // 0 (closed by the person, it stays closed), and the application's events
  // run; it goes with N = 0 and with this object.
  void finishingDownloads(uint64_t downloads);
  // That window; null when there is none.
  QWidget* finishingNotice() const;

  // The GPU device; null after release() until the next start().
  gpu_t* getGPU() const { return m_gpu; }
  Actions& getActions() { return m_actions; }
  // Its heartbeat, change and photo signals (gui_app_signals() while it lives).
  AppSignals& appSignals() { return m_signals; }
  MainWindow* getWindow() const { return m_window; }
  // The shared models, made by start() before the window and deleted by
  // release(); null outside.
  // Always null: no view shows barcodes, so that model is never made.
  BarcodeGridModel* getBarcodeGridModel() const { return m_barcodeModel; }
  CameraGridModel* getCameraGridModel() const { return m_shared.camera_model; }
  NodeGridModel* getNodeGridModel() const { return m_shared.node_model; }
  PhotoGridModel* getPhotoGridModel() const { return m_shared.photo_model; }
  CameraGroupsModel* getCameraGroupsModel() const { return m_shared.camera_groups_model; }
  QSystemTrayIcon* getTrayIcon() const { return m_tray; }
  // The camera-lost popup, made by start() after the window; null outside.
  WarningDialog* getWarningDialog() const { return m_warningDialog; }
  const QTimer& updateTimer() const { return m_timer; }
  // How often the update timer was started or restarted.
  uint64_t timerStarts() const { return m_timerStarts; }
  // How often the camera-lost beep sounded.
  uint64_t beeps() const { return m_beeps; }

  // True when this desktop has a system tray to live in.
  static bool hasSystemTray();
  // True when closing or minimising the window leaves the program in the
  // tray: started minimised (-m or startMinimised) on a desktop with a tray.
  static bool livesInTray();

  // Test seams. The tick's logic update (null: the context's logic_update);
  // whether there is a system tray (null: Qt's answer).
  using updatefn_t = uint16_t (*)(int64_t budget, tl::timeunit_t unit);
  static void setUpdateFunction(updatefn_t fn);
  using trayprobe_t = bool (*)();
  static void setTrayProbe(trayprobe_t probe);

 public Q_SLOTS:
  void locateLog();
  void handleQuit();
  void handleUpdate();
  void playCameraLostSound();
  void wakeScreensaver();
  void handleLastWindowClosed();
  void showWindow();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createSystemTrayIcon();
  void showErrorDialog();
  void restartTimer(int interval);

  QTimer m_timer;
  gpu_t* m_gpu;  // behind a pointer: this header stays free of the GPU layer
  Actions m_actions;
  AppSignals m_signals;
  // The Actions, the shared models, the window and the confirmations, as the
  // context hands them out.
  guishared_t m_shared;
  BarcodeGridModel* m_barcodeModel;
  MainWindow* m_window;
  WarningDialog* m_warningDialog;
  QSystemTrayIcon* m_tray;
  QMenu* m_trayMenu;    // the tray's; a menu has no parent to go with
  QLabel* m_finishing;  // the downloads left after the loop; a window of its own
  bool m_released;
  bool m_building;  // inside start()
  bool m_inTick;
  bool m_quitting;  // ExitRequested came inside start(): no more logic updates
  QElapsedTimer m_lastTick;
  heaptrim_t m_heaptrim;  // the heap's free pages go back after a burst of photos
  // The logic's news for the views: a photo's, or the numbers' (its text).
  struct news_t {
    bool numbering;
    photoevent_t kind;
    tl::gridphoto_t* photo;
    QString text;
  };
  // Emits the news, or holds it while start() builds the window.
  void relay(const news_t& news);
  QVector<news_t> m_held;  // news that came inside start(), in order
  uint64_t m_timerStarts;
  uint64_t m_beeps;
  QString m_clipboard;  // the clipboard's text, kept from its change signal
};
