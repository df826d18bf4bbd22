// The style sheet: where it is looked for (data folder, resource folder,
// built in) and what a bad file gets (a Warning naming it and the next
// place, or Qt's parse complaint named in the log); and what of a sheet
// reaches Qt: no rule naming an image Qt must not open, no length that
// would make every window enormous.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "appinfo.h"
#include "desktoptest.h"
#include "gui/app/stylesheet.h"
#include "gui/base/guicontext.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tltest.h"

namespace {

using desktoptest::datadir;
using desktoptest::remove_path;

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Opens the FIFO's other end whenever someone waits on it for reading, so
// that a reader that should never have come fails the test instead of
// hanging it.
struct fifo_guard {
  explicit fifo_guard(const std::string& path)
      : thread([this, path] {
          while (!done.load()) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
              opened.store(true);
              ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~fifo_guard() {
    done.store(true);
    thread.join();
  }
  std::atomic<bool> done{false};
  std::atomic<bool> opened{false};
  std::thread thread;
};

// The rules of the built-in sheet that picture the icon-only buttons.
std::string builtin_icons() {
  std::string out;
  const std::string all = tl::string_cstr(vistrel4_appinfo.qt_style);
  for (size_t at = 0, end; at < all.size(); at = end + 1) {
    end = std::min(all.find('\n', at), all.size());
    const std::string line = all.substr(at, end - at);
    if ((line.rfind("QToolButton#", 0) == 0 || line.rfind("QPushButton#", 0) == 0) &&
        line.find("image: url(icons:") != std::string::npos)
      out += line + "\n";
  }
  return out;
}

// How many colours the button, as drawn, has: a picture has many.
int colours_of(QWidget& w) {
  const QImage image = w.grab().toImage();
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
  return int(seen.size());
}

}  // namespace

// The icon-only buttons (the display's toolbar, the status corner's light
// and shoot button) keep their pictures under a user's sheet that sets
// none of its own, and show the user's where it does.
TEST(StyleSheet, AUsersSheetKeepsTheIconsItDoesNotSetItself) {
  const std::string data_file = datadir() + "/vistrel4_qtstyle.qss";
  const std::string red = tltest::make_temp_dir("styleicon") + "/red.png";
  QImage square(16, 16, QImage::Format_RGB32);
  square.fill(QColor(255, 0, 0));
  ASSERT_TRUE(square.save(QString::fromStdString(red)));
  const char* names[] = {"buttonGrid", "buttonStatusIcon", "buttonCameraIcon"};
  auto load = [&](const std::string& sheet) {
    tltest::write_file(data_file, sheet);
    stylesheet_load();
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    QToolButton button;
    button.setObjectName(QLatin1String(name));
    button.resize(32, 32);
    load("QToolButton { background: rgb(0,0,255); border: none; }");
    button.style()->unpolish(&button);
    button.style()->polish(&button);
    EXPECT_GT(colours_of(button), 4) << "no picture under a sheet that sets none";
    EXPECT_FALSE(desktoptest::drawn_in(button, QColor(255, 0, 0)));
    load("QToolButton { background: rgb(0,0,255); border: none; }\nQToolButton#" + std::string(name) +
         " { image: url(" + red + "); }");
    button.style()->unpolish(&button);
    button.style()->polish(&button);
    EXPECT_TRUE(desktoptest::drawn_in(button, QColor(255, 0, 0))) << "the sheet's own picture";
  }
  remove_path(data_file);
  qApp->setStyleSheet(QString());
}

// The style sheet from each place, to the text applied and the log line.
TEST(StyleSheet, LookupPlaces) {
  const std::string data_file = datadir() + "/vistrel4_qtstyle.qss";
  const std::string resources = tltest::make_temp_dir("styleres");
  const std::string resource_file = resources + "/vistrel4_qtstyle.qss";
  gui_set_resource_dir(resources.c_str());
  const std::string builtin = tl::string_cstr(vistrel4_appinfo.qt_style);
  // A user's sheet comes after the built-in pictures of the icon-only buttons.
  const std::string icons = builtin_icons();
  struct row_t {
    const char* name;
    const char* data;      // null: no file; "DIR": a folder in its place
    const char* resource;  // null: no file
    std::string applied;
    const char* logged;  // a text the log holds, or null
    const char* not_logged;
  };
  const row_t table[] = {
      {"data folder", "QLabel { color: red; }", "QLabel { color: blue; }", icons + "QLabel { color: red; }",
       "using custom stylesheet: ", nullptr},
      {"resource folder", nullptr, "QLabel { color: blue; }", "QLabel { color: blue; }", nullptr,
       "using custom stylesheet"},
      {"built in", nullptr, nullptr, builtin, nullptr, "does not parse"},
      {"empty", "", "QLabel { color: blue; }", icons, "zero sized", nullptr},
      {"broken", "DIR", nullptr, builtin, "cannot be read", nullptr},
      {"unparsable", "QLabel { color: ", nullptr, icons + "QLabel { color: ", "does not parse", nullptr},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    remove_path(data_file);
    remove_path(resource_file);
    if (row.data && std::string(row.data) == "DIR")
      ASSERT_EQ(::mkdir(data_file.c_str(), 0755), 0);
    else if (row.data)
      tltest::write_file(data_file, row.data);
    if (row.resource) tltest::write_file(resource_file, row.resource);
    tltest::log_capture log;
    stylesheet_load();
    EXPECT_EQ(qApp->styleSheet().toStdString(), row.applied);
    // Under a sheet the style is the sheet's wrapper; with none it is Fusion itself.
    if (row.applied.empty()) {  // never under a sheet of the data folder: it holds the icons
      EXPECT_EQ(qApp->style()->objectName().toLower(), QStringLiteral("fusion"));
    }
    if (row.logged) {
      EXPECT_TRUE(log.contains(row.logged));
    }
    if (row.not_logged) {
      EXPECT_FALSE(log.contains(row.not_logged));
    }
    if (row.logged && std::string(row.logged) != "zero sized") {
      EXPECT_TRUE(log.contains(data_file));
    }
  }
  remove_path(data_file);
  gui_set_resource_dir(nullptr);
  qApp->setStyleSheet(QString());
}

// A data folder sheet whose rules name images Qt must not open, or lengths
// no window survives, loses those rules or declarations and keeps the rest;
// one beyond the size bound or naming another file is not used at all.
// Each says so naming the sheet, and nothing waits on the FIFO.
TEST(StyleSheet, WhatQtMustNotSeeIsLeftOut) {
  const std::string data_file = datadir() + "/vistrel4_qtstyle.qss";
  const std::string dir = tltest::make_temp_dir("stylecheck");
  const std::string fifo = dir + "/fifo.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string big = dir + "/big.png";
  tltest::write_file(big, "");
  ASSERT_EQ(::truncate(big.c_str(), off_t(STYLESHEET_MAX_IMAGE_BYTES + 1)), 0);
  const std::string image = dir + "/small.png";
  tltest::write_file(image, "not much of an image");
  // "icons:" finds the data folder's files first, as it does in the program.
  const std::string data_fifo = datadir() + "/fifo.svg";
  ASSERT_EQ(::mkfifo(data_fifo.c_str(), 0644), 0);
  const std::string builtin = tl::string_cstr(vistrel4_appinfo.qt_style);
  // A user's sheet comes after the built-in pictures of the icon-only buttons.
  const std::string icons = builtin_icons();
  const std::string keep = "QLabel { color: red; }";
  struct row_t {
    const char* name;
    std::string sheet;  // $FIFO, $BIG, $IMAGE and $DIR stand for the paths
    std::string applied;
    const char* logged;  // null: nothing left out
  };
  const std::string oversized = keep + "/*" + std::string(size_t(STYLESHEET_MAX_BYTES), '*') + "*/";
  const row_t table[] = {
      {"FIFO image", keep + "\nQPushButton { background-image: url($FIFO); padding: 2px; }\nQLabel#x { color: blue; }",
       keep + "\nQPushButton { padding: 2px; }\nQLabel#x { color: blue; }",
       "is not a regular file; that declaration is left out"},
      {"FIFO quoted, escaped", keep + "\nQPushButton { image: url( \"$DIR/fi\\fo.png\" ) }", keep + "\nQPushButton {}",
       "is not a regular file"},
      {"FIFO through the icon folders", keep + " QToolButton { image: url(icons:/fifo.svg); }",
       keep + " QToolButton { }", "image icons:/fifo.svg is not a regular file"},
      {"missing image, the rule's colours kept",
       "QPushButton { color: white; border-image: url($DIR/none.png) 4 4 4 4; background: #202020 }" + keep,
       "QPushButton { color: white; background: #202020 }" + keep, "is missing"},
      {"folder", keep + "QPushButton { image: url($DIR); }", keep + "QPushButton { }", "is not a regular file"},
      {"huge image", "QWidget { background: url($BIG) }\n" + keep, "QWidget {}\n" + keep, "is too large for an image"},
      {"image outside any block", "image: url($DIR/none.png); " + keep, " " + keep, "is missing"},
      {"images that may load",
       "QPushButton { image: url($IMAGE); } QToolButton { image: url(icons:/icons/svg/minus.svg) }",
       "QPushButton { image: url($IMAGE); } QToolButton { image: url(icons:/icons/svg/minus.svg) }", nullptr},
      {"a commented-out FIFO", "/* url($FIFO) */ " + keep, "/* url($FIFO) */ " + keep, nullptr},
      {"padding everywhere", "* { padding: 20000px; }", "* { }", "padding: 20000px is beyond 128 px"},
      {"padding on every widget", "QWidget { padding: 20000px }", "QWidget {}", "that declaration is left out"},
      {"minimum width", "* { min-width: 1000000px }", "* {}", "min-width: 1000000px"},
      {"minimum width without a unit", "* { min-width: 1000000 }", "* {}", "min-width: 1000000"},
      {"negative margin in em", "QLabel { margin: 1px -1000em; color: red }", "QLabel { color: red }", "margin"},
      {"escaped digits", "* { padding: 2\\0000px; }", "* { }", "padding: 20000px"},
      {"block left open", "QLabel { color: red; font-size: 20000pt", "QLabel { color: red;", "font-size"},
      {"outside any block", "padding: 20000px; " + keep, " " + keep, "padding"},
      {"lengths that stay",
       "QLabel { max-width: 16777215px; padding: 1px -1px; qproperty-maximum: 100000; font: 900 12pt; "
       "border-image: url(:/icons/svg/minus.svg) 500 500; min-width: 3840px; color: #200000; "
       "qproperty-minimumWidth: 1200; border-radius: 999px; qproperty-minimumSize: 3840px 2160px; "
       "background: qlineargradient(x1:0, y1:0, x2:0, y2:20000, stop:0 red, stop:1 blue) }",
       "QLabel { max-width: 16777215px; padding: 1px -1px; qproperty-maximum: 100000; font: 900 12pt; "
       "border-image: url(:/icons/svg/minus.svg) 500 500; min-width: 3840px; color: #200000; "
       "qproperty-minimumWidth: 1200; border-radius: 999px; qproperty-minimumSize: 3840px 2160px; "
       "background: qlineargradient(x1:0, y1:0, x2:0, y2:20000, stop:0 red, stop:1 blue) }",
       nullptr},
      {"each bound",
       "QLabel { margin: 129px; font-size: 257px; icon-size: 1025px; qproperty-iconSize: 2000px; min-width: 4097px; "
       "border-radius: 5000px; }",
       "QLabel { }", "is beyond"},
      {"oversized sheet", oversized, builtin, "is larger than a style sheet can be; looking further"},
      {"a sheet naming another file", "file://$FIFO", builtin, "names another file; looking further"},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    std::string sheet = row.sheet;
    std::string applied = row.applied;
    for (std::string* text : {&sheet, &applied}) {
      replace_all(*text, "$FIFO", fifo);
      replace_all(*text, "$BIG", big);
      replace_all(*text, "$IMAGE", image);
      replace_all(*text, "$DIR", dir);
    }
    tltest::write_file(data_file, sheet);
    tltest::log_capture log;
    {
      fifo_guard guard(fifo);
      fifo_guard data_guard(data_fifo);
      stylesheet_load();
      // Painting under the sheet opens what it names.
      QPushButton button(QStringLiteral("Shoot"));
      button.resize(80, 30);
      button.grab();
      EXPECT_FALSE(guard.opened.load());
      EXPECT_FALSE(data_guard.opened.load());
    }
    // A data folder's sheet that is used comes after the built-in icons.
    EXPECT_EQ(qApp->styleSheet().toStdString(), applied == builtin ? applied : builtin_icons() + applied);
    if (row.logged) {
      bool warned = false;
      for (const std::string& line : log.lines())
        warned = warned || (line.find("Warning:") != std::string::npos && line.find(row.logged) != std::string::npos &&
                            line.find(data_file) != std::string::npos);
      EXPECT_TRUE(warned) << row.logged;
    } else {
      EXPECT_FALSE(log.contains("left out"));
    }
  }
  remove_path(data_file);
  remove_path(data_fifo);
  qApp->setStyleSheet(QString());
}
