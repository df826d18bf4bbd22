// StatusBarWidget: the strip in the corner of the main tab bar: how many
// cameras are ready (or that the grid is busy with requests), the progress of
// photo transfers between computers with a button to cancel them, and a
// one-click shoot button. Lost cameras and a shot that left cameras out
// (they were busy; shown until a later shot fires all; cameras it could not
// reach, until every camera is back and ready, the tooltip keeping it) turn
// the text and the status light orange; the shot is this computer's user's (the grid's last
// shot, read on the tick) or one asked for by a request (the External API, a
// script, another computer; GridSignals::requestShotDone). Shots that
// overlap (one ended while another was on its way) are told together: what
// any of them left out stays until a shot sent after they all ended, so the
// one that ends last never hides another's miss. The tick refreshes the
// camera text only when the counts, the busy state or the last shot's
// outcome moved; transfer changes refresh the bar.
//
// In the tab bar's corner it takes no more width than the tabs leave, and a
// text too long for that gives up words of its middle to "…" (the tooltip
// and the accessible name keep it whole): a message never widens the window
// nor covers a tab. The tooltip (and the accessible description) names the
// cameras that did not fire, by their labels.
//
// While this computer's photos go to the fallback folder (the photo folder
// is not there, or did not take them), the text says so, in orange, naming
// the folder.
//
// A status message (AppSignals::statusMessage: what a command did, or that
// it had nothing to do, how to leave full screen) takes the text's place for
// NOTE_MS. A warning (AppSignals::statusWarning: a command that went wrong)
// and a camera command that failed on some cameras
// (GridSignals::commandFailed, its tooltip naming them) take it in orange
// until something newer is told: another note, or a shot that ended.
// Main thread only.
#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace Ui {
class StatusBarWidget;
}
namespace tl {
struct gridstatus_t;
struct gridshot_t;
struct stringarray_t;
}  // namespace tl

// The camera text for the counts and whether it takes the warning colour
// (some camera is not ready, or one is in Error).
struct statustext_t {
  QString text;
  bool warning;
};
statustext_t statusbar_camera_text(int32_t ready, int32_t present, int32_t lost, int32_t errors);
// "31 of 32 did not fire: busy" for a finished shot that left cameras out, else
// empty; "not reached" for those it could not reach (Lost, their computer
// away or silent), "3 busy, 2 not reached" for both.
QString statusbar_shot_text(const tl::gridshot_t& shot);
QString statusbar_shot_text(uint32_t missed, uint32_t selected, uint32_t unreached = 0);
// The tooltip of the corner's text: the text, then under `heading` ("Did not
// fire:" when empty) the cameras, a few to a line, the first
// STATUSBAR_NAMES_SHOWN of them.
constexpr int STATUSBAR_NAMES_SHOWN = 32;
QString statusbar_tooltip(const QString& text, const QStringList& cameras, const QString& heading = QString());
// Shorter wordings of a corner text for a corner too narrow for it, the
// most telling first, their counts and outcomes kept ("Rolled back: 151
// deleted", "151 rolled back"); empty when none is shorter.
QStringList statusbar_shorter_texts(const QString& text);
// "Check camera clocks: 3 cameras failed" for a command (a tl::gridmsg_t)
// that failed on that many cameras.
QString statusbar_failure_text(uint16_t msgId, int cameras);

class StatusBarWidget : public QWidget {
  Q_OBJECT

 public:
  explicit StatusBarWidget(QWidget* parent);
  ~StatusBarWidget() override;
  StatusBarWidget(const StatusBarWidget&) = delete;
  StatusBarWidget& operator=(const StatusBarWidget&) = delete;

  QSize sizeHint() const override;
  static constexpr int NOTE_MS = 5000;
  // The status message shown now, or empty; whether it stays until a newer one.
  QString note() const { return m_note; }
  bool noteStays() const { return m_noteStays; }

 public Q_SLOTS:
  virtual void updateStatus();
  virtual void updateTransfers();
  void requestShotDone(const tl::stringarray_t& notFired, uint32_t numSelected);
  void commandFailed(uint16_t msgId, const tl::stringarray_t& cameraKeys);

 private:
  // A shot ended: what it left out joins what the shots it overlapped left
  // out, or starts afresh; `inFlight`: another shot is still on its way.
  void shotDone(const tl::stringarray_t& notFired, uint32_t numSelected, bool inFlight);
  // The user's own last shot, once, when it has ended.
  void takeOwnShot(bool inFlight);
  bool shotsInFlight() const;
  void showNote(const QString& text, const QStringList& failedOn = QStringList(), bool stays = false);

  Ui::StatusBarWidget* m_ui;
  bool m_busy;
  int32_t m_ready;
  int32_t m_present;
  int32_t m_lost;
  int32_t m_errors;
  uint64_t m_shotSerial;     // the last finished shot of this computer's user looked at
  QStringList m_shotKeys;    // the cameras the last shots left out, by key
  uint32_t m_shotSelected;   // the most cameras one of those shots covered
  uint32_t m_shotUnreached;  // of the cameras they left out, those they could not reach
  bool m_shotsOverlap;       // a shot ended while another was on its way: their misses add up
  QString m_shotText;        // what the last shots left out, until a shot fires all
  QStringList m_shotNames;   // the labels of the cameras they left out
  QString m_pastText;        // a miss the rig's return retired, kept for the tooltip
  QStringList m_pastNames;
  bool m_shotChanged;  // a request's shot changed them since the tick
  QString m_note;
  QStringList m_noteNames;   // a failed command's cameras, by their labels
  bool m_noteStays;          // a failure or a warning: no timer takes it away
  uint16_t m_failedId;       // the command a failure note tells, or 0
  QStringList m_failedKeys;  // the cameras it failed on, by key, from every computer
  bool m_failedPending;      // other computers' answers to it were still to come
  QTimer m_noteTimer;
  bool m_noteChanged;
  bool m_fallback;  // this computer's photos go to the fallback folder
};
