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

std::atomic<const char*> g_opener{nullptr};

QString opener() {
  const char* program = g_opener.load();
  return QString::fromUtf8(program ? program : "xdg-open");
}

void start(const QString& program, const QStringList& arguments) {
  // Detached: the launchers neither wait for the tool nor report on it.
  QProcess::startDetached(program, arguments);
}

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

void launch_url(const tl::string_t& url) {
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "opening URL: %s", tl::string_cstr(url));
  QDesktopServices::openUrl(QUrl(to_QString(url)));
}

void launch_browser(const tl::string_t& path) {
  // The desktop's opener has no reveal option: a file's folder is opened.
  const QString p = to_QString(path);
  const QFileInfo info(p);
  start(opener(), {info.isDir() || !info.exists() ? p : info.absolutePath()});
}
void launch_browser(const tl::dirname_t& path) { launch_browser(tl::dirname_str(path)); }

void launch_document(const tl::string_t& path) { start(opener(), {to_QString(path)}); }
void launch_document(const tl::filename_t& path) { launch_document(tl::filename_str(path)); }

void launch_document(const tl::string_t& path, const tl::string_t& application) {
  start(to_QString(application), {to_QString(path)});
}
void launch_document(const tl::filename_t& path, const tl::string_t& application) {
  launch_document(tl::filename_str(path), application);
}

void set_qtplugin_path() {}
void disable_appnap() {}
void enable_appnap() {}
void hide_menubar() {}
void show_menubar() {}
void show_lightroom() { tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "switching focus back to Lightroom"); }

void return_large_blocks() {
#if defined(__GLIBC__)
  // The allocator's own starting threshold, kept fixed.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

void launcher_set_opener(const char* program) { g_opener.store(program); }
