// The view's ImGui settings file: the filter that keeps the display's own
// sections, and the file itself through a view's life on the recording
// backend: sections ImGui's reader would crash on are left out with one
// Warning, and a path that is no regular file is neither read nor written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "gui/gpu/gpu.h"
#include "gui/gpu/gpuini.h"
#include "gui/scene/scenedockini.h"
#include "guitest.h"
#include "imgui.h"
#include "tl/core/context.h"
#include "tltest.h"

namespace {

// Checks the settings filter first on plain strings and then through whole views that read and
// write a real file. The string cases compare the kept text and the counts of dropped sections and
// lines. The file cases put a file, a folder or a FIFO at the path view 0 uses, make a view, ask
// the dock layer what it found, let the view go, and then look at the log and at what lies on
// disk. The order matters, since the settings are written when the view goes.
std::string str(const tl::string_t& s) { return std::string(tl::string_cstr(s), tl::string_length(s)); }

// Uses the display's own table of sections, as the string cases are about what it accepts. The
// result is copied out before the scoped string is freed.
std::string filtered(const std::string& text, gpuinireport_t& report) {
  size_t count = 0;
  const gpuinisection_t* table = gpuini_sections(count);
  tl::string_scope out;
  gpuini_filter(text.data(), text.size(), table, count, out, report);
  return str(out);
}

// It ends without a blank line. The filter closes each kept section with one, which is why the
// expected texts add a newline to it.
const char k_dock[] =
    "[SceneDock][Layout]\nPanels=1,1\nSplit=TopBottom,0.700000\nSplit=LeftRight,0.250000\nSplit=TopBottom,0.300000\n"
    "Leaf=*2\nSplit=TopBottom,0.500000\nLeaf=*3\nLeaf=*4\nLeaf=*0\nLeaf=*1\n";

TEST(GpuIni, TheFilterKeepsTheDisplaysSectionsAndCheckedLines) {
  // Lines inside a dropped section are not counted: the table with -5 columns counts as one
  // section and no lines, though its column line goes too. In a kept window each bad line counts,
  // so Pos up to 70000, Size up to 99999, Collapsed=2 and the unknown ViewportId make four, while
  // the later valid Size stays. A line before any section counts as a dropped line.
  struct case_t {
    const char* name;
    std::string text;
    std::string kept;
    uint32_t dropped_sections, dropped_lines;
  } cases[] = {
      {"as ImGui writes it",
       "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n" + std::string(k_dock) + "\n",
       "[Window][Debug##Default]\nPos=60,60\nSize=400,400\nCollapsed=0\n\n" + std::string(k_dock) + "\n", 0, 0},
      {"a table with a negative column count", "[Table][0x00000001,-5]\nColumn 0  Width=40\n\n" + std::string(k_dock),
       std::string(k_dock) + "\n", 1, 0},
      {"window lines out of range or unknown",
       "[Window][WINDOW 2]\nPos=-40,70000\nSize=0,99999\nCollapsed=2\nSize=10,20\nViewportId=0x1\n",
       "[Window][WINDOW 2]\nSize=10,20\n\n", 0, 4},
      {"windows and sections the display does not own",
       "[Window][Example: Console]\nPos=1,1\n[Docking][Data]\nDockSpace ID=0x1\n[SceneDock][Layout]\nPanels=1,0\n",
       "[SceneDock][Layout]\nPanels=1,0\n\n", 2, 0},
      {"a mark, CR line ends, a NUL and lines before any section",
       std::string("\xEF\xBB\xBFPos=1,1\r\n[SceneDock][Layout]\r\nPanels=1,") + '\0' + "1\r\nRatios=0.5\r\n",
       "[SceneDock][Layout]\nRatios=0.5\n\n", 0, 2},
      {"headers ImGui would not take", "[Window]\nPos=1,1\n[][x]\n[Window][]\n[SceneDock]x[Layout]\n", "", 4, 0},
      {"an overlong line", "[SceneDock][Layout]\nPanels=" + std::string(GPUINI_MAX_LINE, '1') + "\n",
       "[SceneDock][Layout]\n\n", 0, 1},
      {"nothing", "", "", 0, 0},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    gpuinireport_t report;
    EXPECT_EQ(filtered(c.text, report), c.kept);
    EXPECT_EQ(report.dropped_sections, c.dropped_sections);
    EXPECT_EQ(report.dropped_lines, c.dropped_lines);
    // What is kept passes again unchanged.
    gpuinireport_t again;
    EXPECT_EQ(filtered(c.kept, again), c.kept);
    EXPECT_EQ(again.dropped_sections + again.dropped_lines, 0u);
  }
}

// lstat does not follow links, so a symbolic link to a folder would not pass as the folder itself.
bool is_dir(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool is_fifo(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A view whose context carries the dock layer's handler, one frame drawn.
struct viewrig {
  // Declared before the view, so it is destroyed after it: the view still needs the device when it
  // goes.
  guitest::device dev;
  std::unique_ptr<guitest::view> view;
  viewrig() {
    // The hook has to be set before the view makes its ImGui context, or the context would lack
    // the dock handler. That is why the view is a pointer filled in here and not a plain member.
    gpu_set_context_hook(dev.gpu, scenedock_context_hook, nullptr);
    view.reset(new guitest::view(dev.gpu));
    guitest::frame(*view, 800, 600, [] {
      ImGui::Begin("WINDOW 3");
      ImGui::Text("x");
      ImGui::End();
    });
  }
  scenedockstored_t stored() {
    // The fetch takes no context argument and works on ImGui's current one, so the view's is made
    // current for the call and cleared again after it.
    ImGui::SetCurrentContext(view->v.imgui_ctx);
    scenedock_t dock;
    scenedock_init(dock);
    const scenedockstored_t s = scenedock_fetch(dock);
    ImGui::SetCurrentContext(nullptr);
    return s;
  }
};

TEST(GpuIni, TheFileThroughAViewsLife) {
  enum kind_t { KIND_None, KIND_Text, KIND_Folder, KIND_Fifo };
  struct case_t {
    const char* name;
    kind_t kind;
    std::string text;
    const char* warning;  // null: none
    scenedockstored_t dock;
    bool written;  // the view writes the file when it goes
  } cases[] = {
      {"no file", KIND_None, "", nullptr, SCENEDOCKSTORED_None, true},
      {"the display's own", KIND_Text, k_dock, nullptr, SCENEDOCKSTORED_Valid, true},
      {"a table ImGui crashes on", KIND_Text, "[Table][0x00000001,-5]\nColumn 0  Width=40\n" + std::string(k_dock),
       "left out: 1 sections, 0 lines", SCENEDOCKSTORED_Valid, true},
      {"more than the display reads", KIND_Text, std::string(k_dock) + std::string(GPUINI_MAX_BYTES, '\n'),
       "holds more than", SCENEDOCKSTORED_None, true},
      {"a folder", KIND_Folder, "", "not a regular file", SCENEDOCKSTORED_None, false},
      {"a FIFO", KIND_Fifo, "", "not a regular file", SCENEDOCKSTORED_None, false},
  };
  // The first view gets id 0, hence the 0 in the name; the assert on ini_filename below stops the
  // test if the view uses another path.
  const std::string path = std::string(tl::dirname_cstr(tl::get_datadir())) + "/vistrel4_imgui_0.ini";
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears whatever the case before left: the folder must be emptied before it can be removed,
    // and the last call takes a plain file or a FIFO. Calls that find nothing fail without harm.
    std::remove((path + "/mine").c_str());
    ::rmdir(path.c_str());
    std::remove(path.c_str());
    switch (c.kind) {
      case KIND_None: break;
      case KIND_Text: tltest::write_file(path, c.text); break;
      case KIND_Folder:
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        // The file inside shows later that the folder was neither replaced nor emptied.
        tltest::write_file(path + "/mine", "the user's own");
        break;
      case KIND_Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    }
    // Starts before the view, so that warnings from reading the file are caught, and outlives it
    // to catch those from writing.
    tltest::log_capture log;
    {
      viewrig rig;
      ASSERT_EQ(std::string(tl::filename_cstr(rig.view->v.ini_filename)), path);
      // The file that is too long begins with a valid layout, yet None is expected: it is refused
      // as a whole, not read up to the limit.
      EXPECT_EQ(rig.stored(), c.dock);
    }
    if (c.warning) {
      EXPECT_TRUE(log.contains(c.warning)) << c.warning;
      EXPECT_TRUE(log.contains(path));
    } else {
      EXPECT_FALSE(log.contains("settings file")) << "a Warning for a clean file";
    }
    if (c.written) {
      // Plain text as ImGui reads it: its first line is a header.
      const std::string saved = tltest::read_file(path);
      // The test's file reader returns this text when there is no file.
      ASSERT_NE(saved, "<missing>");
      EXPECT_EQ(saved.compare(0, 1, "["), 0) << saved.substr(0, 40);
      gpuinireport_t report;
      filtered(saved, report);
      // What the view writes must pass the display's own filter with nothing dropped, or the next
      // start would warn about a file the display wrote itself.
      EXPECT_EQ(report.dropped_sections + report.dropped_lines, 0u) << saved;
    }
    if (c.kind == KIND_Folder) {
      EXPECT_TRUE(is_dir(path));
      EXPECT_EQ(tltest::read_file(path + "/mine"), "the user's own");
    }
    if (c.kind == KIND_Fifo) {
      EXPECT_TRUE(is_fifo(path));
    }
  }
  // The last case leaves a FIFO at the path, which a later view with id 0 in the same data folder
  // would otherwise meet.
  std::remove((path + "/mine").c_str());
  ::rmdir(path.c_str());
  std::remove(path.c_str());
}

}  // namespace
