// The icon set: the 48 built-in entries load, and a user's file in the data
// folder replaces one, unless it does not load (a Warning naming it, and the
// built-in image stands).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <string>

#include "appcontext.h"
#include "desktoptest.h"
#include "gui/app/iconset.h"
#include "resources.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tltest.h"

namespace {

using desktoptest::datadir;

// A square SVG of one colour and size.
std::string square(int size, const char* colour) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(size) + "\" height=\"" +
         std::to_string(size) + "\"><rect width=\"100%\" height=\"100%\" fill=\"" + colour + "\"/></svg>\n";
}

using desktoptest::remove_path;

}  // namespace

// Every one of the 48 built-in entries loads as a pixmap and an icon;
// unloading empties the set.
TEST(IconSet, BuiltInEntriesLoad) {
  appcontext_scope ctx;
  resources_t& set = *appcontext_resources(ctx);
  tltest::log_capture log;
  resources_load(set);
  for (uint32_t i = 0; i < RESOURCE_COUNT; ++i) {
    SCOPED_TRACE(resources_path(resourceentry_t(i)));
    ASSERT_NE(set.entries[i].pixmap, nullptr);
    ASSERT_NE(set.entries[i].icon, nullptr);
    EXPECT_FALSE(set.entries[i].pixmap->isNull());
    EXPECT_FALSE(set.entries[i].icon->isNull());
  }
  EXPECT_EQ(RESOURCE_COUNT, 48u);
  EXPECT_STREQ(resources_path(RESOURCE_Camera), "icons:/icons/svg/camera.svg");
  EXPECT_FALSE(log.contains("SVG"));
  // The product icon's sizes and the logo are rendered by the build.
  for (int size : {16, 24, 32, 48, 64, 96, 128, 256, 512, 1024})
    EXPECT_EQ(QPixmap(QStringLiteral(":/icons/png/vistrel_%1.png").arg(size)).width(), size);
  EXPECT_EQ(QPixmap(QStringLiteral(":/images/vistrel_logo_700x145.png")).size(), QSize(700, 145));
  resources_unload(set);
  for (const resourceicon_t& e : set.entries) EXPECT_TRUE(e.pixmap == nullptr && e.icon == nullptr);
}

// A user's camera.svg in the data folder replaces entry 10 (and what the
// style sheet shows through "icons:"); one that does not load gets a Warning
// naming it and the built-in image stands.
TEST(IconSet, OverrideReplacesEntryTen) {
  const std::string folder = datadir() + "/icons/svg";
  ASSERT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const std::string file = folder + "/camera.svg";
  appcontext_scope ctx;
  resources_t& set = *appcontext_resources(ctx);

  tltest::write_file(file, square(40, "#ff0000"));
  resources_load(set);
  ASSERT_EQ(RESOURCE_Camera, 9u);  // entry 10 of the table
  EXPECT_EQ(set.entries[RESOURCE_Camera].pixmap->size(), QSize(40, 40));
  EXPECT_EQ(set.entries[RESOURCE_Camera].pixmap->toImage().pixelColor(20, 20), QColor(255, 0, 0));
  EXPECT_EQ(resources_resolve(QStringLiteral("icons:/icons/svg/camera.svg")), QString::fromStdString(file));
  EXPECT_EQ(set.entries[RESOURCE_CameraLens].pixmap->size(), QSize(16, 16));  // the others stay built in
  resources_unload(set);

  tltest::write_file(file, "<svg this is not");
  tltest::log_capture log;
  resources_load(set);
  EXPECT_TRUE(log.contains("does not load"));
  EXPECT_TRUE(log.contains(file));
  EXPECT_FALSE(set.entries[RESOURCE_Camera].pixmap->isNull());
  EXPECT_EQ(set.entries[RESOURCE_Camera].pixmap->size(), QSize(16, 16));
  resources_unload(set);
  remove_path(datadir() + "/icons");
}

// A FIFO among the replacement icons would hold every reader of the folder
// for ever: the folder is left out with a Warning naming it, and the
// built-in art stands in.
TEST(IconSet, AFolderWithAFifoIsLeftOut) {
  const std::string folder = datadir() + "/icons/svg";
  ASSERT_EQ(::system(("mkdir -p '" + folder + "'").c_str()), 0);
  const std::string fifo = folder + "/camera.svg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const QStringList paths = QDir::searchPaths(QStringLiteral("icons"));
  appcontext_scope ctx;
  resources_t& set = *appcontext_resources(ctx);
  tltest::log_capture log;
  resources_load(set);
  EXPECT_TRUE(log.contains("icon " + fifo + " is not a regular file"));
  EXPECT_EQ(set.entries[RESOURCE_Camera].pixmap->size(), QSize(16, 16));
  EXPECT_EQ(resources_resolve(QStringLiteral("icons:/icons/svg/camera.svg")), QStringLiteral(":/icons/svg/camera.svg"));
  resources_unload(set);
  QDir::setSearchPaths(QStringLiteral("icons"), paths);
  remove_path(datadir() + "/icons");
}
