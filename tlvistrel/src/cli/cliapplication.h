// The command-line host (--cli): the application logic's tick on Qt Core's
// event loop, with no window. A 0 ms timer runs one tick whenever the loop is
// idle; each tick waits up to 16 ms for messages, so an idle process runs
// about 60 ticks a second. The host quits on ExitRequested and hands the -r
// script to the internal API on the first tick.
//
// It also writes the terminal's own lines (hostsetup.h): what runs where at
// start, the camera counts as they change, a lost camera and every saved photo.
#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <cstdint>

#include "tl/core/time.h"

struct logic_t;

// One tick of the host without its event loop: the logic's update with the
// given budget, the -r script on the first tick, the terminal lines. Returns
// the update flags; ExitRequested leaves the quitting to the caller.
uint16_t cli_tick(logic_t& logic, int64_t budget, tl::timeunit_t unit);

class CLIApplication : public QCoreApplication {
 public:
  CLIApplication(int& argc, char** argv);
  ~CLIApplication() override;
  CLIApplication(const CLIApplication&) = delete;
  CLIApplication& operator=(const CLIApplication&) = delete;

  int run();
  void release();

  void handleQuit();
  void handleUpdate();
  void browsePhotos();
  void locateLog();

 private:
  QTimer timer_;
};
