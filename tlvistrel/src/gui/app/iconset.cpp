#include "gui/app/iconset.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QSet>
#include <cstring>

#include "platformhelpers.h"
#include "tl/core/context.h"
#include "tl/core/log.h"

// The resource compiler's initialiser lives in the application library: a
// static library's initialisers run only when something names them.
static void register_builtin_images() { Q_INIT_RESOURCE(vistrel4); }

namespace {

bool g_svg_checked = false;

void check_svg_plugin() {
  if (g_svg_checked) return;
  g_svg_checked = true;
  if (!QImageReader::supportedImageFormats().contains("svg"))
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "Qt has no SVG image plug-in (Debian: libqt5svg5): the program's icons stay blank");
}

}  // namespace

void resources_register_builtin() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  register_builtin_images();
}

namespace {

// An image is read from a regular file only: a FIFO or a device in its place
// would hold the reader for ever. Anything else there is passed over with a
// Warning naming it.
bool is_readable_file(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) return false;
  if (info.isFile()) return true;
  if (!info.isDir())
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "icon %s is not a regular file, not read",
                   path.toUtf8().constData());
  return false;
}

}  // namespace

QString resources_resolve(const QString& path) {
  static const QString prefix = QStringLiteral("icons:");
  if (!path.startsWith(prefix)) return is_readable_file(path) ? path : QString();
  const QString rest = path.mid(prefix.size());
  for (const QString& dir : QDir::searchPaths(QStringLiteral("icons"))) {
    const QString candidate = QDir(dir).filePath(rest.startsWith(QLatin1Char('/')) ? rest.mid(1) : rest);
    if (is_readable_file(candidate)) return candidate;
  }
  return QString();
}

namespace {

// Qt opens the replacement art of the data folder wherever the style sheet
// or a widget names "icons:" and would wait for ever on a FIFO there: a
// folder holding anything but files and folders is left out of the search
// (each such entry named), and the built-in art stands in.
void check_replacement_folder() {
  const QString data = QString::fromUtf8(tl::dirname_cstr(tl::get_datadir()));
  if (data.isEmpty()) return;
  QStringList paths = QDir::searchPaths(QStringLiteral("icons"));
  bool clean = true;
  QDirIterator it(QDir(data).filePath(QStringLiteral("icons")),
                  QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo info(it.next());
    if (!info.exists() || info.isDir() || info.isFile()) continue;
    clean = false;
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "icon %s is not a regular file: the data folder's icons are not used",
                   info.filePath().toUtf8().constData());
  }
  if (clean) return;
  for (const QString& dir : QStringList(paths))
    if (QDir(dir) == QDir(data)) paths.removeAll(dir);
  QDir::setSearchPaths(QStringLiteral("icons"), paths);
}

}  // namespace

void resources_load(resources_t& obj) {
  resources_register_builtin();
  check_svg_plugin();
  check_replacement_folder();
  QSet<QString> warned;
  for (uint32_t i = 0; i < RESOURCE_COUNT; ++i) {
    resourceicon_t& e = obj.entries[i];
    if (e.pixmap || e.icon) continue;
    const QString path = QString::fromUtf8(resources_path(resourceentry_t(i)));
    QString file = resources_resolve(path);
    QPixmap pixmap(file);
    // A user's replacement that does not load leaves the built-in image.
    if (pixmap.isNull() && !file.isEmpty() && !file.startsWith(QLatin1Char(':'))) {
      const QString builtin = QStringLiteral(":") + path.mid(int(std::strlen("icons:")));
      if (!warned.contains(file))
        tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "icon %s does not load; using the built-in %s",
                       file.toUtf8().constData(), builtin.toUtf8().constData());
      warned.insert(file);
      file = builtin;
      pixmap = QPixmap(file);
    }
    e.pixmap = new QPixmap(pixmap);
    e.icon = pixmap.isNull() ? new QIcon() : new QIcon(file);
  }
}

void resources_unload(resources_t& obj) {
  for (resourceicon_t& e : obj.entries) {
    delete e.pixmap;
    delete e.icon;
    e = resourceicon_t{nullptr, nullptr};
  }
}
