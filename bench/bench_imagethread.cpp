// How long the first DecodeImage of a run waits when the image thread starts
// over the previous run's 10,000 stale thumbnail files, against a start over
// an empty cache. The thread lists the cache before it serves, then yields to
// its channel before every deletion, so the wait is the listing (one pass and
// one sort) plus one pump, not the removal.
//
// Each iteration starts a fresh image thread, sends one DecodeImage (a
// 640 × 480 JPEG, level 1 and the histogram, under a new UUID so its pyramid
// is built every time) and times only send to ack; then the thread is ended
// and joined. The stale set is topped up to 10,000 files between iterations.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "appenums.h"
#include "support.h"
#include "thread/workers.h"
#include "tl/core/context.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/runtime.h"
#include "tl/core/thread.h"
#include "tl/image/imagecodec.h"
#include "tl/image/imageresource.h"
#include "tl/image/pixelbuffer.h"

namespace fs = std::filesystem;

namespace {

constexpr int STALE_FILES = 10000;

struct rig_t {
  std::string cache;
  std::string photo;
  tl::msgnode_t requester;
  tl::msgbuilder_t builder;
  bool answered = false;
  unsigned serial = 0;
  bool ok = false;
};

rig_t* g_rig = nullptr;

void on_reply(tl::msgnode_t&, const tl::msg_t* msg, void* user) {
  rig_t& rig = *static_cast<rig_t*>(user);
  if (tl::msg_type(msg) != tl::MSGTYPE_Reply) return;
  rig.answered = true;
  // The pins are the requester's now: take them so the cache can let go.
  const tl::msgdata_t* root = tl::msg_data(msg);
  for (const tl::msgdata_t* f = root ? tl::msgdata_next(root, nullptr) : nullptr; f; f = tl::msgdata_next(root, f)) {
    unsigned long long token = 0;
    tl::msgdata_value(f, token);
    if (tl::msgdata_field(f) == IMAGEFIELD_HistogramID) {
      tl::histogramresource_t h;
      tl::histogramresource_init(h);
      tl::histogramresource_unpin(h, token);
      tl::histogramresource_term(h);
    } else {
      tl::imageresource_t h;
      tl::imageresource_init(h);
      tl::imageresource_unpin(h, token);
      tl::imageresource_term(h);
    }
  }
}

bool write_photo(const std::string& path) {
  tl::pixelbuffer_t pixels;
  tl::pixelbuffer_init(pixels);
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  bool ok = tl::pixelbuffer_alloc(pixels, 640, 480, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None) &&
            tl::pixelbuffer_lock(pixels, nullptr, stride, p);
  if (ok) {
    for (uint32_t y = 0; y < 480; ++y)
      for (uint32_t x = 0; x < 640 * 3; ++x) p[stride * y + x] = uint8_t((x * 7 + y * 3) & 0xFF);
    tl::pixelbuffer_unlock(pixels);
    tl::imageresource_t h;
    tl::imageresource_init(h);
    ok = tl::imageresource_encode(h, tl::string_make(path.c_str()), tl::FILEFLAG_None, tl::IMAGEFORMAT_JPEG, pixels);
    tl::imageresource_term(h);
  }
  tl::pixelbuffer_term(pixels);
  return ok;
}

void setup() {
  // The cache lives in the data folder: this run's own.
  setenv("XDG_DATA_HOME", tlbench::temp_root().c_str(), 1);
  tl::configure(tl::string_make("Vistrel 4"), tl::string_make("v4.26"), 0);
  appvocabularies_register();
  g_rig = new rig_t;
  rig_t& rig = *g_rig;
  rig.cache = std::string(tl::dirname_cstr(tl::get_datadir())) + "/cache";
  rig.photo = tlbench::temp_root() + "/photo.jpeg";
  tl::msgnode_init(rig.requester);
  tl::msgnode_attach(rig.requester, on_reply, &rig);
  tl::msgbuilder_init(rig.builder);
  rig.ok = write_photo(rig.photo);
}

void teardown() {
  if (!g_rig) return;
  tl::msgbuilder_term(g_rig->builder);
  tl::msgnode_detach(g_rig->requester);
  tl::msgnode_term(g_rig->requester);
  delete g_rig;
  g_rig = nullptr;
}

// The previous run's files: spread over the level folders as a pyramid is.
void top_up_stale() {
  for (int i = 0; i < STALE_FILES; ++i) {
    const std::string folder = g_rig->cache + "/" + std::to_string(1 + i % 8);
    const std::string file = folder + "/stale" + std::to_string(i) + "_" + std::to_string(1 + i % 8) + ".jpeg";
    std::error_code ec;
    if (fs::exists(file, ec)) continue;
    fs::create_directories(folder, ec);
    std::ofstream(file) << "x";
  }
}

void first_decode(benchmark::State& state, bool stale) {
  rig_t& rig = *g_rig;
  if (!rig.ok) return state.SkipWithError("no test photo");
  for (auto _ : state) {
    std::error_code ec;
    if (stale) {
      top_up_stale();
    } else {
      fs::remove_all(rig.cache, ec);
    }
    tl::msgnode_t node;
    tl::msgnode_init(node);
    workerargs_t args{&node};
    tl::thread_t thread;
    tl::thread_init(thread);
    if (!tl::thread_run(thread, tl::string_make("tl image"), imagenode_thread, &args)) {
      state.SkipWithError("no image thread");
      break;
    }
    tl::msgnode_wait(node, 0, tl::TIMEUNIT_Infinite);

    const std::string uuid = "bench-" + std::to_string(++rig.serial);
    tl::msgbuilder_lock(rig.builder);
    tl::msg_t* request = nullptr;
    const bool built = tl::msgbuilder_begin(rig.builder, IMAGEMSG_DecodeImage, tl::MSGDATATYPE_Object) &&
                       tl::msgbuilder_add(rig.builder, IMAGEFIELD_ImageFilename, tl::string_make(rig.photo.c_str())) &&
                       tl::msgbuilder_add(rig.builder, IMAGEFIELD_ImageUUID, tl::string_make(uuid.c_str())) &&
                       tl::msgbuilder_add(rig.builder, IMAGEFIELD_LoadTexture1, true) &&
                       tl::msgbuilder_add(rig.builder, IMAGEFIELD_GenerateHistogram, true) &&
                       tl::msgbuilder_add(rig.builder, IMAGEFIELD_MaxTextureSize, 4096u) &&
                       tl::msgbuilder_end(rig.builder, &request);
    rig.answered = false;
    const auto start = std::chrono::steady_clock::now();
    if (built) tl::msgnode_sendrequest(rig.requester, tl::msgnode_id(node), 0, request);
    tl::msgbuilder_unlock(rig.builder);
    while (built && !rig.answered) tl::msgchannel_pump(1, tl::TIMEUNIT_Seconds);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());

    tl::msgchannel_sendeom(tl::msgnode_id(node));
    tl::thread_wait(thread, 0, tl::TIMEUNIT_Infinite);
    tl::msgnode_term(node);
    if (!built) {
      state.SkipWithError("request not built");
      break;
    }
  }
}

void BM_FirstDecodeEmptyCache(benchmark::State& state) { first_decode(state, false); }
void BM_FirstDecodeStaleCache(benchmark::State& state) { first_decode(state, true); }

}  // namespace

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

BENCHMARK(BM_FirstDecodeEmptyCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FirstDecodeStaleCache)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The wait over 10,000 stale files is the listing's cost on top of an empty
// start: at most two more decodes, never the removal's 100 seconds.
TL_BENCH_RATIO("imagethread_first_decode_stale_cache", "BM_FirstDecodeStaleCache", "BM_FirstDecodeEmptyCache", 3.0);
