// Camera labels: the serial tails that tell cameras of one name apart, and
// the labels of a list of cameras as the log and the desktop name them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_test_support.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridlabel.h"
#include "tltest.h"

using namespace tl;
using gridtest::text;

namespace {

std::vector<std::string> strings(const stringarray_t& a) {
  std::vector<std::string> out;
  for (size_t i = 0; i < stringarray_size(a); ++i) out.push_back(tltest::str(stringarray_get(a, i)));
  return out;
}

std::vector<std::string> tails_of(const std::vector<std::string>& serials) {
  stringarray_scope in;
  stringarray_scope out;
  for (const std::string& s : serials) stringarray_append(in, s.c_str());
  gridlabel_serial_tails(in, out);
  return strings(out);
}

}  // namespace

TEST(GridLabel, SerialTailsTellTheSerialsApart) {
  const struct {
    const char* what;
    std::vector<std::string> serials, tails;
  } rows[] = {
      {"one length for the lot", {"TEST_0_0", "TEST_0_1", "TEST_0_12"}, {"0", "1", "2"}},
      {"lengthened past a leading separator", {"TEST_5_17", "TEST_3_117", "TEST_1_7"}, {"5_17", "117", "1_7"}},
      {"a shared ending from a separator off", {"TEST_3_117@studio", "TEST_0_17@studio"}, {"117", "0_17"}},
      {"a shared ending without a separator stays", {"A17", "B17"}, {"A17", "B17"}},
      {"an empty serial", {"", "ABC"}, {"", "C"}},
      {"the same serial twice", {"X1", "X1"}, {"X1", "X1"}},
      {"whole characters, never a byte of one", {"1\xc3\x84", "2\xc3\x84"}, {"1\xc3\x84", "2\xc3\x84"}},
      {"a byte that starts no character", {"A\xff", "B\xff"}, {"A\xff", "B\xff"}},
      {"none", {}, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(tails_of(row.serials), row.tails) << row.what;
}

// The labels of a shot's cameras: a name shared with other cameras of the
// grid carries its serial's tail (those other cameras need not be in the
// list), a name of its own stands alone, a nameless or unknown camera is its
// key.
TEST(GridLabel, CamerasAreNamedAsPeopleReadThem) {
  grid_t grid;
  grid_init(grid);
  struct camera_t {
    const char *key, *name, *serial;
  };
  for (const camera_t& c :
       {camera_t{"Nikon|D5300|LBL_0_0", "D5300", "LBL_0_0"}, camera_t{"Nikon|D5300|LBL_0_1", "D5300", "LBL_0_1"},
        camera_t{"Nikon|D5300|LBL_1_0", "D5300", "LBL_1_0"}, camera_t{"Nikon|D850|LBL_9", "D850", "LBL_9"},
        camera_t{"Nikon|Z9|LBL_7", "", "LBL_7"}}) {
    gridcamera_t* cam = grid_find_camera(grid, text(c.key), true);
    ASSERT_NE(cam, nullptr);
    camerametadatarecord_set_name(cam->camera.metadata, text(c.name));
    string_set(cam->camera.serial_number, c.serial);
  }
  stringarray_scope keys;
  for (const char* key :
       {"Nikon|D5300|LBL_0_1", "Nikon|D850|LBL_9", "Nikon|Z9|LBL_7", "Canon|R5|nowhere", "Nikon|D5300|LBL_1_0"})
    stringarray_append(keys, key);
  stringarray_scope labels;
  gridlabel_cameras(grid, keys, labels);
  EXPECT_EQ(strings(labels), (std::vector<std::string>{"D5300 \u00b7 0_1", "D850", "Nikon|Z9|LBL_7", "Canon|R5|nowhere",
                                                       "D5300 \u00b7 1_0"}));
  grid_term(grid);
}
