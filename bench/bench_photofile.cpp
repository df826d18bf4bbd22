// Saving photos: save_photo of a 10 MiB JPEG-shaped photo against a plain
// open/write/close of the same bytes, in the same run; and 10,000 saves under
// one computed name, where every save walks the unique-name suffixes from 1
// (each try is one exclusive create), against 10,000 saves under names of
// their own. Read the ratios: save_photo adds the path checks, the exclusive
// create, the file-cache entry (a copy here, as the bytes are borrowed) and
// the JPEG end-of-image walk over the bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "support.h"

namespace {

using namespace tl;

constexpr size_t PHOTO_BYTES = 10 * 1024 * 1024;
constexpr int UNIQUE_SAVES = 10000;

std::vector<uint8_t> make_photo(size_t n) {
  std::vector<uint8_t> b(n, 0x55);
  const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  for (size_t i = 0; i < sizeof head; ++i) b[i] = head[i];
  b[n - 2] = 0xFF;
  b[n - 1] = 0xD9;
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

bool save_one(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  buffer_t b = buffer_make(bytes.data(), bytes.size());
  string_t out_name;
  string_init(out_name);
  filename_t out_file;
  filename_init(out_file);
  text d(dir), n(name), ext(".JPG");
  bool ok = save_photo(d, d, n, ext, true, out_name, out_file, b);
  filename_term(out_file);
  string_term(out_name);
  return ok;
}

bool plain_write(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

void BM_SavePhoto10MiB(benchmark::State& state) {
  const std::string dir = fresh_dir("save");
  const std::vector<uint8_t> bytes = make_photo(PHOTO_BYTES);
  for (auto _ : state) {
    if (!save_one(dir, "IMG", bytes)) state.SkipWithError("save failed");
    state.PauseTiming();
    ::unlink((dir + "/IMG.JPG").c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PHOTO_BYTES));
}

void BM_PlainWrite10MiB(benchmark::State& state) {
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

// All saves under one computed name: save k tries k names before it finds
// a free one, so the run is quadratic in the number of photos.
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
BENCHMARK(BM_PlainWrite10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UniqueNameLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DistinctNames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

TL_BENCH_RATIO("photo_save_10mib", "BM_SavePhoto10MiB", "BM_PlainWrite10MiB");
TL_BENCH_RATIO("unique_names_10000", "BM_UniqueNameLoop", "BM_DistinctNames", 2.0);

}  // namespace
