// StatusBarWidget: the strip in the corner of the main tab bar: how many
// cameras are ready (or that the grid is busy with requests), the progress of
// photo transfers between computers with a button to cancel them, and a
// one-click shoot button. Lost cameras and a shot that left cameras out
// (they were busy; shown until a later shot fires all) turn the text and the
// status light orange; the shot is this computer's user's (the grid's last
// shot, read on the tick) or one asked for by a request (the External API, a
// script, another computer; GridSignals::requestShotDone), whichever ended
// last. The tick refreshes the camera text only when the counts, the busy
// state or the last shot's outcome moved; transfer changes refresh the bar.
//
// In the tab bar's corner it takes no more width than the tabs leave, and a
// text too long for that gives up words of its middle to "…" (the tooltip
// and the accessible name keep it whole): a message never widens the window
// nor covers a tab. The tooltip (and the accessible description) names the
// cameras that did not fire, by their labels.
//
// A status message (AppSignals::statusMessage: a command that had nothing to
// do, how to leave full screen) takes the text's place for NOTE_MS.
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
// "31 of 32 did not fire: busy" for a finished shot that left cameras out, else empty.
QString statusbar_shot_text(const tl::gridshot_t& shot);
QString statusbar_shot_text(uint32_t missed, uint32_t selected);
// The tooltip of the corner's text: the text, then the cameras that did not
// fire, a few to a line, the first STATUSBAR_NAMES_SHOWN of them.
constexpr int STATUSBAR_NAMES_SHOWN = 32;
QString statusbar_tooltip(const QString& text, const QStringList& notFired);

class StatusBarWidget : public QWidget {
  Q_OBJECT

 public:
  explicit StatusBarWidget(QWidget* parent);
  ~StatusBarWidget() override;
  StatusBarWidget(const StatusBarWidget&) = delete;
  StatusBarWidget& operator=(const StatusBarWidget&) = delete;

  QSize sizeHint() const override;
  static constexpr int NOTE_MS = 5000;
  // The status message shown now, or empty.
  QString note() const { return m_note; }

 public Q_SLOTS:
  virtual void updateStatus();
  virtual void updateTransfers();
  void requestShotDone(const tl::stringarray_t& notFired, uint32_t numSelected);

 private:
  void takeShot(const QString& text, const tl::stringarray_t& notFired);
  void showNote(const QString& text);

  Ui::StatusBarWidget* m_ui;
  bool m_busy;
  int32_t m_ready;
  int32_t m_present;
  int32_t m_lost;
  int32_t m_errors;
  uint64_t m_shotSerial;    // the last finished shot of this computer's user looked at
  QString m_shotText;       // what the last shot left out, until a shot fires all
  QStringList m_shotNames;  // the labels of the cameras it left out
  bool m_shotChanged;       // a request's shot changed them since the tick
  QString m_note;
  QTimer m_noteTimer;
  bool m_noteChanged;
};
