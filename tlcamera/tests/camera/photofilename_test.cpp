// The filename expression: its tokens case by case, hostile values that
// must stay inside the download folder, and the numbering suffix taken off
// a saved name.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "tl/camera/photofile.h"
#include "tl/camera/photofilename.h"
#include "tl/core/file.h"
#include "tl/core/pathsafe.h"
#include "tltest.h"

using namespace tl;
using cameratest::s;
using cameratest::text;

namespace {

// The inputs of one expression; the defaults are a plain shoot.
struct inputs {
  std::string application = "Vistrel", session = "day one", unique = "U1", barcode = "BC", camera = "Cam 1",
              serial = "0042", group = "G", original = "IMG_0001.CR3", ext = ".JPG";
  uint32_t session_num = 3, sequence_num = 7, batch_num = 2;
  bool vcard = false;
};

struct name_case {
  const char* expression;
  std::function<void(inputs&)> change;
  std::string expected;
};

std::string compute(const std::string& expression, const inputs& in) {
  // A string holding a NUL breaks the string invariant and asserts when it is
  // released; the name made from it must still be safe.
  std::unique_ptr<tltest::expect_asserts> nul;
  if (in.barcode.find('\0') != std::string::npos) nul.reset(new tltest::expect_asserts);
  datetime_t when;
  datetime_init(when);
  datetime_set(when, 2021, 3, 4, 5, 6, 7, 89000);
  tltest::vcard_scope card;
  if (in.vcard) vcard_load(card, text("BEGIN:VCARD\nN:Doe\nEND:VCARD\n"));
  text out("stale");
  compute_photo_filename(out, when, text(expression), text(in.application), text(in.session), text(in.unique),
                         text(in.barcode), text(in.camera), text(in.serial), text(in.group), text(in.original),
                         text(in.ext), in.session_num, in.sequence_num, in.batch_num, card);
  return s(out);
}

auto none = [](inputs&) {};
auto ext = [](const char* e) { return [e](inputs& in) { in.ext = e; }; };
auto barcode = [](std::string b) { return [b](inputs& in) { in.barcode = b; }; };
auto serial = [](std::string v) { return [v](inputs& in) { in.serial = v; }; };

const std::vector<name_case>& cases() {
  static const std::vector<name_case> k = {
      {"VLP_[S4]", none, "VLP_0007.JPG"},
      {"[D-]_[T]", none, "2021-03-04_050607.JPG"},
      {"[D]", none, "20210304.JPG"},
      {"[T:]", none, "05_06_07.JPG"},
      {"[T%H.%M]", none, "05.06.JPG"},
      // The time token's own text may make folders; "." and ".." stay names.
      {"[T%Y/%m]/[S]", none, "2021/03/7.JPG"},
      {"[T%Y\\%m]", none, "2021/03.JPG"},
      {"[T/%Y/]", ext(""), "2021"},
      {"[T..]/[S]", none, "__/7.JPG"},
      {"[T%Y/../..]/[S]", none, "2021/__/__/7.JPG"},
      {"[T./%Y]", none, "_/2021.JPG"},
      {"[M]", none, "089.JPG"},
      {"IMG.[E]", ext(".jpg"), "IMG.JPG"},
      {"IMG_[e]", ext(".jpg"), "IMG_jpg.jpg"},
      {"[S010]", none, "00000007.JPG"},
      {"[S99]", none, std::string(31, '0') + "7.JPG"},
      {"[S0x3]", none, "007.JPG"},
      {"[S 3]", none, "007.JPG"},
      {"[S-4]x", none, "7___x.JPG"},
      {"[S-2000000000]", none, "7" + std::string(31, '_') + ".JPG"},
      {"[S99999999999999999999]", none, std::string(31, '0') + "7.JPG"},
      {"[S999999999999999999999]", none, "7.JPG"},  // 21 digits: read as a text, which S ignores
      {"[Q]", none, "[Q].JPG"},
      {"[abc", none, "[abc.JPG"},
      {"[[S]]", none, "[7].JPG"},
      {"", none, "VLP_7.JPG"},
      {"", ext(""), "VLP_7"},
      {"/shoot/[N]/", ext(""), "shoot/day_one"},
      {"/shoot/[N]/", none, "shoot/day_one.JPG"},
      {"[N8]|", none, "day_one_|.JPG"},
      {".[e]", none, "VLP_7.jpg"},
      {"[ZN]", [](inputs& in) { in.vcard = true; }, "Doe.JPG"},
      {"[Z]", [](inputs& in) { in.vcard = true; }, "VCARD.JPG"},
      {"[Z]", none, "BC.JPG"},
      {"[C]_[X]_[G]_[A]_[U]_[I2]_[B3]", none, "Cam_1_0042_G_Vistrel_U1_03_002.JPG"},
      {"[O]", none, "IMG_0001.JPG"},
      // Hostile values: none of them may make a folder or climb out of one.
      {"[Z]", barcode("../../x"), ".._.._x.JPG"},
      {"[Z]", barcode("..\\..\\x"), ".._.._x.JPG"},
      {"[Z]", barcode(std::string(300, 'a')), std::string(300, 'a') + ".JPG"},
      {"[Z]",
       barcode(std::string("a\0b\x01"
                           "c\n",
                           6)),
       "a_b_c_.JPG"},
      {"[Z]", barcode(".\x92."), "._..JPG"},
      {"[X]/[S]", serial(".."), "__/7.JPG"},
      {"[X]/[S]", serial(".\x92."), "._./7.JPG"},
      {"[X]",
       [](inputs& in) {
         in.serial = "..";
         in.ext = "";
       },
       "__"},
      {"[C]", [](inputs& in) { in.camera = "/etc/passwd"; }, "_etc_passwd.JPG"},
      {"[O]", [](inputs& in) { in.original = "..\\..\\evil.CR3"; }, "evil.JPG"},
      {"[O]",
       [](inputs& in) {
         in.original = "..";
         in.ext = "";
       },
       "__"},
      {"[S]", ext("/../../x"), "7_.._.._x"},
      {"../[S]", none, "__/7.JPG"},
      {"a\\..\\[S]", none, "a/__/7.JPG"},
  };
  return k;
}

std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

TEST(FilenameExpression, Table) {
  for (const name_case& c : cases()) {
    inputs in;
    c.change(in);
    EXPECT_EQ(compute(c.expression, in), c.expected) << "expression: " << c.expression;
  }
}

// Every computed name, hostile ones included, is saved under the download
// folder and nowhere else.
TEST(FilenameExpression, HostileValuesStayInsideTheDownloadFolder) {
  const std::string dir = tltest::make_temp_dir("hostile_download");
  const std::string fallback = tltest::make_temp_dir("hostile_fallback");
  const std::string root = real(dir);
  ASSERT_FALSE(root.empty());
  for (const name_case& c : cases()) {
    inputs in;
    c.change(in);
    std::string name = compute(c.expression, in);
    text out_name;
    filename_scope out_file;
    const std::string bytes = "photo " + name;
    buffer_t b = buffer_make(bytes.data(), bytes.size());
    ASSERT_TRUE(save_photo(text(dir), text(fallback), text(name), text(""), true, out_name, out_file, b))
        << c.expression;
    const std::string file = s(filename_str(out_file));
    EXPECT_TRUE(pathsafe_is_inside(text(dir), text(file))) << file;
    const std::string resolved = real(file);
    EXPECT_EQ(resolved.compare(0, root.size() + 1, root + "/"), 0) << resolved;
  }
  stringarray_scope found;
  filesys_find(text(fallback), true, found);
  EXPECT_EQ(stringarray_size(found), 0u);
}

// The numbering suffix comes off the last component only, before its extension.
TEST(FilenameExpression, UnnumberedTakesTheSuffixOffTheLastComponent) {
  const struct {
    const char* path;
    const char* plain;  // "": none
  } cases[] = {{"VLP_7_2.jpg", "VLP_7.jpg"},
               {"day_3/VLP_7_12.CR3", "day_3/VLP_7.CR3"},
               {"day_3/VLP_x.jpg", ""},
               {"_2.jpg", ""},
               {"VLP_7_2", "VLP_7"},
               // All extension, as a file name: no stem, so no number (no photo is saved so).
               {"day_3/.hidden_2", ""}};
  for (const auto& c : cases) {
    string_scope path, out;
    string_set(path, c.path);
    EXPECT_EQ(photo_filename_unnumbered(path, out), *c.plain != 0) << c.path;
    if (*c.plain) {
      EXPECT_EQ(std::string(string_cstr(out)), c.plain) << c.path;
    }
  }
}
