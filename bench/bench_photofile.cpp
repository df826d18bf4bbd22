// Saving photos: save_photo of a 10 MiB JPEG-shaped photo against a plain
// open/write/fsync/close of the same bytes, in the same run (a saved photo is
// on the disk before it counts); a camera's save, with its record and so its
// digest, of 4 MiB and 10 MiB against the plain write (goal: 90 % of its
// speed, the digest made beside the write) and against the same bytes
// written whole under a temporary name, synced, renamed and their folder
// synced, with nothing else (the least any save does that names a photo
// only once it is whole on the disk and keeps the name over a power cut);
// the completeness check of a 24 MP-sized JPEG against saving it; and 10,000
// saves under one computed name, which go on from the last suffix given,
// against 10,000 saves under names of their own. Read the ratios: save_photo
// adds the path checks, the exclusive create, the folder sync, the
// file-cache entry and the end-of-image check; against the named write only
// what is the program's own is left. The folder sync is a second flush of
// the disk's cache: where that flush is dear (a busy disk, a virtual one) a
// save cannot come near a write that names its file before its bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"
#include "tl/camera/photo.h"
#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"

namespace {

using namespace tl;

constexpr size_t PHOTO_BYTES = 10 * 1024 * 1024;
// A 24 MP camera JPEG at its finest quality.
constexpr size_t PHOTO_24MP_BYTES = 12 * 1024 * 1024;
constexpr int UNIQUE_SAVES = 10000;

std::vector<uint8_t> make_photo(size_t n) {
  std::vector<uint8_t> b(n, 0x55);
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  for (size_t i = 0; i < sizeof head; ++i) b[i] = head[i];
  b[n - 2] = 0xFF;
  b[n - 1] = 0xD9;
  return b;
}

// Shaped like a camera JPEG: an EXIF segment holding a thumbnail with its own
// end-of-image marker, tables, a frame and a scan of entropy-coded bytes
// (every FF stuffed with 00), the end-of-image marker, then a little padding.
std::vector<uint8_t> make_camera_jpeg(size_t n) {
  std::vector<uint8_t> b = {0xFF, 0xD8};
  auto segment = [&](uint8_t marker, size_t length, uint8_t fill) {
    b.push_back(0xFF);
    b.push_back(marker);
    b.push_back(uint8_t((length + 2) >> 8));
    b.push_back(uint8_t(length + 2));
    const size_t start = b.size();
    b.resize(start + length, fill);
    return start;
  };
  const size_t app1 = segment(0xE1, 60000, 0x11);
  b[app1 + 1000] = 0xFF;  // the thumbnail's end-of-image marker
  b[app1 + 1001] = 0xD9;
  segment(0xDB, 130, 0x02);
  segment(0xC0, 15, 0x03);
  segment(0xC4, 418, 0x04);
  segment(0xDA, 10, 0x05);
  const size_t padding = 512;
  uint32_t state = 12345;
  while (b.size() < n - padding - 2) {
    state = state * 1664525u + 1013904223u;
    const uint8_t v = uint8_t(state >> 24);
    b.push_back(v);
    if (v == 0xFF) b.push_back(0x00);
  }
  b.push_back(0xFF);
  b.push_back(0xD9);
  b.resize(n, 0x00);
  return b;
}

// A scoped string holding a copy of the text.
struct text : string_scope {
  explicit text(const std::string& t) { string_set(value, t.data(), t.size()); }
};

std::string fresh_dir(const std::string& name) {
  std::string d = tlbench::temp_root() + "/" + name;
  text t(d);
  filesys_delete(t);
  filesys_mkdir(t);
  return d;
}

// With a record (a camera's photo), the save makes the photo's digest.
bool save_one(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes,
              photo_t* record = nullptr) {
  buffer_t b = buffer_make(bytes.data(), bytes.size());
  string_t out_name;
  string_init(out_name);
  filename_t out_file;
  filename_init(out_file);
  text d(dir), n(name), ext(".JPG");
  bool complete = false;
  bool ok = save_photo(d, d, n, ext, true, out_name, out_file, b, complete, record);
  filename_term(out_file);
  string_term(out_name);
  return ok && (!record || record->file_digest != 0);
}

bool plain_write(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

void save_loop(benchmark::State& state, const char* folder, const std::vector<uint8_t>& bytes, bool recorded = false) {
  const std::string dir = fresh_dir(folder);
  photo_t record;
  photo_init(record);
  for (auto _ : state) {
    record.file_digest = 0;
    if (!save_one(dir, "IMG", bytes, recorded ? &record : nullptr)) state.SkipWithError("save failed");
    state.PauseTiming();
    ::unlink((dir + "/IMG.JPG").c_str());
    state.ResumeTiming();
  }
  photo_term(record);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_SavePhoto10MiB(benchmark::State& state) { save_loop(state, "save", make_photo(PHOTO_BYTES)); }

// A camera's save: the record, and the digest with it.
void BM_SaveRecordedPhoto(benchmark::State& state) {
  save_loop(state, "saverec", make_photo(size_t(state.range(0)) << 20), true);
}

void BM_PlainWriteSync(benchmark::State& state) {
  const std::string dir = fresh_dir("plainn");
  const size_t size = size_t(state.range(0)) << 20;
  const std::vector<uint8_t> bytes = make_photo(size);
  for (auto _ : state) {
    if (!plain_write(dir + "/IMG.JPG", bytes)) state.SkipWithError("write failed");
    state.PauseTiming();
    ::unlink((dir + "/IMG.JPG").c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// The bytes under a temporary name, synced, renamed without replacing and
// the folder synced: no path checks, no record, no digest.
bool named_write(const std::string& dir, const std::vector<uint8_t>& bytes) {
  const std::string temp = dir + "/.IMG.tmp", name = dir + "/IMG.JPG";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = ::fsync(fd) == 0 && ok;
  ok = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0 && ok;
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = dfd >= 0 && ::fsync(dfd) == 0 && ok;
  if (dfd >= 0) ::close(dfd);
  return ::close(fd) == 0 && ok;
}

void BM_NamedWriteSync(benchmark::State& state) {
  const std::string dir = fresh_dir("named");
  const size_t size = size_t(state.range(0)) << 20;
  const std::vector<uint8_t> bytes = make_photo(size);
  for (auto _ : state) {
    if (!named_write(dir, bytes)) state.SkipWithError("write failed");
    state.PauseTiming();
    ::unlink((dir + "/IMG.JPG").c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_PlainWriteSync10MiB(benchmark::State& state) {
  const std::string dir = fresh_dir("plain");
  const std::vector<uint8_t> bytes = make_photo(PHOTO_BYTES);
  for (auto _ : state) {
    if (!plain_write(dir + "/IMG.JPG", bytes)) state.SkipWithError("write failed");
    state.PauseTiming();
    ::unlink((dir + "/IMG.JPG").c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PHOTO_BYTES));
}

void BM_SavePhoto24MP(benchmark::State& state) { save_loop(state, "save24", make_camera_jpeg(PHOTO_24MP_BYTES)); }

// The end-of-image check that every save runs, alone.
void BM_CompletenessCheck24MP(benchmark::State& state) {
  const std::vector<uint8_t> bytes = make_camera_jpeg(PHOTO_24MP_BYTES);
  const buffer_t b = buffer_make(bytes.data(), bytes.size());
  for (auto _ : state) {
    const bool complete = is_complete_photo(b);
    benchmark::DoNotOptimize(complete);
    if (!complete) state.SkipWithError("not complete");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// All saves under one computed name: each tries the name itself, then the
// suffix after the last one given.
void BM_UniqueNameLoop(benchmark::State& state) {
  const std::vector<uint8_t> bytes = make_photo(1024);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = fresh_dir("unique");
    state.ResumeTiming();
    for (int i = 0; i < UNIQUE_SAVES; ++i)
      if (!save_one(dir, "IMG", bytes)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * UNIQUE_SAVES);
}

// The same number of saves, each under a name of its own.
void BM_DistinctNames(benchmark::State& state) {
  const std::vector<uint8_t> bytes = make_photo(1024);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = fresh_dir("distinct");
    state.ResumeTiming();
    for (int i = 0; i < UNIQUE_SAVES; ++i)
      if (!save_one(dir, "IMG_" + std::to_string(i), bytes)) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * UNIQUE_SAVES);
}

BENCHMARK(BM_SavePhoto10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteSync10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveRecordedPhoto)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainWriteSync)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NamedWriteSync)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePhoto24MP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompletenessCheck24MP)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_UniqueNameLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DistinctNames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

TL_BENCH_RATIO("photo_save_10mib", "BM_SavePhoto10MiB", "BM_PlainWriteSync10MiB", 1.5);
// 90 % of a plain write's speed: at most 1/0.9 of its time.
TL_BENCH_RATIO("photo_save_digest_4mib", "BM_SaveRecordedPhoto/4", "BM_PlainWriteSync/4", 1.11);
TL_BENCH_RATIO("photo_save_digest_10mib", "BM_SaveRecordedPhoto/10", "BM_PlainWriteSync/10", 1.11);
// The same saves against the named write: what is the program's own.
TL_BENCH_RATIO("photo_save_digest_4mib_named", "BM_SaveRecordedPhoto/4", "BM_NamedWriteSync/4", 1.11);
TL_BENCH_RATIO("photo_save_digest_10mib_named", "BM_SaveRecordedPhoto/10", "BM_NamedWriteSync/10", 1.11);
// The folder sync alone, the durability step a plain write leaves out.
TL_BENCH_RATIO("named_write_4mib", "BM_NamedWriteSync/4", "BM_PlainWriteSync/4");
TL_BENCH_RATIO("named_write_10mib", "BM_NamedWriteSync/10", "BM_PlainWriteSync/10");
// What the digest alone costs a save: made beside the write, next to nothing.
TL_BENCH_RATIO("photo_save_digest_cost_10mib", "BM_SaveRecordedPhoto/10", "BM_SavePhoto10MiB", 1.05);
TL_BENCH_RATIO("completeness_check_24mp", "BM_CompletenessCheck24MP", "BM_SavePhoto24MP", 0.01);
TL_BENCH_RATIO("unique_names_10000", "BM_UniqueNameLoop", "BM_DistinctNames", 2.0);

}  // namespace
