/*
 * Creates and destroys the one GUIApplication behind a pair of hooks, and gives tests scripted
 * answers, synthetic input and pixel checks around it. install_app_hooks hands create_app and
 * destroy_app to gfxtest; between those two calls app() and the logic's gui pointer refer to the
 * same object. fake_prompter and grid_in_use install themselves or their grid in the constructor
 * and leave null behind in the destructor, not what was set before, so lifetimes of one kind must
 * not overlap. Each prompt is recorded before its answer is chosen, so a cancelled one still
 * appears in `asked`.
 */
#include "desktoptest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <cstdlib>

#include "appcontext.h"
#include "appinfo.h"
#include "gfxtest.h"
#include "gui/app/guiapplication.h"
#include "gui/app/qtmessages.h"
#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "logic.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/path.h"

namespace desktoptest {

namespace {

// Set by create_app and null again after destroy_app, so app() is valid only between the two.
GUIApplication* g_app = nullptr;

// Made where the program makes it: after the names Qt's settings use and the
// "icons" search path are set, with Qt's messages going to the log.
QGuiApplication* create_app(int& argc, char** argv) {
  appinfo_set(vistrel4_appinfo);
  QCoreApplication::setApplicationName(to_QString(vistrel4_appinfo.cname));
  QCoreApplication::setOrganizationName(to_QString(vistrel4_appinfo.maker));
  QCoreApplication::setOrganizationDomain(to_QString(vistrel4_appinfo.domain));
  QDir::setSearchPaths(QStringLiteral("icons"), QStringList{to_QString(tl::get_datadir()), QStringLiteral(":")});
  qtmessages_install();
  g_app = new GUIApplication(argc, argv);
  appcontext_scope ctx;
  appcontext_logic(ctx)->gui = g_app;
  return g_app;
}

// Qt's offscreen platform never deletes the screen it adds. Held here, its
// blocks are reachable at exit, so the leak checker has nothing to report or
// symbolize (that symbolizing took a third of each GUI test's run).
const void* g_screens[16];

void destroy_app(QGuiApplication* app) {
  int kept = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    // A screen takes two slots, itself and its platform handle: 16 slots hold 8 screens, and a
    // ninth would need 18, which ends the loop.
    if (kept + 2 > int(sizeof g_screens / sizeof g_screens[0])) break;
    g_screens[kept++] = screen;
    g_screens[kept++] = screen->handle();
  }
  {
    // The logic lets go of the application before it is deleted, and the inner braces end the
    // context scope before the destructor runs.
    appcontext_scope ctx;
    appcontext_logic(ctx)->gui = nullptr;
  }
  delete app;
  g_app = nullptr;
  // Comes after the delete, so messages logged during the application's destruction still reach
  // the installed handler.
  qtmessages_uninstall();
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace

GUIApplication& app() { return *g_app; }

// The constant result lets a namespace-scope variable be initialised with this call, which runs it
// without a test asking.
bool install_app_hooks() {
  gfxtest::set_app_hooks(gfxtest::apphooks{create_app, destroy_app});
  return true;
}

options_t& opts() {
  appcontext_scope ctx;
  return *appcontext_options(ctx);
}

std::string datadir() { return tl::dirname_cstr(tl::get_datadir()); }

void remove_path(const std::string& path) { tl::filesys_delete(tl::string_make(path.c_str())); }

// The condition is tested before the clock and before any events run, so one that already holds
// returns true at once, even with a limit of 0 seconds.
bool wait_for(const std::function<bool()>& condition, int seconds) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > qint64(seconds) * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void process_events() {
  // Handling one event can post another; the extra rounds give such follow-ups a chance to run.
  // With nothing pending a round returns without waiting.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void double_click(QWidget& widget, const QPoint& pos) {
  const QPoint global = widget.mapToGlobal(pos);
  const QEvent::Type steps[] = {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                QEvent::MouseButtonRelease};
  for (QEvent::Type type : steps) {
    // Qt's buttons() is the state after the event: a release no longer includes the button that
    // caused it, while a press and a double click do.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, global, Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent delivers synchronously, so the widget has handled all four steps on return and the
    // stack-allocated event is enough.
    QCoreApplication::sendEvent(&widget, &event);
  }
}

fake_prompter::fake_prompter() { prompter_set(this); }
fake_prompter::~fake_prompter() { prompter_set(nullptr); }

// The pre-filled value is recorded before it can be overwritten. Cancel leaves `value` untouched,
// and so does OK without answer_set.
bool fake_prompter::text(QWidget* parent, const QString& title, const QString& label, QString& value) {
  asked.push_back(question_t{"text", utf8(title), utf8(label), utf8(value), 0, 0, 0, parent});
  if (!ok) return false;
  if (answer_set) value = text_answer;
  return true;
}

bool fake_prompter::integer(QWidget* parent, const QString& title, const QString& label, int& value, int minimum,
                            int maximum, int step) {
  question_t q{"integer", utf8(title), utf8(label), std::to_string(value), 0, 0, 0, parent};
  // The range joins the label so a test can check it as text: "Copies" with 1, 99 and 1 becomes
  // "Copies [1..99 by 1]". int_answer is not clamped to that range.
  q.text += " [" + std::to_string(minimum) + ".." + std::to_string(maximum) + " by " + std::to_string(step) + "]";
  asked.push_back(q);
  if (!ok) return false;
  if (answer_set) value = int_answer;
  return true;
}

QMessageBox::StandardButton fake_prompter::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                   const QString& text, QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton) {
  asked.push_back(
      question_t{"message", utf8(title), utf8(text), "", int(icon), int(buttons), int(defaultButton), parent});
  // Returned whether or not it is among `buttons`; `ok` plays no part here.
  return button;
}

int fake_prompter::exec(QDialog& dialog) {
  asked.push_back(question_t{"exec", utf8(dialog.windowTitle()), "", utf8(dialog.objectName()), 0, 0, 0, nullptr});
  // A set on_exec decides the result alone, and exec_result is then ignored.
  return on_exec ? on_exec(dialog) : exec_result;
}

void fake_prompter::show(QWidget& box) {
  asked.push_back(question_t{"show", utf8(box.windowTitle()), "", utf8(box.objectName()), 0, 0, 0, nullptr});
  box.show();
}

QString fake_prompter::folder(QWidget* parent, const QString& title, const QString& start,
                              QFileDialog::Options options) {
  asked.push_back(question_t{"folder", utf8(title), "", utf8(start), 0, 0, 0, parent, int(options)});
  return folder_answer;
}

QString fake_prompter::openFile(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
  asked.push_back(question_t{"file", utf8(title), utf8(filter), utf8(start), 0, 0, 0, parent});
  return file_answer;
}

QColor fake_prompter::colour(QWidget* parent, const QString& title, const QColor& initial) {
  // Stored as #AARRGGBB, so opaque red reads "#ffff0000".
  asked.push_back(question_t{"colour", utf8(title), "", utf8(initial.name(QColor::HexArgb)), 0, 0, 0, parent});
  return colour_answer;
}

size_t fake_prompter::count(const std::string& kind) const {
  size_t n = 0;
  for (const question_t& q : asked) n += q.kind == kind;
  return n;
}

// Searches from the newest question back. The pointer refers into `asked`, so the next prompt may
// invalidate it when the vector grows.
const question_t* fake_prompter::last(const std::string& kind) const {
  for (auto it = asked.rbegin(); it != asked.rend(); ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

bool drawn_in(QWidget& widget, const QColor& colour) {
  const QImage image = widget.grab().toImage();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // Alpha is ignored. A channel of 200 accepts 188 to 212; the tolerance absorbs small
      // differences from blending and antialiasing.
      if (std::abs(c.red() - colour.red()) <= 12 && std::abs(c.green() - colour.green()) <= 12 &&
          std::abs(c.blue() - colour.blue()) <= 12)
        return true;
    }
  return false;
}

bool save_grab(const std::string& name, QWidget& widget) {
  const QPixmap pixmap = widget.grab();
  // Tested before the folder is looked up, so an empty grab fails even when no screenshots are
  // wanted.
  if (pixmap.isNull() || pixmap.width() == 0) return false;
  const char* dir = std::getenv("TL_SCREENSHOT_DIR");
  if (!dir || !*dir) return true;
  return pixmap.save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromStdString(name) +
                     QStringLiteral(".png"));
}

// The bridge is built before either pointer is published. The grid is not owned and must outlive
// this object.
grid_in_use::grid_in_use(tl::grid_t& grid) : bridge(new GridSignals(grid)) {
  gui_set_grid(&grid);
  gui_set_grid_signals(bridge.get());
}

grid_in_use::~grid_in_use() {
  // Both pointers are cleared in the body because the bridge member is destroyed only after it.
  gui_set_grid_signals(nullptr);
  gui_set_grid(nullptr);
}

}  // namespace desktoptest
