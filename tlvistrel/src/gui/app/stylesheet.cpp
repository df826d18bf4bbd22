#include "gui/app/stylesheet.h"

#include <QApplication>
#include <QPushButton>
#include <QStyleFactory>

#include "appinfo.h"
#include "gui/app/qtmessages.h"
#include "gui/base/guicontext.h"
#include "platformhelpers.h"
#include "settingsfile.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"

namespace {

// True with the text when the file exists and reads whole; a file that
// exists and does not read gets a Warning.
bool read_sheet(const tl::dirname_t& folder, const tl::string_t& name, tl::string_t& path, tl::string_t& text) {
  if (!tl::dirname_is_valid(folder)) return false;
  tl::filename_scope file;
  tl::filename_set(file, tl::dirname_str(folder), name);
  if (!tl::filesys_exists(file.get())) return false;
  tl::textfile_t tf;
  tl::textfile_init(tf);
  const bool ok = tl::textfile_load(tf, file.get());
  if (ok) tl::string_set(text, tl::textfile_str(tf));
  tl::textfile_term(tf);
  if (!ok) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "style sheet %s cannot be read; looking further",
                   tl::filename_cstr(file));
    return false;
  }
  tl::string_set(path, tl::filename_str(file));
  return true;
}

}  // namespace

void stylesheet_load() {
  QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!TL_ASSERT(app != nullptr)) return;
  const appinfo_t* info = appinfo_get();
  tl::string_scope name;
  tl::string_setf(name, "%s_qtstyle.qss", info ? tl::string_cstr(info->lname) : "vistrel4");

  tl::string_scope path;
  tl::string_scope text;
  if (read_sheet(tl::get_datadir(), name, path, text)) {
    tl::string_scope excerpt;
    settingsfile_excerpt(text, excerpt);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "using custom stylesheet: %s, %s", tl::string_cstr(path),
                   tl::string_cstr(excerpt));
  } else {
    tl::dirname_scope resources;
    gui_resource_dir(resources);
    if (!read_sheet(resources, name, path, text)) {
      tl::string_clear(path);
      if (info) tl::string_set(text, info->qt_style);
    }
  }
  app->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // Qt parses the sheet when it first styles a widget and only says so in a
  // message of its own: a probe tells which sheet that was.
  qtmessages_capture capture;
  app->setStyleSheet(to_QString(text.get()));
  {
    QPushButton probe;
    probe.ensurePolished();
  }
  for (const std::string& t : capture.texts) {
    if (t.find("parse") == std::string::npos) continue;
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "style sheet %s does not parse; Qt applies only the rules it can read",
                   tl::string_not_empty(path) ? tl::string_cstr(path) : "(built in)");
    break;
  }
}
