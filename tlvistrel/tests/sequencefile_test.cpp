// The photo sequence ceiling file: what it reads as, what it writes, and
// what the person is told when a ceiling cannot be stored or the numbers
// reach the top.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "sequencefile.h"
#include "tl/camera/cameracontext.h"
#include "tltest.h"

namespace {

constexpr uint32_t k_top = tl::CAMERACONTEXT_SEQUENCE_MAX;

struct sequence_scope {
  sequencefile_t value;
  explicit sequence_scope(const std::string& path) {
    sequencefile_init(value);
    tl::filename_set(value.file, path.c_str());
  }
  ~sequence_scope() { sequencefile_term(value); }
};

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

struct read_case_t {
  const char* name;
  const char* text;  // null: a folder of the user's stands there
  uint32_t ceiling;
  bool kept_aside;
};

void PrintTo(const read_case_t& c, std::ostream* os) { *os << c.name; }

class SequenceFileRead : public testing::TestWithParam<read_case_t> {};

// A ceiling above the top reads as the top, never as none; what holds no
// ceiling goes aside as every settings file that does not read.
TEST_P(SequenceFileRead, ReadsWithinTheRange) {
  const read_case_t& c = GetParam();
  const std::string path = tltest::make_temp_dir(std::string("sequence_read_") + c.name) + "/vistrel4_sequence.json";
  if (c.text) {
    tltest::write_file(path, c.text);
  } else {
    ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    tltest::write_file(path + "/mine.txt", "the user's own");
  }
  sequence_scope seq(path);
  EXPECT_EQ(sequencefile_read(seq.value), c.ceiling);
  EXPECT_FALSE(seq.value.unread);
  EXPECT_EQ(entry_exists(path + ".broken"), c.kept_aside);
  EXPECT_EQ(entry_exists(path), !c.kept_aside);
  if (!c.text) {
    EXPECT_EQ(tltest::read_file(path + ".broken/mine.txt"), "the user's own");
  }
  // The next store writes a fresh file there.
  EXPECT_TRUE(sequencefile_write(seq.value, 7));
  EXPECT_EQ(tltest::read_file(path), "\xEF\xBB\xBF{\n  \"sequenceNum\": 7\n}\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SequenceFileRead,
    testing::Values(read_case_t{"Ceiling", R"({"sequenceNum": 42})", 42, false},
                    read_case_t{"TheTop", R"({"sequenceNum": 2147483647})", k_top, false},
                    read_case_t{"ABlockAboveTheTop", R"({"sequenceNum": 2147483711})", k_top, false},
                    read_case_t{"FarAboveTheTop", R"({"sequenceNum": 4294967295})", k_top, false},
                    read_case_t{"Zero", R"({"sequenceNum": 0})", 0, true},
                    read_case_t{"Negative", R"({"sequenceNum": -3})", 0, true},
                    read_case_t{"NotAnObject", "[1]", 0, true}, read_case_t{"AFolder", nullptr, 0, true}),
    [](const testing::TestParamInfo<read_case_t>& i) { return std::string(i.param.name); });

// The file holds only numbers within the range.
TEST(SequenceFile, WritesWithinTheRange) {
  const std::string path = tltest::make_temp_dir("sequence_write") + "/vistrel4_sequence.json";
  sequence_scope seq(path);
  for (const auto& [given, written] :
       {std::pair<uint32_t, uint32_t>{0, 1}, {k_top, k_top}, {k_top + 1u, k_top}, {UINT32_MAX, k_top}}) {
    SCOPED_TRACE(given);
    EXPECT_TRUE(sequencefile_write(seq.value, given));
    EXPECT_EQ(tltest::read_file(path), "\xEF\xBB\xBF{\n  \"sequenceNum\": " + std::to_string(written) + "\n}\n");
  }
}

struct store_case_t {
  const char* name;
  std::function<void(const std::string& dir)> setup;  // makes stores of "<dir>/data/vistrel4_sequence.json" fail
  const char* why;
  uint64_t size_limit;  // a full disk: no file may grow past it (0: no limit)
};

void PrintTo(const store_case_t& c, std::ostream* os) { *os << c.name; }

class SequenceFileStore : public testing::TestWithParam<store_case_t> {};

// A ceiling that cannot be stored is told once, with the file and why, until
// a store works again; the next failure is told again.
TEST_P(SequenceFileStore, AFailedStoreIsToldOnce) {
  const store_case_t& c = GetParam();
  const std::string dir = tltest::make_temp_dir(std::string("sequence_store_") + c.name);
  const std::string path = dir + "/data/vistrel4_sequence.json";
  c.setup(dir);
  sequence_scope seq(path);
  sequencefile_read(seq.value);
  tl::string_scope text;
  EXPECT_FALSE(sequencefile_notice(seq.value, 5, text)) << tltest::str(text);
  auto store = [&] {
    std::unique_ptr<tltest::file_size_limit> full;
    if (c.size_limit) full = std::make_unique<tltest::file_size_limit>(c.size_limit);
    return sequencefile_write(seq.value, 69);
  };
  EXPECT_FALSE(store());
  ASSERT_TRUE(sequencefile_notice(seq.value, 5, text));
  EXPECT_EQ(tltest::str(text),
            "photo numbers may repeat after a restart: the photo sequence number cannot be stored in " + path + " (" +
                c.why + ")");
  EXPECT_FALSE(sequencefile_notice(seq.value, 5, text)) << "told once";
  EXPECT_FALSE(store());
  EXPECT_FALSE(sequencefile_notice(seq.value, 5, text)) << "the same failure again";

  if (!c.size_limit) return;
  // Room again: once a store works, the next failure is news again.
  EXPECT_TRUE(sequencefile_write(seq.value, 69));
  EXPECT_FALSE(sequencefile_notice(seq.value, 5, text));
  EXPECT_FALSE(store());
  EXPECT_TRUE(sequencefile_notice(seq.value, 5, text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SequenceFileStore,
    testing::Values(
        // The data folder's place holds a file: no folder to write in, even for root.
        store_case_t{"NoFolderToWriteIn", [](const std::string& dir) { tltest::write_file(dir + "/data", "a file"); },
                     std::strerror(ENOTDIR), 0},
        store_case_t{"DiskFull",
                     [](const std::string& dir) {
                       ASSERT_EQ(::mkdir((dir + "/data").c_str(), 0755), 0);
                       tltest::write_file(dir + "/data/vistrel4_sequence.json", "{\"sequenceNum\": 5}");
                     },
                     std::strerror(EFBIG), 1},
        store_case_t{"UnreadAndNowhereToGo",
                     [](const std::string& dir) {
                       const std::string path = dir + "/data/vistrel4_sequence.json";
                       ASSERT_EQ(::mkdir((dir + "/data").c_str(), 0755), 0);
                       ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
                       for (int n = 0; n <= tl::KEEP_BROKEN_NAMES; ++n)
                         ASSERT_EQ(::mkdir((path + ".broken" + (n ? "." + std::to_string(n) : "")).c_str(), 0755), 0);
                     },
                     "the file there did not read and could not be moved aside", 0}),
    [](const testing::TestParamInfo<store_case_t>& i) { return std::string(i.param.name); });

// Numbers at the top are told once, until they are below it again.
TEST(SequenceFile, TheTopIsToldOnce) {
  sequence_scope seq(tltest::make_temp_dir("sequence_top") + "/vistrel4_sequence.json");
  tl::string_scope text;
  EXPECT_FALSE(sequencefile_notice(seq.value, k_top - 1, text));
  ASSERT_TRUE(sequencefile_notice(seq.value, k_top, text));
  EXPECT_EQ(tltest::str(text),
            "photo sequence number is at its highest, 2147483647: the photos that follow all carry it; set a lower "
            "number");
  EXPECT_FALSE(sequencefile_notice(seq.value, k_top, text));
  EXPECT_FALSE(sequencefile_notice(seq.value, 12, text));
  EXPECT_TRUE(sequencefile_notice(seq.value, k_top, text));
}

}  // namespace
