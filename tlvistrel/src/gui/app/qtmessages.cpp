/*
 * Routes Qt's messages into the program log and copies their texts to the captures alive at that
 * moment. Captures list themselves by address under a mutex, and collect only while the handler is
 * installed.
 */
#include "gui/app/qtmessages.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "tl/core/log.h"

namespace {

std::mutex g_mutex;
std::vector<qtmessages_capture*> g_captures;
QtMessageHandler g_previous = nullptr;
bool g_installed = false;

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QByteArray text = message.toUtf8();
  tl::loglevel_t level = tl::LOGLEVEL_Warning;
  switch (type) {
    case QtDebugMsg: level = tl::LOGLEVEL_Debug; break;
    case QtInfoMsg: level = tl::LOGLEVEL_Info; break;
    case QtWarningMsg: level = tl::LOGLEVEL_Warning; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = tl::LOGLEVEL_Error; break;
  }
  const char* category = context.category;
  // Messages logged without a category carry "default" and get no parentheses; the null test must
  // precede strcmp.
  if (category && std::strcmp(category, "default") != 0)
    tl::log_writef(level, tl::LOGMODULE_App, "qt (%s): %s", category, text.constData());
  else
    tl::log_writef(level, tl::LOGMODULE_App, "qt: %s", text.constData());
  if (type == QtFatalMsg) tl::log_flush();
  std::lock_guard<std::mutex> lock(g_mutex);
  // Nested captures each get a copy; passing the size keeps text beyond an embedded NUL, where the
  // log's %s stops.
  for (qtmessages_capture* c : g_captures) c->texts.emplace_back(text.constData(), size_t(text.size()));
}

}  // namespace

void qtmessages_install() {
  // A second install would save this handler as its own predecessor, so uninstalling could not
  // restore the earlier one.
  if (g_installed) return;
  g_previous = qInstallMessageHandler(handler);
  g_installed = true;
}

void qtmessages_uninstall() {
  if (!g_installed) return;
  qInstallMessageHandler(g_previous);
  g_previous = nullptr;
  g_installed = false;
}

qtmessages_capture::qtmessages_capture() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_captures.push_back(this);
}

qtmessages_capture::~qtmessages_capture() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_captures.erase(std::remove(g_captures.begin(), g_captures.end(), this), g_captures.end());
}
