// The scene style file: the built-in text, partial and broken files, values
// ImGui would refuse, and a save read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "appinfo.h"
#include "gui/scene/scenestyle.h"
#include "imgui.h"
#include "tl/core/context.h"
#include "tltest.h"

namespace {

// An ImGui context of its own, current while this lives.
struct context_scope {
  // The context current until now is remembered before the new one takes over, so scopes can nest:
  // the save test opens a second one inside its first. The extra colours are initialised once the
  // new context is current.
  context_scope() : ctx(nullptr), previous(ImGui::GetCurrentContext()) {
    ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    scenestyleextra_init(extra);
  }
  // Destroying the current context leaves none, so the earlier one is put back afterwards. Nested
  // scopes must end in reverse order, as locals do.
  ~context_scope() {
    ImGui::DestroyContext(ctx);
    ImGui::SetCurrentContext(previous);
  }
  ImGuiContext* ctx;
  ImGuiContext* previous;
  // Colours of the style that have no place in ImGui's own table, so they are kept beside the
  // context.
  scenestyleextra_t extra;
};

std::string builtin() { return tl::string_cstr(appinfo_get()->gpu_style); }

// The style itself comes from the current ImGui context and just the extra colours are passed in,
// so a context_scope has to be alive.
std::string written(const scenestyleextra_t& extra) {
  tl::string_scope out;
  scenestyle_write(extra, out);
  return tl::string_cstr(out);
}

void read(const std::string& text, scenestyleextra_t& extra) { scenestyle_read(tl::string_make(text.c_str()), extra); }

void expect_colour(const ImVec4& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.x, r);
  EXPECT_FLOAT_EQ(c.y, g);
  EXPECT_FLOAT_EQ(c.z, b);
  EXPECT_FLOAT_EQ(c.w, a);
}

TEST(SceneStyle, TheNamesMatchThisLibrarysColoursByName) {
  context_scope c;
  int extras = 0;
  for (int i = 0; i < SCENESTYLE_NUM_COLOURS; ++i) {
    // A negative index marks one of the extra colours, which ImGui has no name for.
    const int index = scenestyle_colour_index(i);
    if (index < 0) {
      ++extras;
      continue;
    }
    EXPECT_STREQ(ImGui::GetStyleColorName(index), scenestyle_colour_name(i)) << i;
  }
  EXPECT_EQ(extras, SCENESTYLE_NUM_EXTRA);
  // Pins the library's colour table. A library that adds colours or moves them fails here, a sign
  // that the name table needs another look.
  EXPECT_EQ(ImGuiCol_COUNT, 53);
  EXPECT_EQ(int(ImGuiCol_PlotLines), 38);
}

TEST(SceneStyle, TheBuiltInTextReadsAsTheTablesAndWritesItselfAgain) {
  context_scope c;
  read(builtin(), c.extra);
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(s.Alpha, 1.0f);
  EXPECT_FLOAT_EQ(s.TabRounding, 4.0f);
  EXPECT_FLOAT_EQ(s.IndentSpacing, 21.0f);
  EXPECT_FLOAT_EQ(s.FramePadding.y, 3.0f);
  EXPECT_FLOAT_EQ(s.WindowMinSize.x, 32.0f);
  EXPECT_FLOAT_EQ(s.WindowTitleAlign.y, 0.5f);
  expect_colour(s.Colors[ImGuiCol_Text], 0.9f, 0.9f, 0.9f, 1.0f);
  expect_colour(s.Colors[ImGuiCol_ButtonActive], 0.207843f, 0.188235f, 0.415686f, 0.85f);
  expect_colour(s.Colors[ImGuiCol_TabUnfocused], 0.207843f, 0.188235f, 0.415686f, 0.6f);
  expect_colour(s.Colors[ImGuiCol_PlotLines], 1.0f, 1.0f, 1.0f, 1.0f);
  expect_colour(s.Colors[ImGuiCol_PlotLinesHovered], 0.9f, 0.7f, 0.0f, 1.0f);
  expect_colour(s.Colors[ImGuiCol_ModalWindowDimBg], 0.2f, 0.2f, 0.2f, 0.35f);
  expect_colour(c.extra.colours[0], 0.207843f, 0.188235f, 0.415686f, 1.0f);
  expect_colour(c.extra.colours[1], 0.2f, 0.2f, 0.2f, 1.0f);
  // The table colours the file has no names for keep ImGui's defaults.
  ImGuiStyle defaults;
  ImGui::StyleColorsDark(&defaults);
  // Compared bit for bit, since reading the text should not touch these colours at all.
  for (int k : {ImGuiCol_TableHeaderBg, ImGuiCol_TableBorderStrong, ImGuiCol_TableBorderLight, ImGuiCol_TableRowBg,
                ImGuiCol_TableRowBgAlt}) {
    EXPECT_EQ(std::memcmp(&s.Colors[k], &defaults.Colors[k], sizeof(ImVec4)), 0) << k;
  }
  // The same text must come out, byte for byte, so the order of keys and the way numbers are
  // printed count as well as the values.
  EXPECT_EQ(written(c.extra), builtin());
}

TEST(SceneStyle, APartialFileKeepsTheBuiltInValuesItLeavesOut) {
  context_scope c;
  read("{\"Alpha\": 0.5, \"Border\": {\"alpha\": 0.25}}", c.extra);
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(s.Alpha, 0.5f);
  EXPECT_FLOAT_EQ(s.TabRounding, 4.0f);
  expect_colour(s.Colors[ImGuiCol_Text], 0.9f, 0.9f, 0.9f, 1.0f);
  // The text gives just Border's alpha. ImGui's dark default for the other channels is 0.43, 0.43
  // and 0.5, so the zeros show that they were not left over from the fresh context.
  expect_colour(s.Colors[ImGuiCol_Border], 0.0f, 0.0f, 0.0f, 0.25f);
  expect_colour(c.extra.colours[1], 0.2f, 0.2f, 0.2f, 1.0f);
}

TEST(SceneStyle, ValuesImGuiRefusesAreBroughtIntoRangeAndTheFrameRuns) {
  context_scope c;
  tltest::log_capture log;
  // Five values that need a correction and one, ItemSpacingX, that does not.
  read(
      "{\"Alpha\": 2, \"WindowMinSizeX\": 0, \"WindowRounding\": -3, \"ButtonTextAlignX\": 7,"
      " \"GrabMinSize\": \"big\", \"ItemSpacingX\": 5}",
      c.extra);
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_FLOAT_EQ(s.Alpha, 1.0f);
  EXPECT_FLOAT_EQ(s.WindowMinSize.x, 1.0f);
  EXPECT_FLOAT_EQ(s.WindowRounding, 0.0f);
  EXPECT_FLOAT_EQ(s.ButtonTextAlign.x, 1.0f);
  EXPECT_FLOAT_EQ(s.GrabMinSize, 0.0f) << "a value that is no number reads as 0";
  EXPECT_FLOAT_EQ(s.ItemSpacing.x, 5.0f);
  int warnings = 0;
  for (const std::string& line : log.lines())
    if (line.find("Warning") != std::string::npos) {
      ++warnings;
      for (const char* key : {"Alpha", "WindowMinSizeX", "WindowRounding", "ButtonTextAlignX", "GrabMinSize"})
        EXPECT_NE(line.find(key), std::string::npos) << key;
      // A value that was fine must not be named in the Warning.
      EXPECT_EQ(line.find("ItemSpacingX"), std::string::npos);
    }
  // One Warning covers the five keys together.
  EXPECT_EQ(warnings, 1);
  // ImGui's own checks at the next frame pass.
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Builds the font atlas. No renderer does it here, and NewFrame asserts that it has been built.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.DisplaySize = ImVec2(200, 100);
  io.DeltaTime = 1.0f / 60.0f;
  // Keeps ImGui from reading or writing its settings file in the working folder.
  io.IniFilename = nullptr;
  // NewFrame asserts that Alpha lies in 0 to 1 and that WindowMinSize is at least 1 each way, so
  // the 2 and the 0 of the text would stop the test here if they had got through.
  ImGui::NewFrame();
  ImGui::Begin("w");
  ImGui::Text("runs");
  ImGui::End();
  ImGui::Render();
}

// One frame of windows that round, border and scroll, drawn to draw lists.
void draw_rounded_frame() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.DisplaySize = ImVec2(400, 300);
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  ImGui::NewFrame();
  ImGui::SetNextWindowSize(ImVec2(200, 150));
  ImGui::Begin("w");
  ImGui::Button("b");
  static float v = 0.5f;
  ImGui::SliderFloat("s", &v, 0, 1);
  ImGui::BeginChild("c", ImVec2(0, 50), true);
  // Twenty lines do not fit a child 50 high, so a scrollbar is drawn and ScrollbarSize and
  // ScrollbarRounding come into play.
  for (int i = 0; i < 20; ++i) ImGui::Text("%d", i);
  ImGui::EndChild();
  ImGui::End();
  ImGui::Render();
}

// Values that end or crash the process in the library's drawing (a rounding
// just above 0 divides by zero, one in the billions indexes past a table,
// unbounded sizes trip its checks): each gets a value in its range, said in
// one Warning naming the file and the keys, and the frame runs.
TEST(SceneStyle, EveryValueGetsARangeTheLibrarySurvives) {
  // The large values pass different limits: 3e9 is more than a 32-bit int holds, 1e39 more than a
  // float (about 3.4e38) and 1e999 more than a double (about 1.8e308). At the small end a rounding
  // below 1 becomes a whole number, 0.0000005 going to 0 and 0.7 to 1.
  struct case_t {
    const char* text;
    const char* key;
    // Reads the one field a row is about; a lambda without captures converts to this plain
    // pointer.
    float (*field)(const ImGuiStyle&);
    float want;
  } cases[] = {
      {"{\"WindowRounding\": 0.0000005}", "WindowRounding", [](const ImGuiStyle& s) { return s.WindowRounding; }, 0},
      {"{\"WindowRounding\": 0.7}", "WindowRounding", [](const ImGuiStyle& s) { return s.WindowRounding; }, 1},
      {"{\"FrameRounding\": 3e9}", "FrameRounding", [](const ImGuiStyle& s) { return s.FrameRounding; },
       SCENESTYLE_MAX_ROUNDING},
      {"{\"ScrollbarRounding\": 1e39}", "ScrollbarRounding", [](const ImGuiStyle& s) { return s.ScrollbarRounding; },
       SCENESTYLE_MAX_ROUNDING},
      {"{\"FramePaddingX\": 1e999}", "FramePaddingX", [](const ImGuiStyle& s) { return s.FramePadding.x; },
       SCENESTYLE_MAX_SIZE},
      {"{\"WindowMinSizeY\": 1e999}", "WindowMinSizeY", [](const ImGuiStyle& s) { return s.WindowMinSize.y; },
       SCENESTYLE_MAX_SIZE},
      {"{\"ScrollbarSize\": 0}", "ScrollbarSize", [](const ImGuiStyle& s) { return s.ScrollbarSize; }, 1},
      {"{\"WindowBorderSize\": 1e9}", "WindowBorderSize", [](const ImGuiStyle& s) { return s.WindowBorderSize; },
       SCENESTYLE_MAX_BORDER},
      {"{\"Text\": {\"red\": 7, \"alpha\": 1}}", "Text.red", [](const ImGuiStyle& s) { return s.Colors[0].x; }, 1},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.text);
    // A new context and a new log for each row, so that neither a style value nor a Warning
    // carries over to the next.
    context_scope ctx;
    tltest::log_capture log;
    // The path just gives the Warning a file to name; the text comes from the row.
    scenestyle_read(tl::string_make(c.text), ctx.extra, "/data/vistrel4_imguistyle.json");
    EXPECT_FLOAT_EQ(c.field(ImGui::GetStyle()), c.want);
    int warnings = 0;
    for (const std::string& line : log.lines())
      if (line.find("Warning") != std::string::npos) {
        ++warnings;
        EXPECT_NE(line.find("/data/vistrel4_imguistyle.json"), std::string::npos) << line;
        EXPECT_NE(line.find(c.key), std::string::npos) << line;
      }
    EXPECT_EQ(warnings, 1);
    // The right number in the field is half of the check; the frame then puts it through the
    // rounding, border and scrollbar drawing.
    draw_rounded_frame();
  }
}

// The style of a fresh context, as the file would hold it.
std::string library_style() {
  context_scope fresh;
  return written(fresh.extra);
}

// A data-folder file that is not JSON: its Error names it, and the window
// keeps the library's own style, not the built-in one.
TEST(SceneStyle, AFileThatIsNotJsonIsNamed) {
  const std::string path = std::string(tl::dirname_cstr(tl::get_datadir())) + "/vistrel4_imguistyle.json";
  // Cut off after the key, so it cannot be parsed.
  tltest::write_file(path, "{\"Alpha\": ");
  const std::string own = library_style();
  // If the two styles wrote the same text, the last check could not tell which of them the window
  // kept.
  ASSERT_NE(own, builtin());
  context_scope c;
  tltest::log_capture log;
  scenestyle_load(c.extra);
  EXPECT_TRUE(log.contains("unable to read imgui style: " + path));
  EXPECT_EQ(written(c.extra), own);
  // Removed so that a later scenestyle_load does not find it in the data folder.
  std::remove(path.c_str());
}

TEST(SceneStyle, InvalidJsonGivesItsErrorAndChangesNothing) {
  context_scope c;
  // 0.3 is neither the library's default of 1 nor the text's 0.5, so both a reset and a
  // half-applied read would show.
  ImGui::GetStyle().Alpha = 0.3f;
  tltest::log_capture log;
  read("{\"Alpha\": 0.5,", c.extra);
  EXPECT_TRUE(log.contains("unable to read imgui style"));
  EXPECT_FLOAT_EQ(ImGui::GetStyle().Alpha, 0.3f);
}

TEST(SceneStyle, ASaveReadsBackToTheSameBytes) {
  context_scope c;
  read(builtin(), c.extra);
  // One ImGui colour, one size and one extra colour are changed, so the three kinds of value all
  // have to survive the save. The fractions are exact in binary and lose nothing as text.
  ImGui::GetStyle().Colors[ImGuiCol_Text] = ImVec4(0.25f, 0.5f, 0.75f, 1.0f);
  ImGui::GetStyle().FrameRounding = 3.0f;
  c.extra.colours[0] = ImVec4(1.0f, 0.0f, 0.5f, 1.0f);
  const std::string before = written(c.extra);
  ASSERT_TRUE(scenestyle_save(c.extra));
  const std::string path = std::string(tl::dirname_cstr(tl::get_datadir())) + "/vistrel4_imguistyle.json";
  const std::string bytes = tltest::read_file(path);
  ASSERT_GE(bytes.size(), 3u);
  // A saved file starts with the UTF-8 byte order mark, and the style text follows it unchanged.
  // The size check above keeps substr from throwing on a shorter file.
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.substr(3), before);

  // Starts from the library's own style, so a match with the saved text can come from the file
  // alone. The load has to step over the byte order mark.
  context_scope fresh;
  tltest::log_capture log;
  scenestyle_load(fresh.extra);
  EXPECT_TRUE(log.contains("using custom imgui style"));
  EXPECT_EQ(written(fresh.extra), before);
  expect_colour(fresh.extra.colours[0], 1.0f, 0.0f, 0.5f, 1.0f);
  std::remove(path.c_str());
}

}  // namespace
