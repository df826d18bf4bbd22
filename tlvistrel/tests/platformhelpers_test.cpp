// The Qt conversions, and the launchers against a recording stand-in for the
// desktop's opener: every path reaches it as one argument, exactly; a tool
// that cannot be started is reported, naming what and who.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platformhelpers.h"
#include "tltest.h"

namespace {

using tltest::str;

TEST(QtConversions, TextRoundTrips) {
  for (const char* text : {"", "plain", "Ünïcødé 写真 \xF0\x9F\x93\xB7", "with \"quotes\"; and 'more'"}) {
    SCOPED_TRACE(text);
    tltest::text in{std::string(text)};
    const QString q = to_QString(in.value);
    EXPECT_EQ(q, QString::fromUtf8(text));
    tltest::text out;
    string_set(out, q);
    EXPECT_EQ(str(out), text);
  }
  tl::dirname_scope d;
  dirname_set(d, QString::fromUtf8("/srv/Фото//shoot/"));
  EXPECT_EQ(str(tl::dirname_str(d)), "/srv/Фото/shoot");
  EXPECT_EQ(to_QString(d.get()), QString::fromUtf8("/srv/Фото/shoot"));
  tl::filename_scope f;
  filename_set(f, QString::fromUtf8("/srv/Фото/IMG 1.jpg"));
  EXPECT_EQ(str(tl::filename_stem(f)), "IMG 1");
  EXPECT_EQ(to_QString(f.get()), QString::fromUtf8("/srv/Фото/IMG 1.jpg"));
  EXPECT_EQ(QString("a") + "é", QString::fromUtf8("aé"));
}

TEST(QtConversions, Colours) {
  const tl::rgba_t c = tl::rgba_make(0.25f, 0.5f, 1.0f, 0.0f);
  const QColor q = to_QColor(c);
  EXPECT_NEAR(q.redF(), 0.25, 1e-4);  // Qt keeps 16 bits per channel
  EXPECT_EQ(q.alphaF(), 0.0);
  tl::rgba_t back;
  tl::rgba_init(back);
  rgba_set(back, q);
  EXPECT_NEAR(back.red, 0.25f, 1e-4);
  EXPECT_NEAR(back.green, 0.5f, 1e-4);
  EXPECT_EQ(back.blue, 1.0f);
  EXPECT_EQ(back.alpha, 0.0f);
}

// The stand-in writes its argument count and each argument on a line of its own.
class Launchers : public testing::Test {
 protected:
  void SetUp() override {
    dir = tltest::make_temp_dir("launch");
    record = dir + "/record.txt";
    tool = dir + "/xdg-open";
    tltest::write_file(tool, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                                 record + ".part\"\nmv \"" + record + ".part\" \"" + record + "\"\n");
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    launcher_set_opener(tool.c_str());
  }
  void TearDown() override { launcher_set_opener(nullptr); }

  // What the stand-in was started with, once it has run.
  std::string recorded() {
    EXPECT_TRUE(tltest::eventually([&] { return std::filesystem::exists(record); }));
    std::string text = tltest::read_file(record);
    std::filesystem::remove(record);
    return text;
  }

  std::string dir, record, tool;
};

TEST_F(Launchers, PathReachesTheToolAsOneArgument) {
  const std::string folder = dir + "/a b \"c\" 'd'; rm -rf x $(id) `id`";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/photo one;.jpg";
  tltest::write_file(file, "x");

  launch_document(tltest::text(file).value);
  EXPECT_EQ(recorded(), "1\n" + file + "\n");

  tl::filename_scope f;
  tl::filename_set(f, tltest::text(file).value);
  launch_document(f.get());
  EXPECT_EQ(recorded(), "1\n" + file + "\n");

  launch_browser(tltest::text(folder).value);
  EXPECT_EQ(recorded(), "1\n" + folder + "\n");
  // A file is shown by its folder.
  launch_browser(tltest::text(file).value);
  EXPECT_EQ(recorded(), "1\n" + folder + "\n");
  tl::dirname_scope d;
  tl::dirname_set(d, tltest::text(folder).value);
  launch_browser(d.get());
  EXPECT_EQ(recorded(), "1\n" + folder + "\n");
}

TEST_F(Launchers, OpenWithRunsTheNamedProgram) {
  const std::string file = dir + "/edit me; \"now\".tif";
  tltest::write_file(file, "x");
  launcher_set_opener("/nonexistent/opener");
  launch_document(tltest::text(file).value, tltest::text(tool).value);
  EXPECT_EQ(recorded(), "1\n" + file + "\n");
}

// No opener, an editor that is no program, no editor at all: false, an
// Error, and a sentence naming the folder or file and what could not open it.
TEST_F(Launchers, ToolsThatCannotStartAreReported) {
  const std::string folder = dir + "/shoot";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/IMG 1.jpg";
  tltest::write_file(file, "x");
  launcher_set_opener("/nonexistent/opener");
  tltest::log_capture log;
  QString why;
  EXPECT_FALSE(launch_browser(tltest::text(folder).value, &why));
  EXPECT_EQ(why.toStdString(),
            "Could not open the folder \"" + folder + "\": the program \"/nonexistent/opener\" could not be started.");
  EXPECT_TRUE(log.contains(why.toStdString()));
  EXPECT_FALSE(launch_document(tltest::text(file).value, &why));
  EXPECT_NE(why.toStdString().find("the file \"" + file + "\""), std::string::npos) << why.toStdString();
  EXPECT_FALSE(launch_document(tltest::text(file).value, tltest::text("no-such-editor-anywhere").value, &why));
  EXPECT_NE(why.toStdString().find("\"no-such-editor-anywhere\" could not be started"), std::string::npos)
      << why.toStdString();
  EXPECT_FALSE(launch_document(tltest::text(file).value, tltest::text("").value, &why));
  EXPECT_NE(why.toStdString().find("no program is set to open it"), std::string::npos) << why.toStdString();
  // A tool that starts reports nothing.
  launcher_set_opener(tool.c_str());
  why.clear();
  EXPECT_TRUE(launch_browser(tltest::text(folder).value, &why));
  EXPECT_TRUE(why.isEmpty());
  EXPECT_EQ(recorded(), "1\n" + folder + "\n");
}

}  // namespace
