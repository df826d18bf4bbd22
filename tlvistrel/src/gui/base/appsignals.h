// AppSignals: what the application object tells the views, and the two
// things they ask of it. Its heartbeat (tickBegin, tick, tickEnd after every
// logic update), the logic's change flags of that update (optionsChanged ...
// transfersChanged, emitted before the tick signals) and the logic's photo
// notices are signals of this small object, so a dock, tab, menu, dialog or
// display connects to them without the application object's header.
//
// Which notice comes when (GridSignals carries the grid's own changes):
// - photoTaken, photoSaved, filenameValidationFailed: from the logic's own
//   GRID client, after it has logged the photo, inside the same grid
//   operation; while the application object builds its window they are held
//   and come, in order, once the window and its panels are there.
// - numberingWarning: the logic's word about the photo numbers, held the same
//   way.
//
// The application object owns the desktop's one and hands it out through
// gui_app_signals(); every receiver connects directly (main thread only).
#pragma once

#include <QObject>
#include <QString>

namespace tl {
struct gridphoto_t;
}  // namespace tl

class AppSignals : public QObject {
  Q_OBJECT

 public:
  explicit AppSignals(QObject* parent = nullptr);
  ~AppSignals() override;
  AppSignals(const AppSignals&) = delete;
  AppSignals& operator=(const AppSignals&) = delete;

 Q_SIGNALS:
  // Once, just before the event loop starts.
  void appStart();
  void tickBegin();
  // Every display window draws its frame on this one.
  void tick();
  void tickEnd();
  void optionsChanged();
  void numberingChanged();
  void nodesChanged();
  void camerasChanged();
  void networkChanged();
  void bandwidthChanged();
  void transfersChanged();
  // What a command did, or that it had nothing to do: told for a few seconds.
  void statusMessage(const char* text);
  // A command that went wrong in part or whole: told until something newer is.
  void statusWarning(const QString& text);
  void photoSaved(tl::gridphoto_t* photo);
  void photoTaken(tl::gridphoto_t* photo);
  void filenameValidationFailed(tl::gridphoto_t* photo);
  // Something the person must know about the photo numbers (numbers that may
  // repeat after a restart, numbers at the top), as a sentence.
  void numberingWarning(const QString& text);
  // Any of the desktop's Actions is about to ask for a shot: what names
  // photos and is still being typed is taken first.
  void shotRequested();

  // Asked of the application object by a view: reveal the log's folder (the
  // Log Viewer's Browse), one beep for a lost camera (the camera-lost popup).
  void locateLogRequested();
  void cameraLostBeepRequested();
};

// The application object's, or null when there is none.
AppSignals* gui_app_signals();
void gui_set_app_signals(AppSignals* signals_);
