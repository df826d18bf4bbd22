/*
 * Converts between the core's string, path and colour types and Qt's, and hands folders, documents
 * and addresses to other programs. Text crosses between the two sides as UTF-8. The folder and
 * document launchers describe their target and end in one shared helper, which starts the program
 * detached, logs a failure and fills the caller's sentence; the address launcher goes through Qt's
 * desktop services but reports a failure the same way. The opener's name is the one piece of
 * shared state, read anew at each folder or document launch.
 */
#include "platformhelpers.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>
#include <atomic>

#include "tl/core/log.h"

namespace {

// Holds the pointer, not a copy: a string given to launcher_set_opener must outlive every launch
// made while it is set.
std::atomic<const char*> g_opener{nullptr};

QString opener() {
  const char* program = g_opener.load();
  return QString::fromUtf8(program ? program : "xdg-open");
}

// Detached: the launchers do not wait for the tool. What is reported is a
// tool that could not be started (missing, or not a program).
bool start(const QString& program, const QStringList& arguments, const QString& what, QString* why) {
  // An empty name never reaches startDetached, so the sentence can say that no program is set
  // instead of quoting an empty one.
  if (!program.isEmpty() && QProcess::startDetached(program, arguments)) return true;
  const QString reason = program.isEmpty() ? QStringLiteral("no program is set to open it")
                                           : QStringLiteral("the program \"%1\" could not be started").arg(program);
  // Both values go into one arg call: it fills the places in a single pass, so a path that
  // contains "%2" is not taken for a placeholder.
  const QString text = QStringLiteral("Could not open %1: %2.").arg(what, reason);
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "%s", text.toUtf8().constData());
  if (why) *why = text;
  return false;
}

QString quoted(const QString& kind, const QString& name) { return QStringLiteral("%1 \"%2\"").arg(kind, name); }

}  // namespace

QString to_QString(const tl::string_t& s) { return QString::fromUtf8(tl::string_cstr(s), int(tl::string_length(s))); }
QString to_QString(const tl::dirname_t& d) { return to_QString(tl::dirname_str(d)); }
QString to_QString(const tl::filename_t& f) { return to_QString(tl::filename_str(f)); }

void string_set(tl::string_t& s, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  tl::string_set(s, utf8.constData(), size_t(utf8.size()));
}

void dirname_set(tl::dirname_t& d, const QString& text) {
  tl::string_scope s;
  string_set(s, text);
  tl::dirname_set(d, s.get());
}

void filename_set(tl::filename_t& f, const QString& text) {
  tl::string_scope s;
  string_set(s, text);
  tl::filename_set(f, s.get());
}

void rgba_set(tl::rgba_t& c, const QColor& colour) {
  tl::rgba_set(c, float(colour.redF()), float(colour.greenF()), float(colour.blueF()), float(colour.alphaF()));
}

QColor to_QColor(const tl::rgba_t& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha); }

bool launch_url(const tl::string_t& url, QString* why) {
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "opening URL: %s", tl::string_cstr(url));
  const QString address = to_QString(url);
  // An empty address is not offered to the desktop; it ends in the same sentence as a refused one.
  if (!address.isEmpty() && QDesktopServices::openUrl(QUrl(address))) return true;
  const QString text =
      QStringLiteral("Could not open the address \"%1\": no program of this desktop could open it.").arg(address);
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "%s", text.toUtf8().constData());
  if (why) *why = text;
  return false;
}

bool launch_browser(const tl::string_t& path, QString* why) {
  // The desktop's opener has no reveal option: a file's folder is opened.
  const QString p = to_QString(path);
  const QFileInfo info(p);
  // An existing file "/a/b.jpg" gives "/a". A folder, or a path that does not exist, is passed on
  // unchanged, so a failure names what was asked for.
  const QString folder = info.isDir() || !info.exists() ? p : info.absolutePath();
  return start(opener(), {folder}, quoted(QStringLiteral("the folder"), folder), why);
}
bool launch_browser(const tl::dirname_t& path, QString* why) { return launch_browser(tl::dirname_str(path), why); }

bool launch_document(const tl::string_t& path, QString* why) {
  const QString p = to_QString(path);
  return start(opener(), {p}, quoted(QStringLiteral("the file"), p), why);
}
bool launch_document(const tl::filename_t& path, QString* why) { return launch_document(tl::filename_str(path), why); }

bool launch_document(const tl::string_t& path, const tl::string_t& application, QString* why) {
  const QString p = to_QString(path);
  return start(to_QString(application), {p}, quoted(QStringLiteral("the file"), p), why);
}
bool launch_document(const tl::filename_t& path, const tl::string_t& application, QString* why) {
  return launch_document(tl::filename_str(path), application, why);
}

void set_qtplugin_path() {}
void disable_appnap() {}
void enable_appnap() {}
void hide_menubar() {}
void show_menubar() {}
void show_lightroom() { tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "switching focus back to Lightroom"); }

// Setting the threshold by hand also turns off glibc's own adjustment of it. Does nothing with
// another C library.
void return_large_blocks() {
#if defined(__GLIBC__)
  // The allocator's own starting threshold, kept fixed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void launcher_set_opener(const char* program) { g_opener.store(program); }
