// The log: masks, the line header, the file sink with its rotation and timed
// flush, nested calls and hex dumps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tl/core/channel.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/metrics.h"
#include "tl/core/time.h"
#include "tltest.h"

namespace {

using namespace tl;

// 8 * 1024 * 1024, the size around which the rotation cases are placed.
constexpr uint64_t MiB8 = 8388608;

using tltest::read_file;
using tltest::write_file;

// Size on disk: what has been flushed out of the stream's buffer.
long long size_on_disk(const std::string& path) {
  // stat sees what has reached the file, not lines still held in the log's stream buffer, so two
  // calls around a log line tell whether that line was flushed. A missing file gives -1, which
  // keeps it apart from an empty one.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// Makes a file of exactly size bytes without writing them all: head goes in at offset 0 and
// ftruncate extends the rest as a hole that reads as zeros. A failed assertion returns from this
// helper alone, and the calling test goes on.
void make_sparse(const std::string& path, uint64_t size, const char* head = nullptr) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  if (head) std::fputs(head, fp);
  // Push head out of the stdio buffer before ftruncate works on the descriptor beneath it.
  std::fflush(fp);
  ASSERT_EQ(ftruncate(fileno(fp), off_t(size)), 0);
  std::fclose(fp);
}

TEST(LogTest, MasksDecideWhatIsWritten) {
  log_enable(LOGLEVEL_Info, LOGMODULE_Test, false);
  EXPECT_FALSE(log_is_enabled(LOGLEVEL_Info, LOGMODULE_Test));
  // A combined level counts as enabled when one of its bits is: Info is off here, but Error is
  // still on.
  EXPECT_TRUE(log_is_enabled(LOGLEVEL_Info | LOGLEVEL_Error, LOGMODULE_Test));
  tltest::log_capture log;
  // The counters run on across tests, so the checks compare differences, not absolute values.
  metricscounters_t before = metrics_counters();
  TL_LOG_INFO(Test, "hidden info");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(metrics_counters().log_lines, before.log_lines);

  TL_LOG_ERROR(Test, "visible error %d", 7);
  // The masks are shared by the whole process. Info goes back on before the first ASSERT, which
  // could leave the test early.
  log_enable(LOGLEVEL_Info, LOGMODULE_Test, true);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("visible error 7"), std::string::npos);
  metricscounters_t after = metrics_counters();
  EXPECT_EQ(after.log_lines, before.log_lines + 1);
  // The line, its line feed and its NUL.
  EXPECT_EQ(after.log_bytes, before.log_bytes + log.lines()[0].size() + 2);
  // Other modules keep their own masks.
  EXPECT_TRUE(log_is_enabled(LOGLEVEL_Info, LOGMODULE_General));
}

TEST(LogTest, HeaderFormat) {
  tltest::log_capture log;
  TL_LOG_WARNING(Test, "hello %s", "world");
  // log_write takes finished text and does no formatting, so the %s must come out as it stands.
  log_write(LOGLEVEL_Error, LOGMODULE_Database, string_make("as is: %s"));
  // A value that is not one level bit prints "None".
  log_writef(loglevel_t(LOGLEVEL_Info | LOGLEVEL_Error), LOGMODULE_Test, "two bits");
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  // Module and level are each right-aligned in a nine-column field: "Test" gets five spaces before
  // it and "Database" one, "Warning" two and "Error" four.
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d     Test  Warning:  \d\] hello world)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[\d\d:\d\d:\d\d\.\d\d\d Database    Error:  \d\] as is: %s)")))
      << lines[1];
  // The twelve characters after the bracket are the time, hh:mm:ss.mmm.
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\[[^\]]{12}     Test     None:  \d\] two bits)"))) << lines[2];
}

TEST(LogTest, HexDumpLine) {
  // Seventeen values are given, so the last three of the twenty bytes are zero and belong to the
  // dump as well.
  const unsigned char bytes[20] = {'H', 'e', 'l', 'l', 'o', 0, 1, 2, 0xFE, 0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  tltest::log_capture log;
  log_writeh(LOGLEVEL_Info, LOGMODULE_Test, bytes, sizeof bytes);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The expected dump comes from string_appendh, so the test ties log_writeh to that function's
  // layout instead of spelling it out a second time.
  string_t dump;
  string_init(dump);
  string_appendh(dump, bytes, sizeof bytes);
  std::string expected = std::string("20 bytes\n") + string_cstr(dump);
  // expected has its own copy of the text by now, so the dump can be released.
  string_term(dump);
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  const std::string& line = lines[0];
  // Must hold before the next line: the subtraction there is unsigned and would wrap if the line
  // were the shorter one.
  ASSERT_GE(line.size(), expected.size());
  EXPECT_EQ(line.substr(line.size() - expected.size()), expected);
  // The byte count shares the header's line, and the dump itself starts on the next one.
  EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\[[^\]]+\] 20 bytes\n)")));
}

// Outside texts: each escape is unambiguous, valid UTF-8 passes unchanged.
TEST(LogTest, OutsideTextsAreEscaped) {
  // The texts are std::string so that a case can carry a NUL, given with an explicit length. Some
  // literals are split in two because a \x escape takes in every hex digit that follows: "\x9f"
  // and "e" written together would be read as one escape.
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "ABC-123 code", "ABC-123 code"},
      {"line feed", "a\nb", "a\\nb"},
      {"carriage return", "a\rb", "a\\rb"},
      {"tab", "a\tb", "a\\tb"},
      {"escape", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"other C0", std::string("\x01\x08\x0b\x0c\x1f", 5), "\\x01\\x08\\x0b\\x0c\\x1f"},
      {"nul inside", std::string("a\0b", 3), "a\\x00b"},
      {"del", "x\x7fy", "x\\x7fy"},
      {"backslash", "C:\\n", "C:\\\\n"},
      {"utf-8",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x93\xb7 \xe4\xb8\xad",
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x93\xb7 \xe4\xb8\xad"},
      {"C1 control",
       "a\xc2\x9b"
       "2J\xc2\x85",
       "a\\u009b2J\\u0085"},
      {"no-break space",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"stray bytes", "\xff\xfe\x80", "\\xff\\xfe\\x80"},
      {"cut sequence", "ok\xe2\x82", "ok\\xe2\\x82"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"latin-1", "caf\xe9!", "caf\\xe9!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    string_scope out;
    // The bracket put in first shows that log_append_text adds to the string and leaves what is
    // already there.
    string_append(out, "[");
    log_append_text(out, c.in.data(), c.in.size());
    // Built from pointer and length, so a raw NUL left in the output would make the comparison
    // fail instead of ending the text early.
    EXPECT_EQ(std::string(string_cstr(out), string_length(out)), "[" + c.out);
  }
}

// A forged line inside an outside text stays inside the one real line; the
// format's own text and several outside texts in one call come out right.
TEST(LogTest, OutsideTextCannotForgeLines) {
  // The text imitates a complete log line after a line feed, then adds a carriage return and a
  // terminal erase sequence that could hide the real one.
  const std::string forged = "X\n[12:00:00.000     Test     Info:  1] door opened\r\x1b[2K";
  string_t text = string_make(forged.data(), forged.size());
  tltest::log_capture log;
  // Three outside texts in one call: each needs its own escaped result, still intact when the line
  // is formatted. The middle literal is split so that the digit 1 is not read as part of the
  // escape before it.
  TL_LOG_INFO(Test, "scanned barcode: %s (%s, %s)", TL_LOG_TEXT(text),
              TL_LOG_TEXT("cam\x1b"
                          "1"),
              TL_LOG_TEXT("ok"));
  string_term(text);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  // No raw line feed, carriage return or escape byte may be left anywhere in the line.
  EXPECT_EQ(line.find_first_of("\n\r\x1b"), std::string::npos) << line;
  const std::string tail =
      "] scanned barcode: X\\n[12:00:00.000     Test     Info:  1] door opened\\r\\x1b[2K (cam\\x1b1, ok)";
  ASSERT_GE(line.size(), tail.size());
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

// Counts the lines that reach the test sink and raises an assertion inside each.
struct nested_sink {
  // The sink that on_line passes each line on to, with the context that belongs to it. It may be
  // null, in which case the line is just counted.
  logsink_t inner;
  void* inner_context;
  int calls = 0;
  static void on_line(const string_t& line, void* context) {
    auto* self = static_cast<nested_sink*>(context);
    // Counted before the assertion below, which therefore sees 1 on the first call and fails. That
    // failure tries to log while the outer line is still being delivered.
    self->calls += 1;
    if (self->inner) self->inner(line, self->inner_context);
    TL_ASSERT(self->calls == 0);
  }
};

TEST(LogTest, NestedLogCallIsDropped) {
  nested_sink sink;
  sink.inner = log_test_sink(&sink.inner_context);
  tltest::log_capture log;
  metricscounters_t before = metrics_counters();
  {
    tltest::expect_asserts guard;
    // The sink keeps a pointer to a local of this test, so it has to be taken out again before the
    // function returns.
    log_set_test_sink(nested_sink::on_line, &sink);
    TL_LOG_INFO(Test, "outer line");
    log_set_test_sink(sink.inner, sink.inner_context);
    // The assertion itself is still raised and counted; what gets dropped is its log line.
    EXPECT_EQ(guard.count(), 1u);
  }
  // A count of 2 would mean that the assertion's line had come back into the sink.
  EXPECT_EQ(sink.calls, 1);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("outer line"), std::string::npos);
  // The dropped line does not show up in the line counter either.
  EXPECT_EQ(metrics_counters().log_lines, before.log_lines + 1);
}

// Each enable names fresh files: the log being replaced stays open (and may
// still flush) until the next enable has rotated.
class LogFileTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs with an empty
  // folder name.
  void SetUp() override {
    dir = tltest::make_temp_dir("log");
    ASSERT_FALSE(dir.empty());
    name("app");
  }
  // Changes the paths and touches no file. The log that is open keeps writing to its old path
  // until enable() is called.
  void name(const std::string& prefix) {
    log_path = dir + "/" + prefix + "_log.txt";
    history_path = dir + "/" + prefix + "_history.txt";
  }
  bool enable() { return log_enable_file(string_make(log_path.c_str()), string_make(history_path.c_str())); }
  std::string dir, log_path, history_path;
};

TEST_F(LogFileTest, NewLogStartsWithMarkAndOldLogJoinsHistory) {
  const std::string old_log = "\xEF\xBB\xBF[old line]\n";
  const std::string older = "\xEF\xBB\xBF[older]\n";
  write_file(log_path, old_log);
  write_file(history_path, older);
  ASSERT_TRUE(enable());
  TL_LOG_INFO(Test, "after opening");
  log_flush();
  // The old log is appended byte for byte, its own byte order mark included, so a mark also turns
  // up in the middle of the history.
  EXPECT_EQ(read_file(history_path), older + old_log);
  const std::string now = read_file(log_path);
  ASSERT_GE(now.size(), 3u);
  EXPECT_EQ(now.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(now.find("log file opened: " + log_path), std::string::npos);
  EXPECT_NE(now.find("after opening"), std::string::npos);
  // The old contents have moved to the history; the new log does not continue them.
  EXPECT_EQ(now.find("old line"), std::string::npos);

  // An empty log appends nothing.
  name("empty");
  write_file(log_path, "");
  write_file(history_path, older);
  ASSERT_TRUE(enable());
  EXPECT_EQ(read_file(history_path), older);

  // Enabling the open log again rotates all of it, unflushed lines included.
  log_enable(LOGLEVEL_Debug, LOGMODULE_General, true);
  TL_LOG_DEBUG(General, "unflushed line");
  log_enable(LOGLEVEL_Debug, LOGMODULE_General, false);
  ASSERT_TRUE(enable());
  log_flush();
  const std::string history = read_file(history_path);
  EXPECT_NE(history.find("unflushed line"), std::string::npos);
  // The history began as older, so the rotated log, led by its mark, starts exactly at that
  // offset.
  EXPECT_EQ(history.substr(older.size(), 3), "\xEF\xBB\xBF");
  const std::string fresh = read_file(log_path);
  EXPECT_EQ(fresh.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(fresh.find("unflushed line"), std::string::npos);
}

// The sizes of both files before enabling, and what rotation should do with each: keep or drop the
// history, append the old log or leave it out.
struct rotation_case {
  uint64_t history_bytes;
  uint64_t log_bytes;
  bool history_kept;
  bool log_appended;
};

TEST_F(LogFileTest, RotationLimits) {
  // The two limits differ by one byte. A history of exactly 8 MiB is kept and one byte more drops
  // it, while a log of exactly 8 MiB is already too large to append and one byte less still goes
  // in.
  const rotation_case cases[] = {
      {MiB8, MiB8 - 1, true, true},
      {MiB8 + 1, MiB8, false, false},
      {MiB8 + 1, MiB8 - 1, false, true},
  };
  int n = 0;
  for (const rotation_case& c : cases) {
    SCOPED_TRACE(std::to_string(c.history_bytes) + " / " + std::to_string(c.log_bytes));
    // A fresh pair of names for each case, since the log of the case before is still open.
    name("r" + std::to_string(n++));
    make_sparse(history_path, c.history_bytes, "H");
    make_sparse(log_path, c.log_bytes, "L");
    ASSERT_TRUE(enable());
    const uint64_t expected = (c.history_kept ? c.history_bytes : 0) + (c.log_appended ? c.log_bytes : 0);
    // The first case gives 8388608 + 8388607 = 16777215 bytes. In the second nothing is kept or
    // appended, so the history file must not exist and the size reads -1. The third leaves
    // 8388607.
    EXPECT_EQ(size_on_disk(history_path), c.history_kept || c.log_appended ? (long long)expected : -1);
    if (c.log_appended) {
      const std::string h = read_file(history_path);
      // The L that heads the log must sit right behind the kept history, or at offset 0 when the
      // history was dropped.
      EXPECT_EQ(h[c.history_kept ? c.history_bytes : 0], 'L');
    }
  }
}

TEST_F(LogFileTest, TimedFlush) {
  ASSERT_TRUE(enable());
  // The flush timer may be running from any earlier line (and from earlier
  // runs of this test at other clock offsets): each run starts far beyond
  // the last one, so the timer has run out.
  static int64_t run = 0;
  const int64_t second = time_frequency();
  // Fifty years are 1,576,800,000 seconds, and each run adds an hour, far more than the flush
  // interval. Even with nanosecond ticks the product stays within int64_t.
  const int64_t base = int64_t(50) * 365 * 24 * 3600 * second + (++run) * 3600 * second;
  log_enable(LOGLEVEL_Debug, LOGMODULE_Test, true);
  tltest::log_capture log;
  // Bytes that the captured lines from index from onwards take up in the file: each line plus its
  // line feed, which the capture leaves off. The NUL counted in the metrics is not written to the
  // file.
  auto bytes_of = [&](size_t from) {
    long long n = 0;
    auto lines = log.lines();
    for (size_t i = from; i < lines.size(); ++i) n += (long long)lines[i].size() + 1;
    return n;
  };

  time_set_test_offset(base, 0);
  TL_LOG_INFO(Test, "first info flushes");
  const long long flushed = size_on_disk(log_path);
  EXPECT_EQ(read_file(log_path).size(), size_t(flushed));
  EXPECT_NE(read_file(log_path).find("first info flushes"), std::string::npos);

  TL_LOG_DEBUG(Test, "debug never flushes");
  EXPECT_EQ(size_on_disk(log_path), flushed);
  // One second short of the minute since the last flush, so the line stays in the buffer behind
  // the debug line.
  time_set_test_offset(base + 59 * second, 0);
  TL_LOG_INFO(Test, "info within the minute");
  EXPECT_EQ(size_on_disk(log_path), flushed);

  time_set_test_offset(base + 61 * second, 0);
  TL_LOG_WARNING(Test, "first line after the minute");
  EXPECT_EQ(size_on_disk(log_path), flushed + bytes_of(1));
  TL_LOG_ERROR(Test, "timer restarted");
  EXPECT_EQ(size_on_disk(log_path), flushed + bytes_of(1) - bytes_of(4));

  // Clock offset and mask are process-wide and must go back for the tests that follow.
  time_set_test_offset(0, 0);
  log_enable(LOGLEVEL_Debug, LOGMODULE_Test, false);
  log_flush();
  EXPECT_EQ(size_on_disk(log_path), flushed + bytes_of(1));
}

TEST_F(LogFileTest, AssertionIsLoggedAndFlushed) {
  ASSERT_TRUE(enable());
  {
    tltest::expect_asserts guard;
    TL_ASSERT(1 + 1 == 3);
    EXPECT_EQ(guard.count(), 1u);
  }
  // Flushed at once, and the text's own line feed makes two.
  const std::string text = read_file(log_path);
  EXPECT_NE(text.find(" Error:  0] tlcore/tests/log_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(": ASSERT: 1 + 1 == 3\n\n"), std::string::npos) << text;
}

}  // namespace

TEST(LogChannel, AttachedReaderGetsEveryLineWithItsNul) {
  // Attach before writing, because the channel takes no lines while it has no reader.
  tl::log_attach();
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Test, "to the viewer %d", 7);
  const void* ptr = nullptr;
  size_t n = 0;
  bool found = false;
  // Reads the channel until it is empty and searches every line, so lines other than the expected
  // one do no harm.
  while (tl::channel_read(tl::log_channel(), ptr, n)) {
    // Copy first: ptr points into the channel's memory, which the discard gives back.
    std::string line(static_cast<const char*>(ptr), n);
    tl::channel_discard(tl::log_channel());
    ASSERT_GT(n, 0u);
    EXPECT_EQ(line.back(), '\0');
    if (line.find("to the viewer 7\n") != std::string::npos) found = true;
  }
  tl::log_detach();
  EXPECT_TRUE(found);
  // Without a reader the line still reaches the other sinks.
  tltest::log_capture capture;
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Test, "nobody reads this");
  EXPECT_TRUE(capture.contains("nobody reads this"));
}

// Memory does not follow the amount logged: without a reader the channel
// takes nothing, and a reader that falls behind is given at most the limit,
// the lines beyond it counted.
TEST(LogChannel, KeepsNothingWithoutAReaderAndAtMostItsLimitWithOne) {
  tl::channel_t& ch = tl::log_channel();
  // Makes each line longer than 1000 bytes, so 20000 of them come to more than 20 MB.
  const std::string text(1000, 'x');
  log_enable(LOGLEVEL_Info, LOGMODULE_Test, true);
  // A running total, so the test works with the increase from here on.
  const uint64_t refused = tl::log_channel_refused();
  const size_t before = tl::channel_footprint(ch);
  {
    // Standard output is not the subject here.
    std::fflush(stdout);
    // Keeps the real standard output so that it can be put back after the two loops.
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    ::dup2(null, STDOUT_FILENO);
    for (int i = 0; i < 20000; ++i) tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Test, "unread %s", text.c_str());
    tl::log_attach();
    for (int i = 0; i < 20000; ++i) tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Test, "behind %s", text.c_str());
    // Lines still in the stdio buffer have to go to /dev/null before descriptor 1 is switched
    // back, or they would show up in the test output.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
  }
  EXPECT_EQ(before, size_t(1) << 20);
  EXPECT_LE(tl::channel_footprint(ch), size_t(8) << 20);
  const uint64_t missed = tl::log_channel_refused() - refused;
  // 8 MiB holds at most 8388 lines of over 1000 bytes, so at least 11612 of the 20000 written with
  // the reader attached must be refused.
  EXPECT_GT(missed, 10000u) << "20 MB of lines, 8 MiB kept";
  // Read: the first line kept is one written with the reader there.
  const void* ptr = nullptr;
  size_t n = 0;
  uint64_t kept = 0;
  bool unread_seen = false;
  while (tl::channel_read(ch, ptr, n)) {
    unread_seen |= std::string(static_cast<const char*>(ptr), n).find("unread") != std::string::npos;
    tl::channel_discard(ch);
    ++kept;
  }
  EXPECT_FALSE(unread_seen);
  // 40000 lines were written, yet the sum is 20000: those written before the reader attached are
  // neither kept nor counted as refused.
  EXPECT_EQ(kept + missed, 20000u);
  // With the channel drained there is room again, so the next line is accepted and the refused
  // count stays put.
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Test, "room again");
  ASSERT_TRUE(tl::channel_read(ch, ptr, n));
  EXPECT_NE(std::string(static_cast<const char*>(ptr), n).find("room again"), std::string::npos);
  tl::channel_discard(ch);
  EXPECT_EQ(tl::log_channel_refused() - refused, missed);
  tl::log_detach();
}

// A reader that never detaches (a viewer torn down without it) must not hang
// the process at its last term: the child leaves one attached and ends.
TEST(LogChannelChild, LeavesItsReaderAttached) {
  // Without the variable the test skips itself, so an ordinary run of the suite does not leave a
  // reader attached.
  if (!std::getenv("TL_TEST_LOG_READER_CHILD")) GTEST_SKIP() << "runs as the child of the next test";
  tl::log_attach();
}

TEST(LogChannel, AReaderLeftAttachedDoesNotHangTheLastTerm) {
  // The child is this same test program, restricted by the filter to the single test above.
  std::string exe = "/proc/self/exe", filter = "--gtest_filter=LogChannelChild.LeavesItsReaderAttached";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  std::vector<std::string> env = {"TL_TEST_LOG_READER_CHILD=1"};
  for (char** e = environ; *e; ++e) env.push_back(*e);
  // The pointers are collected after env is complete, because a push_back may move the strings and
  // leave earlier pointers dangling.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, with 0 for success.
  ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // With WNOHANG waitpid returns 0 while the child is still running, so the wait can give up
  // instead of hanging along with the child.
  const bool ended = tltest::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  // Kill the stuck child and reap it, so that it does not outlive the test. The status then shows
  // a signal and the last check fails too.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(ended) << "the child hung at its last term";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
