// The shared resource cache: readers and writers, pins, the cache limit and
// file resources.
//
// [SECTION] Threads, signals and the fixture
// [SECTION] Shared read and exclusive write
// [SECTION] Pins
// [SECTION] Cache
// [SECTION] File resources
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tl/core/config.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/resource.h"
#include "tl/core/runtime.h"
#include "tltest.h"

using namespace tl;

// ---- [SECTION] Threads, signals and the fixture -------------------------------------------------

namespace {

using tltest::barrier;
using tltest::set_mtime;
using tltest::write_file;

// A flag one thread raises and another waits for.
struct signal_t {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  void raise() {
    std::lock_guard<std::mutex> lock(m);
    ++count;
    cv.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return count >= n; });
  }
};

// A worker thread with its own runtime init and term.
template <typename F>
std::thread tl_thread(F fn) {
  return std::thread([fn]() mutable {
    init();
    fn();
    term();
  });
}

std::string held_bytes(const fileresource_t& fr) {
  const buffer_t& b = file_buffer(fileresource_obj(fr));
  return std::string(reinterpret_cast<const char*>(buffer_ptr(b)), size_t(buffer_num_bytes(b)));
}

// A scoped file resource that loads by path.
struct filehold : tltest::fileresource_scope {
  bool load(const std::string& path) { return fileresource_load(value, string_make(path.c_str())); }
};

using tltest::resource_scope;

// Each test starts and ends with an empty cache of the default size.
class ResourceTest : public ::testing::Test {
 protected:
  config_t setting;
  std::string dir;

  void SetUp() override {
    config_init(setting);
    ASSERT_TRUE(config_register(setting, string_make("tl.resource_cache"), string_make("5")));
    set_limit("5");
    clear_resource_cache();
    dir = tltest::make_temp_dir("resource");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    set_limit("5");
    clear_resource_cache();
    config_term(setting);
  }
  void set_limit(const char* value) { config_set(setting, string_make(value)); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

// Makes the Verbose lines of module General visible for the life of the guard.
struct verbose_log {
  bool was = log_is_enabled(LOGLEVEL_Verbose, LOGMODULE_General);
  verbose_log() { log_enable(LOGLEVEL_Verbose, LOGMODULE_General, true); }
  ~verbose_log() { log_enable(LOGLEVEL_Verbose, LOGMODULE_General, was); }
};

}  // namespace

// ---- [SECTION] Shared read and exclusive write --------------------------------------------------

TEST_F(ResourceTest, ReadersShareAndWriterWaitsForThem) {
  resource_scope owner;
  ASSERT_TRUE(resource_alloc(owner));
  const string_t& name = resource_name(owner);
  std::atomic<int> readers_inside{0};
  std::atomic<int> readers_seen_by_writer{-1};
  barrier both_inside(3);
  signal_t writer_started, let_go;

  auto reader = [&] {
    tltest::resource_scope r;
    EXPECT_TRUE(resource_resolve(r, name));
    const void* data = nullptr;
    int64_t ts = 0;
    version_t v;
    EXPECT_TRUE(resource_acquire(r, RESOURCESLOT_Image, data, ts, v));
    readers_inside.fetch_add(1);
    EXPECT_TRUE(both_inside.arrive_and_wait());  // two readers inside at once
    EXPECT_TRUE(let_go.wait_for(1));
    readers_inside.fetch_sub(1);
    resource_release(r, RESOURCESLOT_Image);
  };
  std::thread a = tl_thread(reader), b = tl_thread(reader);
  ASSERT_TRUE(both_inside.arrive_and_wait());

  static int object = 42;
  std::thread w = tl_thread([&] {
    tltest::resource_scope r;
    EXPECT_TRUE(resource_resolve(r, name));
    void* data = nullptr;
    int64_t ts = 0;
    version_t v;
    writer_started.raise();
    EXPECT_TRUE(resource_lock(r, RESOURCESLOT_Image, data, ts, v));
    readers_seen_by_writer = readers_inside.load();
    version_alloc(v);
    resource_unlock(r, RESOURCESLOT_Image, &object, 7, v, nullptr, nullptr);
  });
  ASSERT_TRUE(writer_started.wait_for(1));
  let_go.raise();
  a.join();
  b.join();
  w.join();
  EXPECT_EQ(readers_seen_by_writer.load(), 0);

  const void* data = nullptr;
  int64_t ts = 0;
  version_t v;
  ASSERT_TRUE(resource_acquire(owner, RESOURCESLOT_Image, data, ts, v));
  EXPECT_EQ(data, &object);
  EXPECT_EQ(ts, 7);
  EXPECT_TRUE(version_is_valid(v));
  resource_release(owner, RESOURCESLOT_Image);
  // Other slots are independent.
  ASSERT_TRUE(resource_acquire(owner, RESOURCESLOT_EXIF, data, ts, v));
  EXPECT_EQ(data, nullptr);
  resource_release(owner, RESOURCESLOT_EXIF);
  // The static object must not be cached beyond this test: empty the slot.
  void* p = nullptr;
  ASSERT_TRUE(resource_lock(owner, RESOURCESLOT_Image, p, ts, v));
  resource_unlock(owner, RESOURCESLOT_Image, nullptr, 0, v, nullptr, nullptr);
}

TEST_F(ResourceTest, UnlockLetsEveryWaitingReaderIn) {
  constexpr int kReaders = 4;
  resource_scope writer;
  ASSERT_TRUE(resource_alloc(writer));
  const string_t& name = resource_name(writer);
  void* data = nullptr;
  int64_t ts = 0;
  version_t v;
  ASSERT_TRUE(resource_lock(writer, RESOURCESLOT_Slot0, data, ts, v));

  // Each reader stays inside until all are: a single wake-up per unlock
  // would leave the others waiting behind it.
  barrier all_inside(kReaders);
  signal_t about_to_wait;
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.push_back(tl_thread([&] {
      tltest::resource_scope r;
      EXPECT_TRUE(resource_resolve(r, name));
      const void* d = nullptr;
      int64_t t = 0;
      version_t rv;
      about_to_wait.raise();
      EXPECT_TRUE(resource_acquire(r, RESOURCESLOT_Slot0, d, t, rv));
      EXPECT_TRUE(all_inside.arrive_and_wait());
      resource_release(r, RESOURCESLOT_Slot0);
    }));
  ASSERT_TRUE(about_to_wait.wait_for(kReaders));
  resource_unlock(writer, RESOURCESLOT_Slot0, nullptr, 0, v, nullptr, nullptr);
  for (auto& t : readers) t.join();
}

// Handles of one name come and go on several threads while others read and
// write: a resolve racing the release of the last reference must get a live
// resource (the sanitizer catches a revived one), and readers never meet a writer.
TEST_F(ResourceTest, ResolveAndAccessRaceFreely) {
  const string_t name = string_make("test.resource.race");
  {
    resource_scope warm;  // the name table keeps a bucket's storage once used
    ASSERT_TRUE(resource_resolve(warm, name));
  }
  uint32_t before = memory_num_leaks();
  std::atomic<int> readers{0}, writers{0}, violations{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.push_back(tl_thread([&, t] {
      for (int i = 0; i < 400; ++i) {
        tltest::resource_scope r;
        if (!resource_resolve(r, name) || string_ne(resource_name(r), name)) violations.fetch_add(1);
        int64_t ts = 0;
        version_t v;
        if ((i + t) % 3 == 0) {
          void* data = nullptr;
          resource_lock(r, RESOURCESLOT_Histogram, data, ts, v);
          if (writers.fetch_add(1) != 0 || readers.load() != 0) violations.fetch_add(1);
          writers.fetch_sub(1);
          resource_unlock(r, RESOURCESLOT_Histogram, nullptr, 0, v, nullptr, nullptr);
        } else {
          const void* data = nullptr;
          resource_acquire(r, RESOURCESLOT_Histogram, data, ts, v);
          readers.fetch_add(1);
          if (writers.load() != 0) violations.fetch_add(1);
          readers.fetch_sub(1);
          resource_release(r, RESOURCESLOT_Histogram);
        }
      }
    }));
  for (auto& t : threads) t.join();
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(memory_num_leaks(), before);
}

// ---- [SECTION] Pins -----------------------------------------------------------------------------

TEST_F(ResourceTest, PinHandsTheSameObjectToAnotherThread) {
  std::string p = path("pinned.bin");
  write_file(p, "pinned bytes");
  uint64_t token = 0;
  const file_t* ptr = nullptr;
  int64_t ts = 0;
  version_t v;
  version_init(v);
  std::thread producer = tl_thread([&] {
    filehold f;
    ASSERT_TRUE(f.load(p));
    token = fileresource_pin(f);
    ptr = &fileresource_obj(f);
    ts = fileresource_timestamp(f);
    version_set(v, fileresource_version(f));
  });
  producer.join();
  ASSERT_NE(token, 0u);
  clear_resource_cache();  // the pin, not the cache, keeps the object

  std::thread consumer = tl_thread([&] {
    filehold f;
    ASSERT_TRUE(fileresource_unpin(f, token));
    EXPECT_EQ(&fileresource_obj(f), ptr);
    EXPECT_EQ(fileresource_timestamp(f), ts);
    EXPECT_TRUE(version_eq(fileresource_version(f), v));
    EXPECT_EQ(held_bytes(f), "pinned bytes");
    tltest::expect_asserts guard;
    EXPECT_FALSE(fileresource_unpin(f, token));  // a token works once
    EXPECT_GT(guard.count(), 0u);
  });
  consumer.join();
}

// A used token must not take over a later pin that got the same table index.
TEST_F(ResourceTest, UsedTokenCannotTakeALaterPin) {
  resource_scope a, b, taker;
  ASSERT_TRUE(resource_alloc(a));
  ASSERT_TRUE(resource_alloc(b));
  uint64_t first = resource_pin(a);
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(resource_unpin(taker, first));
  EXPECT_TRUE(string_eq(resource_name(taker), resource_name(a)));

  uint64_t second = resource_pin(b);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(second & 0xFFFFFFFFu, first & 0xFFFFFFFFu);  // the index is reused
  EXPECT_NE(second, first);
  {
    tltest::expect_asserts guard;
    EXPECT_FALSE(resource_unpin(taker, first));
    EXPECT_FALSE(resource_is_valid(taker));
    EXPECT_FALSE(resource_unpin(taker, (second & 0xFFFFFFFFu) + 1));  // past the table
    EXPECT_GT(guard.count(), 0u);
  }
  ASSERT_TRUE(resource_unpin(taker, second));
  EXPECT_TRUE(string_eq(resource_name(taker), resource_name(b)));
}

// ---- [SECTION] Cache ----------------------------------------------------------------------------

TEST_F(ResourceTest, CacheKeepsTheNewestAndPurgesTheOldest) {
  verbose_log verbose;
  tltest::log_capture log;
  std::vector<std::string> paths;
  std::vector<version_t> versions;
  for (int i = 0; i < 6; ++i) {
    paths.push_back(path("c" + std::to_string(i) + ".bin"));
    write_file(paths.back(), "file " + std::to_string(i));
    filehold f;
    ASSERT_TRUE(f.load(paths.back()));
    versions.push_back(fileresource_version(f));
  }
  int purged = 0;
  for (const std::string& line : log.lines())
    if (line.find("File purged: ") != std::string::npos) {
      ++purged;
      EXPECT_NE(line.find(paths[0]), std::string::npos) << line;
    }
  EXPECT_EQ(purged, 1);
  EXPECT_TRUE(log.contains("File cached: " + paths[5]));

  // The five newest come back from the cache; the first is read again.
  for (int i = 1; i < 6; ++i) {
    filehold f;
    ASSERT_TRUE(f.load(paths[i]));
    EXPECT_TRUE(version_eq(fileresource_version(f), versions[i])) << i;
  }
  filehold f;
  ASSERT_TRUE(f.load(paths[0]));
  EXPECT_NE(fileresource_version(f).id, versions[0].id);
}

// "0", a negative count and text that is not a number all switch caching off:
// the slot losing its last holder is freed at once and every list is emptied.
TEST_F(ResourceTest, CacheLimitOfZeroOrLessCachesNothing) {
  for (const char* value : {"0", "-3", "none", "-99999999999999999999"}) {
    SCOPED_TRACE(value);
    set_limit("5");
    std::string kept = path(std::string("kept-") + value), next = path(std::string("next-") + value);
    write_file(kept, "kept");
    write_file(next, "next");
    version_t kept_version, next_version;
    {
      filehold f;
      ASSERT_TRUE(f.load(kept));
      kept_version = fileresource_version(f);
    }
    set_limit(value);
    {
      filehold f;
      ASSERT_TRUE(f.load(next));
      next_version = fileresource_version(f);
    }
    set_limit("5");
    filehold f;
    ASSERT_TRUE(f.load(next));
    EXPECT_NE(fileresource_version(f).id, next_version.id);
    ASSERT_TRUE(f.load(kept));
    EXPECT_NE(fileresource_version(f).id, kept_version.id);
  }
}

// A count above the maximum (up to one that overflows 64 bits) keeps the
// maximum: the oldest entry goes once one more is cached.
TEST_F(ResourceTest, CacheLimitAboveTheMaximumIsClamped) {
  verbose_log verbose;
  for (const char* value : {"1001", "9223372036854775808", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    clear_resource_cache();
    tltest::log_capture log;
    set_limit(value);
    std::vector<std::string> paths;
    for (int64_t i = 0; i <= RESOURCE_CACHE_MAX; ++i) {
      paths.push_back(path("max-" + std::to_string(i)));
      if (i == 0)
        write_file(paths[0], "first");
      else
        ASSERT_EQ(::link(paths[0].c_str(), paths.back().c_str()), 0);
      filehold f;
      ASSERT_TRUE(f.load(paths.back()));
    }
    size_t purged = 0;
    for (const std::string& line : log.lines())
      if (line.find("File purged: ") != std::string::npos) {
        ++purged;
        EXPECT_NE(line.find(paths[0]), std::string::npos) << line;
      }
    EXPECT_EQ(purged, 1u);
    EXPECT_TRUE(log.contains(std::string("resource cache limit out of range, using 1000: ") + value));
    for (const std::string& p : paths) ::unlink(p.c_str());
  }
}

// ---- [SECTION] File resources -------------------------------------------------------------------

struct rewrite_case {
  const char* name;
  const char* bytes;
  long nsecs;  // new modification time within the same second
  bool reloads;
};

TEST_F(ResourceTest, FileReloadsWhenRewrittenWithinTheSameSecond) {
  const rewrite_case cases[] = {
      {"later nanoseconds, same size", "bbbb", 200, true},
      {"same time, other size", "bbbbbb", 100, true},
      // Same time and size: not read again, so the old bytes are served.
      {"same time and size", "bbbb", 100, false},
  };
  const time_t second = 1700000000;
  for (const rewrite_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path(std::string("rewrite-") + std::to_string(&c - cases));
    write_file(p, "aaaa");
    set_mtime(p, second, 100);
    version_t first;
    {
      filehold f;
      ASSERT_TRUE(f.load(p));
      first = fileresource_version(f);
      EXPECT_EQ(fileresource_timestamp(f), int64_t(second) * 1000000000 + 100);
    }
    write_file(p, c.bytes);
    set_mtime(p, second, c.nsecs);
    filehold f;
    ASSERT_TRUE(f.load(p));
    EXPECT_EQ(fileresource_version(f).id, first.id);
    if (c.reloads) {
      EXPECT_EQ(fileresource_version(f).count, first.count + 1);
      EXPECT_EQ(held_bytes(f), c.bytes);
    } else {
      EXPECT_TRUE(version_eq(fileresource_version(f), first));
      EXPECT_EQ(held_bytes(f), "aaaa");
    }
  }
}

TEST_F(ResourceTest, FileLoadFailsForMissingFiles) {
  std::string p = path("gone.bin");
  filehold f;
  EXPECT_FALSE(f.load(p));
  EXPECT_FALSE(f.load(""));
  write_file(p, "here");
  ASSERT_TRUE(f.load(p));
  fileresource_clear(f);  // cached now
  ASSERT_EQ(std::remove(p.c_str()), 0);
  EXPECT_FALSE(f.load(p));
  EXPECT_FALSE(fileresource_is_valid(f));
}

TEST_F(ResourceTest, SavedBytesAreServedFromTheCache) {
  std::string p = path("sub/saved.bin");
  buffer_t bytes = buffer_make("saved!", 6);
  filehold f;
  ASSERT_TRUE(fileresource_save(f, string_make(p.c_str()), FILEFLAG_CreateDir, bytes));
  EXPECT_EQ(held_bytes(f), "saved!");
  const file_t* ptr = &fileresource_obj(f);
  version_t saved = fileresource_version(f);

  filehold g;
  ASSERT_TRUE(g.load(p));
  EXPECT_EQ(&fileresource_obj(g), ptr);
  EXPECT_TRUE(version_eq(fileresource_version(g), saved));

  // Saving again bumps the stamp of the same object.
  fileresource_clear(g);
  buffer_t more = buffer_make("saved again", 11);
  ASSERT_TRUE(fileresource_save(f, string_make(p.c_str()), FILEFLAG_CreateDir, more));
  EXPECT_EQ(fileresource_version(f).id, saved.id);
  EXPECT_EQ(fileresource_version(f).count, saved.count + 1);
  std::ifstream in(p, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "saved again");
  buffer_term(bytes);
  buffer_term(more);
}

TEST_F(ResourceTest, MisuseIsReportedAndHarmless) {
  resource_scope h;
  ASSERT_TRUE(resource_alloc(h));
  const void* data = nullptr;
  void* wdata = nullptr;
  int64_t ts = 0;
  version_t v;
  tltest::expect_asserts guard;
  EXPECT_FALSE(resource_acquire(h, RESOURCESLOT_Unknown, data, ts, v));
  uint64_t n = guard.count();
  resource_release(h, RESOURCESLOT_File);  // never acquired
  EXPECT_GT(guard.count(), n);
  n = guard.count();
  resource_unlock(h, RESOURCESLOT_File, &n, 1, v, nullptr, nullptr);  // never locked: nothing stored
  EXPECT_GT(guard.count(), n);
  ASSERT_TRUE(resource_acquire(h, RESOURCESLOT_File, data, ts, v));
  EXPECT_EQ(data, nullptr);
  resource_release(h, RESOURCESLOT_File);
  ASSERT_TRUE(resource_lock(h, RESOURCESLOT_File, wdata, ts, v));  // not left locked by the misuse
  resource_unlock(h, RESOURCESLOT_File, nullptr, 0, v, nullptr, nullptr);

  filehold f;
  n = guard.count();
  EXPECT_EQ(buffer_num_bytes(file_buffer(fileresource_obj(f))), 0u);
  EXPECT_FALSE(fileresource_unlock(f, nullptr, 0, v));
  EXPECT_EQ(guard.count(), n + 2);
}
