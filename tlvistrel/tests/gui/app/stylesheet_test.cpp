// The style sheet: where it is looked for (data folder, resource folder,
// built in) and what a bad file gets (a Warning naming it and the next
// place, or Qt's parse complaint named in the log).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QStyle>
#include <string>

#include "appinfo.h"
#include "desktoptest.h"
#include "gui/app/stylesheet.h"
#include "gui/base/guicontext.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tltest.h"

namespace {

std::string datadir() { return tl::dirname_cstr(tl::get_datadir()); }
void remove_path(const std::string& path) { tl::filesys_delete(tl::string_make(path.c_str())); }

}  // namespace

// The style sheet from each place, to the text applied and the log line.
TEST(StyleSheet, LookupPlaces) {
  const std::string data_file = datadir() + "/vistrel4_qtstyle.qss";
  const std::string resources = tltest::make_temp_dir("styleres");
  const std::string resource_file = resources + "/vistrel4_qtstyle.qss";
  gui_set_resource_dir(resources.c_str());
  const std::string builtin = tl::string_cstr(vistrel4_appinfo.qt_style);
  struct row_t {
    const char* name;
    const char* data;      // null: no file; "DIR": a folder in its place
    const char* resource;  // null: no file
    std::string applied;
    const char* logged;  // a text the log holds, or null
    const char* not_logged;
  };
  const row_t table[] = {
      {"data folder", "QLabel { color: red; }", "QLabel { color: blue; }", "QLabel { color: red; }",
       "using custom stylesheet: ", nullptr},
      {"resource folder", nullptr, "QLabel { color: blue; }", "QLabel { color: blue; }", nullptr,
       "using custom stylesheet"},
      {"built in", nullptr, nullptr, builtin, nullptr, "does not parse"},
      {"empty", "", "QLabel { color: blue; }", "", "zero sized", nullptr},
      {"broken", "DIR", nullptr, builtin, "cannot be read", nullptr},
      {"unparsable", "QLabel { color: ", nullptr, "QLabel { color: ", "does not parse", nullptr},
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
    if (row.applied.empty()) {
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
