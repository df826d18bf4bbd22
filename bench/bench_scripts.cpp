// The script engine and the live-view barcode scan.
//
//   ScriptRoundTrip  one send_request/recv_reply of a SetConfig text from a
//                    script in the embedded interpreter, to a stand-in hub on
//                    its own thread that answers with the internal API's reply
//                    text; against BusRoundTrip, the same APICommand request
//                    and reply sent by C++ on the same threads, the floor of
//                    any script round trip.
//   ScriptHubRoundTrip  the same script on a thread of its own against the
//                    program's hub, pumped on this thread; against
//                    ExternalApiRoundTrip, the same SetConfig from a ZeroMQ
//                    REQ client through the External API and the same hub.
//   LiveviewScan     barcode_scan of a decoded 1080p or 4K live-view frame on
//                    the calling thread; against ScannerScan, the imaging
//                    library's scanner on the same frame.
//
// [SECTION] The stand-in hub on its own thread
// [SECTION] Live-view frames
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api.h"
#include "apibench.h"
#include "appcontext.h"
#include "appenums.h"
#include "appinfo.h"
#include "barcode.h"
#include "python/pythoninterp.h"
#include "support.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/runtime.h"
#include "tl/core/thread.h"
#include "tl/grid/grid.h"
#include "tl/image/image.h"
#include "tl/image/pixelbuffer.h"

namespace {

// The timings come in pairs that do the same work: both sides of a round trip pair make this many
// trips per iteration, and both sides of a scan pair build the same frame, so their times compare
// directly. The setup starts the hub thread, writes the two script files and opens the external
// client; the benchmarks share these through the globals below, and the teardown stops the hub
// thread before it frees what that thread uses. The count reaches the scripts as a text parameter
// and the C++ loops as their bound.
constexpr int ROUND_TRIPS = 2000;
// A fixed text, sequence number included, so the hub spends no time parsing the request or
// formatting an answer.
const char* const k_reply =
    "{\n  \"msg_type\": \"Reply\",\n  \"msg_id\": \"SetConfig\",\n  \"msg_seq_num\": 1,\n  \"msg_user_id\": 0,\n"
    "  \"msg_result\": true\n}";

// ---- [SECTION] The stand-in hub on its own thread -----------------------------------------------

tl::msgnode_t g_hub;
tl::thread_t g_hub_thread;
tl::msgbuilder_t g_hub_builder;

// Answers any request under the request's own message id and ignores other message types. The
// steps are chained with &&, so the first that fails skips the rest and the request gets a nack
// without a body.
void hub_handle(tl::msgnode_t& node, const tl::msg_t* msg, void*) {
  if (tl::msg_type(msg) != tl::MSGTYPE_Request) return;
  tl::msgbuilder_lock(g_hub_builder);
  tl::msg_t* reply = nullptr;
  const bool ok = tl::msgbuilder_begin(g_hub_builder, tl::msg_id(msg), tl::MSGDATATYPE_Object) &&
                  tl::msgbuilder_add(g_hub_builder, PYTHONFIELD_JSONContent, tl::string_make(k_reply)) &&
                  tl::msgbuilder_end(g_hub_builder, &reply) && tl::msgnode_sendack(node, msg, reply);
  // Unlocked only after the send, because the reply was built in this shared builder. The chain
  // above has no early return, so this line is reached on failure too.
  tl::msgbuilder_unlock(g_hub_builder);
  if (!ok) tl::msgnode_sendnack(node, msg, nullptr);
}

void hub_body(void*) {
  // Attached here rather than in setup, so that the node belongs to the thread that pumps it. The
  // pump then blocks without a time limit until a message comes, and the loop ends on the end
  // message sent by teardown.
  tl::msgnode_attach(g_hub, hub_handle, nullptr);
  while (!tl::msgchannel_eom()) tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
  tl::msgnode_detach(g_hub);
}

std::string g_script;
std::string g_hub_script;
appcontext_t g_ctx{nullptr};
apibench::client_t g_client;
// Used by both the hub script and the external client, so the two sides of that ratio send the
// same request.
const char* const k_setconfig =
    "{\"msg_type\": \"Request\", \"msg_id\": \"SetConfig\", \"msg_seq_num\": 1, \"ConfigKey\": "
    "\"tl.resource_cache\", \"ConfigValue\": \"5\"}";

// The request is pasted between single quotes in the Python source, so it must hold no single
// quote, backslash or line break. The script does not define count itself: it comes from the
// parameters given to the interpreter. A missing reply ends the script with exit status 1.
void write_script(const std::string& path, const char* request) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return;
  std::fprintf(f,
               "import apphooks\n"
               "text = '%s'\n"
               "for _ in range(int(count)):\n"
               "    apphooks.send_request(text)\n"
               "    if apphooks.recv_reply() is None: raise SystemExit(1)\n",
               request);
  std::fclose(f);
}

void setup() {
  // The home directories are redirected before the application context is initialised, replacing
  // values already set in the environment.
  const std::string home = tlbench::temp_root() + "/home";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/share").c_str(), 1);
  appinfo_set(vistrel4_appinfo);
  tl::configure(vistrel4_appinfo.name, vistrel4_appinfo.version, 0);
  appvocabularies_register();
  appcontext_init(g_ctx);
  tl::msgnode_init(g_hub);
  tl::msgbuilder_init(g_hub_builder);
  tl::thread_init(g_hub_thread);
  // Waits for the node only if the thread started, since nothing else attaches it and the wait has
  // no time limit.
  if (tl::thread_run(g_hub_thread, tl::string_make("bench hub"), hub_body, nullptr))
    tl::msgnode_wait(g_hub, 0, tl::TIMEUNIT_Infinite);
  g_script = tlbench::temp_root() + "/roundtrip.py";
  write_script(g_script,
               "{\"msg_type\": \"Request\", \"msg_id\": \"SetConfig\", \"ConfigKey\": \"k\", \"ConfigValue\": \"v\"}");
  g_hub_script = tlbench::temp_root() + "/hubroundtrip.py";
  write_script(g_hub_script, k_setconfig);
  apibench::open(g_ctx, tlbench::temp_root(), g_client);
}

void teardown() {
  apibench::close(g_ctx, g_client);
  // The end message makes the hub loop finish, and the join after it must come before the builder
  // and node are freed, as the hub thread uses both.
  tl::msgchannel_sendeom(tl::msgnode_id(g_hub));
  tl::thread_wait(g_hub_thread, 0, tl::TIMEUNIT_Infinite);
  tl::thread_term(g_hub_thread);
  tl::msgbuilder_term(g_hub_builder);
  tl::msgnode_term(g_hub);
  appcontext_term(g_ctx);
}

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

// The interpreter is set up once, outside the timed loop; each iteration runs the whole script
// file.
void script_round_trips(benchmark::State& state, uint32_t hub, const std::string& script) {
  pythoninterp_t interp;
  pythoninterp_init(interp);
  pythoninterp_set_apinode(interp, hub);
  tl::string_scope path, result;
  tl::string_set(path, script.c_str());
  tl::stringarray_scope argv, params;
  // Parameters are appended as a name followed by its value, here "count" and "2000"; the script
  // turns the text back into a number with int(count).
  tl::stringarray_append(params, "count");
  tl::stringarray_append(params, std::to_string(ROUND_TRIPS).c_str());
  for (auto _ : state) {
    if (!pythoninterp_run(interp, path, argv, params, result)) state.SkipWithError("the script failed");
  }
  state.SetItemsProcessed(state.iterations() * ROUND_TRIPS);
  pythoninterp_term(interp);
}

void ScriptRoundTrip(benchmark::State& state) { script_round_trips(state, tl::msgnode_id(g_hub), g_script); }
BENCHMARK(ScriptRoundTrip)->Unit(benchmark::kMillisecond);

// The script on a thread of its own, as the script thread runs it; this
// thread pumps the hub as the logic tick does.
struct hubrun_t {
  uint32_t hub = 0;
  // Stored last by the script thread, so whoever sees it true also sees the final value of ok,
  // which can therefore be a plain bool.
  std::atomic<bool> done{false};
  bool ok = false;
};

void hub_script_body(void* user) {
  hubrun_t& run = *static_cast<hubrun_t*>(user);
  pythoninterp_t interp;
  pythoninterp_init(interp);
  pythoninterp_set_apinode(interp, run.hub);
  tl::string_scope path, result;
  tl::string_set(path, g_hub_script.c_str());
  tl::stringarray_scope argv, params;
  tl::stringarray_append(params, "count");
  tl::stringarray_append(params, std::to_string(ROUND_TRIPS).c_str());
  run.ok = pythoninterp_run(interp, path, argv, params, result);
  pythoninterp_term(interp);
  run.done.store(true);
}

// Each iteration starts a new thread with its own interpreter, so their start and end are part of
// the measured time, spread over the 2000 trips. The pump waits at most 1 ms at a time because
// setting done sends no message that would wake it.
void ScriptHubRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    hubrun_t run;
    run.hub = tl::msgnode_id(appcontext_api(g_ctx)->node);
    tl::thread_t thread;
    tl::thread_init(thread);
    if (!tl::thread_run(thread, tl::string_make("bench script"), hub_script_body, &run)) {
      state.SkipWithError("no script thread");
      break;
    }
    while (!run.done.load()) tl::msgchannel_pump(1, tl::TIMEUNIT_Milliseconds);
    // The join is needed even after done is set: the thread may still be returning, and run and
    // thread are locals of this iteration.
    tl::thread_wait(thread, 0, tl::TIMEUNIT_Infinite);
    tl::thread_term(thread);
    if (!run.ok) {
      state.SkipWithError("the script failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * ROUND_TRIPS);
}
BENCHMARK(ScriptHubRoundTrip)->Unit(benchmark::kMillisecond);

// What the logic tick does for the External API, until the client has its
// reply; ROUND_TRIPS of them per iteration, like the script.
void ExternalApiRoundTrip(benchmark::State& state) {
  // Measured once here to keep strlen out of the timed loop.
  const size_t length = std::strlen(k_setconfig);
  for (auto _ : state)
    for (int i = 0; i < ROUND_TRIPS; ++i)
      benchmark::DoNotOptimize(apibench::round_trip(g_ctx, g_client, k_setconfig, length));
  state.SetItemsProcessed(state.iterations() * ROUND_TRIPS);
}
BENCHMARK(ExternalApiRoundTrip)->Unit(benchmark::kMillisecond);

struct client_t {
  uint32_t replies = 0;
};

// Counts replies only, through the pointer handed over at attach; other message types leave the
// count as it is.
void client_handle(tl::msgnode_t&, const tl::msg_t* msg, void* user) {
  if (tl::msg_type(msg) == tl::MSGTYPE_Reply) static_cast<client_t*>(user)->replies += 1;
}

// Keeps one request in flight at a time, as the script does: each is sent only after the reply to
// the one before has been counted. The request text is made once, but the message is built anew
// for each trip.
void BusRoundTrip(benchmark::State& state) {
  tl::msgnode_t node;
  tl::msgnode_init(node);
  client_t client;
  tl::msgnode_attach(node, client_handle, &client);
  tl::msgbuilder_t b;
  tl::msgbuilder_init(b);
  const tl::string_t text = tl::string_make(
      "{\"msg_type\": \"Request\", \"msg_id\": \"SetConfig\", \"ConfigKey\": \"k\", \"ConfigValue\": \"v\"}");
  for (auto _ : state) {
    for (int i = 0; i < ROUND_TRIPS; ++i) {
      tl::msgbuilder_lock(b);
      tl::msg_t* msg = nullptr;
      const bool ok = tl::msgbuilder_begin(b, PYTHONMSG_APICommand, tl::MSGDATATYPE_Object) &&
                      tl::msgbuilder_add(b, PYTHONFIELD_JSONContent, text) && tl::msgbuilder_end(b, &msg) &&
                      tl::msgnode_sendrequest(node, tl::msgnode_id(g_hub), 0, msg);
      tl::msgbuilder_unlock(b);
      if (!ok) {
        state.SkipWithError("send failed");
        break;
      }
      // With 5 replies counted so far, want is 6, and the loop pumps until the handler has raised
      // the count to that. The 20 ms limit only bounds a single wait.
      const uint32_t want = client.replies + 1;
      while (client.replies < want) tl::msgchannel_pump(20, tl::TIMEUNIT_Milliseconds);
    }
  }
  state.SetItemsProcessed(state.iterations() * ROUND_TRIPS);
  tl::msgbuilder_term(b);
  tl::msgnode_detach(node);
  tl::msgnode_term(node);
}
BENCHMARK(BusRoundTrip)->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("script round trip", "ScriptRoundTrip", "BusRoundTrip");
TL_BENCH_RATIO("script round trip against the External API", "ScriptHubRoundTrip", "ExternalApiRoundTrip");

// ---- [SECTION] Live-view frames -----------------------------------------------------------------

struct frame_t {
  tl::pixelbuffer_t pixels;
  tl::image_t image;
};

// A frame of the size, grey noise-free background, a QR code of 400 pixels.
void make_frame(frame_t& f, uint32_t w, uint32_t h) {
  // Both members are initialised before anything can fail, so free_frame can be called even after
  // an early return below.
  tl::pixelbuffer_init(f.pixels);
  tl::image_init(f.image);
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setMargin(4);
  writer.setEncoding(ZXing::CharacterSet::UTF8);
  const ZXing::BitMatrix m = writer.encode(L"SHOOT-2026-0042", 400, 400);
  if (!tl::pixelbuffer_alloc(f.pixels, w, h, tl::PIXELFORMAT_RGB_888, tl::ORIENTATION_None)) return;
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  if (!tl::pixelbuffer_lock(f.pixels, nullptr, stride, p)) return;
  for (uint32_t y = 0; y < h; ++y) {
    // Rows are reached through the stride in bytes, which may be larger than three times the
    // width.
    uint8_t* row = p + y * stride;
    for (uint32_t x = 0; x < w; ++x) {
      // Shifts the pixel position so that the code sits in the middle. At width 1920, x = 760
      // gives 760 - 960 + 200 = 0 and x = 1159 gives 399. The casts to int matter: x = 0 gives
      // -760, which would wrap to a huge number in unsigned arithmetic.
      const int qx = int(x) - int(w / 2) + 200, qy = int(y) - int(h / 2) + 200;
      // The bounds are tested before m.get, so pixels outside the code never index the matrix and
      // fall to the light value.
      const bool dark = qx >= 0 && qy >= 0 && qx < m.width() && qy < m.height() && m.get(qx, qy);
      row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = dark ? 20 : 220;
    }
  }
  tl::pixelbuffer_unlock(f.pixels);
  tl::image_set(f.image, tl::IMAGEFORMAT_JPEG, f.pixels);
}

// Releases the image before the pixel buffer it was set from.
void free_frame(frame_t& f) {
  tl::image_term(f.image);
  tl::pixelbuffer_term(f.pixels);
}

// Width and height by benchmark argument: 0 picks 1080p, 1 picks 4K.
const uint32_t k_sizes[2][2] = {{1920, 1080}, {3840, 2160}};

// The frame is drawn before the timed loop, and one barcode object serves all iterations, so only
// the scan itself is measured.
void LiveviewScan(benchmark::State& state) {
  frame_t f;
  make_frame(f, k_sizes[state.range(0)][0], k_sizes[state.range(0)][1]);
  barcode_t obj;
  barcode_init(obj);
  for (auto _ : state) {
    if (!barcode_scan(obj, f.image, nullptr)) state.SkipWithError("no barcode found");
  }
  barcode_term(obj);
  free_frame(f);
}
BENCHMARK(LiveviewScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The scanner and the result string are likewise reused between iterations.
void ScannerScan(benchmark::State& state) {
  frame_t f;
  make_frame(f, k_sizes[state.range(0)][0], k_sizes[state.range(0)][1]);
  tl::barcodescanner_t scanner;
  tl::barcodescanner_init(scanner);
  tl::string_scope text;
  for (auto _ : state) {
    if (!tl::barcodescanner_scan(scanner, f.image, text)) state.SkipWithError("no barcode found");
  }
  tl::barcodescanner_term(scanner);
  free_frame(f);
}
BENCHMARK(ScannerScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The suffix after the slash is the benchmark argument, so each ratio compares both scans at one
// frame size.
TL_BENCH_RATIO("live-view scan 1080p", "LiveviewScan/0", "ScannerScan/0");
TL_BENCH_RATIO("live-view scan 4K", "LiveviewScan/1", "ScannerScan/1");

}  // namespace
