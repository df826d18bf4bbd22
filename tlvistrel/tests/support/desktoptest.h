// Helpers of the desktop shell's tests: the one GUIApplication of the GUI
// test executable (made by the test environment in place of a plain
// QGuiApplication, and known to the logic as its desktop host), a prompter
// that records every question and answers it, the grid the views act on
// pointed at a test's own, and Qt's event loop run until a condition holds.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/base/prompter.h"

class GUIApplication;
class GridSignals;
struct options_t;
class QPoint;
namespace tl {
struct grid_t;
}

namespace desktoptest {

// The widget's child of that object name; a failure names it when there is none.
template <typename T>
T* child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

GUIApplication& app();
// Makes the test environment create the GUIApplication; every GUI test
// executable does so at start (guitest.cpp), whatever tests it holds, since
// QtTest's widget helpers take the application to be a QApplication.
bool install_app_hooks();

// The application context's options.
options_t& opts();
// The process's data folder, without the trailing separator.
std::string datadir();
// Removes the file or folder (with what it holds) at the path.
void remove_path(const std::string& path);

// Runs Qt's events until the condition holds (bounded); false when it did not.
bool wait_for(const std::function<bool()>& condition, int seconds = 30);
// Runs the events that are pending now, several rounds.
void process_events();
// A person's double click at `pos` of the widget: press, release, double
// click, release (QTest's own leaves out what item views wait for).
void double_click(QWidget& widget, const QPoint& pos);

struct question_t {
  std::string kind;  // "text", "integer", "message", "exec", "show", "folder", "file", "colour"
  std::string title;
  std::string text;   // label or message text
  std::string value;  // the pre-filled value, the dialog's object name
  int icon = 0;
  int buttons = 0;
  int default_button = 0;
  QWidget* parent = nullptr;
  int options = 0;  // a folder chooser's
};

// Installed while it lives. Text and integer prompts answer OK with the
// pre-filled value unless told otherwise; message boxes answer `button`;
// dialogs run `on_exec` (default: the result `exec_result` without showing).
struct fake_prompter : Prompter {
  fake_prompter();
  ~fake_prompter() override;
  fake_prompter(const fake_prompter&) = delete;
  fake_prompter& operator=(const fake_prompter&) = delete;

  bool text(QWidget* parent, const QString& title, const QString& label, QString& value) override;
  bool integer(QWidget* parent, const QString& title, const QString& label, int& value, int minimum, int maximum,
               int step) override;
  QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton defaultButton) override;
  int exec(QDialog& dialog) override;
  void show(QWidget& box) override;
  QString folder(QWidget* parent, const QString& title, const QString& start, QFileDialog::Options options) override;
  QString openFile(QWidget* parent, const QString& title, const QString& start, const QString& filter) override;
  QColor colour(QWidget* parent, const QString& title, const QColor& initial) override;

  size_t count(const std::string& kind) const;
  const question_t* last(const std::string& kind) const;

  std::vector<question_t> asked;
  bool ok = true;           // text and integer prompts: OK (true) or Cancel
  bool answer_set = false;  // when set, the entered text or number below
  QString text_answer;
  int int_answer = 0;
  QMessageBox::StandardButton button = QMessageBox::Ok;
  int exec_result = QDialog::Rejected;
  std::function<int(QDialog&)> on_exec;
  QString folder_answer;
  QString file_answer;
  QColor colour_answer;  // invalid: cancelled
};

// Grabs the widget (QWidget::grab, offscreen) and writes it as
// <TL_SCREENSHOT_DIR>/<name>.png when that is set (make screenshots); false
// when the grab is empty or the file could not be written.
bool save_grab(const std::string& name, QWidget& widget);
// Whether the widget, as drawn (grabbed), has pixels within 12 of the colour
// in each channel.
bool drawn_in(QWidget& widget, const QColor& colour);

// The views act on this grid while it lives (gui_set_grid) and hear of its
// changes through a bridge of its own (gui_set_grid_signals).
struct grid_in_use {
  explicit grid_in_use(tl::grid_t& grid);
  ~grid_in_use();
  grid_in_use(const grid_in_use&) = delete;
  grid_in_use& operator=(const grid_in_use&) = delete;
  std::unique_ptr<GridSignals> bridge;
};

}  // namespace desktoptest
