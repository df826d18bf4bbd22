// Ties between the application and Qt and the desktop: conversions between
// the core's types and Qt's, the launchers that open folders, documents and
// links, and the helpers of other desktops (App Nap, menu bar, focus) that do
// nothing here. Main thread only.
//
// Every launcher starts its tool with an argument list, never through a shell
// and never re-quoted, so no character of a path can change what is run. On
// this desktop the tool is xdg-open, or the named program itself when a
// document is opened with one. A launcher whose tool could not be started
// gives false and logs an Error; `why`, when given, receives a sentence for
// the person naming the folder, file or address and what could not open it
// (the desktop then shows it, prompter_open_failed).
#pragma once

#include <QColor>
#include <QString>

#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/image/rgba.h"

QString to_QString(const tl::string_t& s);
QString to_QString(const tl::dirname_t& d);
QString to_QString(const tl::filename_t& f);
void string_set(tl::string_t& s, const QString& text);
void dirname_set(tl::dirname_t& d, const QString& text);
void filename_set(tl::filename_t& f, const QString& text);
void rgba_set(tl::rgba_t& c, const QColor& colour);
QColor to_QColor(const tl::rgba_t& c);

bool launch_url(const tl::string_t& url, QString* why = nullptr);
// Shows the file or folder in the file manager (its folder, for a file).
bool launch_browser(const tl::string_t& path, QString* why = nullptr);
bool launch_browser(const tl::dirname_t& path, QString* why = nullptr);
bool launch_document(const tl::string_t& path, QString* why = nullptr);
bool launch_document(const tl::filename_t& path, QString* why = nullptr);
// The program named by `application` (a path, or a name looked up on PATH)
// opens the document.
bool launch_document(const tl::string_t& path, const tl::string_t& application, QString* why = nullptr);
bool launch_document(const tl::filename_t& path, const tl::string_t& application, QString* why = nullptr);

// Qt loads its plug-ins from the system's folders: nothing to set.
void set_qtplugin_path();
void disable_appnap();
void enable_appnap();
void hide_menubar();
void show_menubar();
void show_lightroom();
// Freed large blocks go back to the system at once. The allocator would
// otherwise raise its threshold after the first such free and keep every
// later photo's decoded pixels and textures in a heap it never shrinks.
void return_large_blocks();

// The desktop's opener; a test points it at a stand-in (null restores it).
void launcher_set_opener(const char* program);
