// Barcode scan jobs: live-view frames scanned on the calling thread, photos
// scanned through a worker on its own thread that answers in its own order.
//
// [SECTION] Harness
// [SECTION] Live-view frames
// [SECTION] Photos
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "appcontext.h"
#include "appenums.h"
#include "barcode.h"
#include "imagetest.h"
#include "logic.h"
#include "msgtest.h"
#include "options.h"
#include "tl/core/thread.h"
#include "tl/grid/gridphoto.h"
#include "tltest.h"

namespace {

using tltest::str;

// ---- [SECTION] Harness --------------------------------------------------------------------------

// What the GRID actions were asked, in order.
struct gridlog_t {
  // One list for all four recorders, so comparing it checks the order between different actions as
  // well: ResetBoth expects sequence, then batch, then barcode.
  std::vector<std::string> calls;
};
// The recorders are plain functions with no user pointer and find the running test's log through
// this. They use it unchecked, so they may run only between SetUp and TearDown.
gridlog_t* g_log = nullptr;

// Tests the camera pointer for null but does not read through it, which lets a test pass any
// non-null address.
void rec_add_barcode(tl::grid_t&, tl::gridcamera_t* camera, const tl::string_t& text) {
  g_log->calls.push_back("barcode " + str(text) + (camera ? " camera" : ""));
}
// Writes a line such as "scanned a.jpg found code:a.jpg seq batch"; the last two words appear only
// when their flags are set.
void rec_set_scanned(tl::grid_t&, tl::gridphoto_t* photo, bool found, const tl::string_t& text, bool seq, bool batch) {
  g_log->calls.push_back("scanned " + str(photo->photo.name) + (found ? " found " : " none ") + str(text) +
                         (seq ? " seq" : "") + (batch ? " batch" : ""));
}
void rec_sequence(tl::grid_t&, uint32_t n) { g_log->calls.push_back("sequence " + std::to_string(n)); }
void rec_batch(tl::grid_t&, uint32_t n) { g_log->calls.push_back("batch " + std::to_string(n)); }

// A barcode worker on its own thread: it holds the requests until `expected`
// have come, then answers them in the order `order` gives (indexes into
// arrival order). A file name holding "none" is nacked; any other gets the
// text "code:" and its name.
struct fakeworker_t {
  tl::msgnode_t node;
  tl::thread_t thread;
  // Set this and order before start(), because the worker thread reads both without a lock.
  size_t expected = 0;
  std::vector<size_t> order;
  // Copies, because a request is answered from a later call of handle than the one that received
  // it. Runs parallel to files: held[i] asked for files[i].
  std::vector<tltest::message_t> held;
  std::vector<std::string> files;

  static void handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user) {
    fakeworker_t& w = *static_cast<fakeworker_t*>(user);
    // Other kinds of message must not count towards expected.
    if (tl::msg_type(msg) != tl::MSGTYPE_Request) return;
    tltest::text path;
    tl::msgdata_get(tl::msg_data(msg), nullptr, BARCODEFIELD_BarcodeFilename, path.value);
    w.held.push_back(tltest::copy_of(msg));
    w.files.push_back(str(path));
    // With expected at 10, the first nine requests are only stored and the tenth releases all the
    // answers. A number that is not reached, such as 99, makes a worker that stays silent.
    if (w.held.size() < w.expected) return;
    for (size_t i : w.order) {
      const std::string& f = w.files[i];
      tl::msg_t* request = w.held[i].get();
      if (f.find("none") != std::string::npos) {
        tl::msgnode_sendnack(node, request, nullptr);
        continue;
      }
      tltest::object_message reply(BARCODEMSG_ScanBarcode);
      // Keeps what follows the last slash: "/nowhere/p3.jpg" is answered with "code:p3.jpg".
      // Without a slash, npos + 1 wraps to 0 and the whole name is used.
      tl::msgbuilder_add(reply.value, BARCODEFIELD_BarcodeInfo,
                         tltest::text("code:" + f.substr(f.rfind('/') + 1)).value);
      reply.root();
      tl::msgnode_sendack(node, request, reply.msg);
    }
    // Both lists are emptied together, so that they stay parallel and the next batch counts from
    // zero.
    w.held.clear();
    w.files.clear();
  }
  // Runs on the worker's thread. The handler is attached and detached here, and the messages are
  // pumped here, so held and files are touched by this thread alone.
  static void body(void* user) {
    fakeworker_t& w = *static_cast<fakeworker_t*>(user);
    tl::msgnode_attach(w.node, handle, &w);
    while (!tl::msgchannel_eom()) tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
    tl::msgnode_detach(w.node);
  }
  // The node is initialised before the thread runs, since body attaches to it at once. Tests take
  // the node's id for worker_id after this returns.
  void start() {
    tl::msgnode_init(node);
    tl::thread_init(thread);
    ASSERT_TRUE(tl::thread_run(thread, tl::string_make("test barcode"), body, this));
    tl::msgnode_wait(node, 0, tl::TIMEUNIT_Infinite);
  }
  // The thread is stopped before the node is terminated, because body still detaches from the node
  // on its way out.
  void stop() {
    tltest::stop_workers({{&thread, tl::msgnode_id(node)}});
    tl::msgnode_term(node);
  }
};

using photo_scope = tl::scoped<tl::gridphoto_t, tl::gridphoto_init, tl::gridphoto_term>;

// The options belong to the application context, whose record is shared by every handle, so
// changes would carry over into other tests. SetUp and TearDown therefore both put the three
// options used here back to their plain state.
class Barcode : public testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    // Puts the recorders in place of the real GRID actions, so no grid is changed by a scan and
    // each action ends up in log_.
    barcode_set_grid({rec_add_barcode, rec_set_scanned, rec_sequence, rec_batch});
    options_ = appcontext_options(ctx_);
    tl::string_set(options_->barcode, "");
    options_->resetSequenceNumOnEdit = false;
    options_->resetBatchNumOnEdit = false;
    barcode_init(obj_);
    barcode_open(obj_);
  }
  void TearDown() override {
    barcode_close(obj_);
    barcode_term(obj_);
    tl::string_set(options_->barcode, "");
    options_->resetSequenceNumOnEdit = false;
    options_->resetBatchNumOnEdit = false;
    g_log = nullptr;
  }
  // A photo of this computer named `name` whose file is in the test's folder.
  tl::gridphoto_t& photo(photo_scope& p, const std::string& name, bool saved = true) {
    tl::string_set(p.value.photo.name, name.c_str());
    // Nothing needs to exist at this path: the fake worker only looks at the name. The test with
    // the real worker replaces it.
    tl::filename_set(p.value.photo.file, ("/nowhere/" + name).c_str());
    p.value.is_saved = saved;
    return p.value;
  }
  appcontext_scope ctx_;
  options_t* options_ = nullptr;
  barcode_t obj_;
  gridlog_t log_;
};

// ---- [SECTION] Live-view frames -----------------------------------------------------------------

// An RGB frame of the size with a QR code of the text in its top-left part.
void qr_frame(imagetest::pixels& px, tl::image_t& image, const std::string& text, uint32_t w, uint32_t h) {
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setMargin(4);
  writer.setEncoding(ZXing::CharacterSet::UTF8);
  // Each byte is widened on its own, which is right for ASCII text only.
  const ZXing::BitMatrix m = writer.encode(std::wstring(text.begin(), text.end()), 300, 300);
  // Starts all white; dark modules are then drawn 40 pixels in from the left and top. A 300 pixel
  // code reaches up to pixel 339, so w and h must be at least 340, and the loop does not check
  // this. The first pixel of the code in a 400 wide frame is at byte (40 * 400 + 40) * 3 = 48120.
  imagebytes::bytes_t rgb(size_t(w) * h * 3, 255);
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x)
      if (m.get(x, y))
        for (int c = 0; c < 3; ++c) rgb[(size_t(y + 40) * w + size_t(x + 40)) * 3 + size_t(c)] = 0;
  imagetest::fill_pixels(px.value, w, h, tl::PIXELFORMAT_RGB_888, rgb);
  tl::image_set(image, tl::IMAGEFORMAT_JPEG, px.value);
}

using image_scope = tl::scoped<tl::image_t, tl::image_init, tl::image_term>;

struct liveview_case_t {
  const char* name;
  const char* held;  // the option before
  const char* code;  // null: a blank frame
  bool reset_seq, reset_batch;
  bool found;
  // Separate from found, because reading the text that is already held is a success that leaves
  // the options' version unchanged.
  bool committed;
  std::vector<std::string> calls;
};

// Uses WithParamInterface rather than TestWithParam, since Barcode already derives from
// testing::Test and a second copy of that base would be ambiguous.
class BarcodeLiveview : public Barcode, public testing::WithParamInterface<liveview_case_t> {};

TEST_P(BarcodeLiveview, Rule) {
  const liveview_case_t& c = GetParam();
  tl::string_set(options_->barcode, c.held);
  options_->resetSequenceNumOnEdit = c.reset_seq;
  options_->resetBatchNumOnEdit = c.reset_batch;
  imagetest::pixels px;
  image_scope frame;
  if (c.code) {
    qr_frame(px, frame.value, c.code, 400, 400);
  } else {
    imagebytes::bytes_t white(400 * 400 * 3, 255);
    imagetest::fill_pixels(px.value, 400, 400, tl::PIXELFORMAT_RGB_888, white);
    tl::image_set(frame.value, tl::IMAGEFORMAT_JPEG, px.value);
  }
  // Taken after the case has set its options, so that only a change made by the scan counts as a
  // commit.
  const tl::version_t before = options_->version;
  tltest::log_capture log;
  // The address of px serves merely as a non-null camera for the recorder to notice.
  EXPECT_EQ(barcode_scan(obj_, frame.value, reinterpret_cast<tl::gridcamera_t*>(&px)), c.found);
  EXPECT_EQ(!tl::version_eq(before, options_->version), c.committed);
  EXPECT_EQ(log_.calls, c.calls);
  // A blank frame must leave the held text in place, as "KEEP" shows.
  EXPECT_EQ(str(options_->barcode), c.code ? c.code : c.held);
  if (!c.found) {
    EXPECT_TRUE(log.contains("no barcode found"));
  }
}

// Blank has both resets switched on to show that a frame without a code touches no numbering.
const liveview_case_t k_liveview_cases[] = {
    {"NewText", "", "SHOOT-7", false, false, true, true, {"barcode SHOOT-7 camera"}},
    // The text already held commits nothing, yet a new record is made.
    {"AlreadyHeld", "SHOOT-7", "SHOOT-7", false, false, true, false, {"barcode SHOOT-7 camera"}},
    // The next photo is number 1.
    {"ResetBoth", "", "B-1", true, true, true, true, {"sequence 1", "batch 1", "barcode B-1 camera"}},
    {"Blank", "KEEP", nullptr, true, true, false, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, BarcodeLiveview, testing::ValuesIn(k_liveview_cases),
                         [](const testing::TestParamInfo<liveview_case_t>& i) { return std::string(i.param.name); });

// ---- [SECTION] Photos ---------------------------------------------------------------------------

TEST_F(Barcode, TenPhotosAnsweredOutOfOrderEachGetItsOwn) {
  fakeworker_t worker;
  worker.expected = 10;
  // A permutation of the arrival indexes. Photo 5, the nacked one, comes right after photo 0, so
  // it is recorded with "code:p0.jpg"; photo 4 comes last, so its text is what the options hold at
  // the end.
  worker.order = {7, 2, 9, 0, 5, 3, 8, 1, 6, 4};
  worker.start();
  obj_.worker_id = tl::msgnode_id(worker.node);
  // Sized once and not resized afterwards, so the photos keep their addresses while scans for them
  // are pending.
  std::vector<photo_scope> photos(10);
  for (size_t i = 0; i < photos.size(); ++i)
    barcode_scan(obj_, &photo(photos[i], "p" + std::to_string(i) + (i == 5 ? "none" : "") + ".jpg"));
  // The worker may have answered by now, but the count is expected to stay at 10 until this thread
  // pumps its messages.
  EXPECT_EQ(barcode_num_pending(obj_), 10u);
  ASSERT_TRUE(tltest::pump_until([&] { return barcode_num_pending(obj_) == 0; }));
  worker.stop();
  // Each result reached its own photo, in answer order; the nacked one is
  // recorded as not found under the text then current.
  std::vector<std::string> expect;
  // Follows the text the options should hold after each answer; a nack leaves it alone.
  std::string current;
  for (size_t i : worker.order) {
    if (i == 5) {
      expect.push_back("scanned p5none.jpg none " + current);
      continue;
    }
    current = "code:p" + std::to_string(i) + ".jpg";
    expect.push_back("scanned p" + std::to_string(i) + ".jpg found " + current);
  }
  EXPECT_EQ(log_.calls, expect);
  EXPECT_EQ(str(options_->barcode), "code:p4.jpg");
}

TEST_F(Barcode, PhotoScanMakesTheScannedPhotoOneAndTheNextTwo) {
  // Both records below end in "seq batch", the nacked photo's too, because those words follow the
  // options. The numbering calls come once, from the photo that was found, and give 2 where a
  // live-view frame gives 1.
  options_->resetSequenceNumOnEdit = true;
  options_->resetBatchNumOnEdit = true;
  fakeworker_t worker;
  worker.expected = 2;
  worker.order = {0, 1};
  worker.start();
  obj_.worker_id = tl::msgnode_id(worker.node);
  photo_scope a, b;
  barcode_scan(obj_, &photo(a, "a.jpg"));
  barcode_scan(obj_, &photo(b, "bnone.jpg"));
  ASSERT_TRUE(tltest::pump_until([&] { return barcode_num_pending(obj_) == 0; }));
  worker.stop();
  // A photo that held no barcode changes no numbering.
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"sequence 2", "batch 2", "scanned a.jpg found code:a.jpg seq batch",
                                                  "scanned bnone.jpg none code:a.jpg seq batch"}));
}

// The code and the photo's name are outside texts: escaped, on their line.
TEST_F(Barcode, CodeAndPhotoNameAreLoggedEscaped) {
  fakeworker_t worker;
  worker.expected = 1;
  worker.order = {0};
  worker.start();
  obj_.worker_id = tl::msgnode_id(worker.node);
  // The newline is followed by text shaped like a log line's header, so written raw it would pass
  // for an entry of its own; \x1b begins a terminal control sequence.
  const std::string name = "p\n[00:00:00.000      App     Info:  0] forged\x1b[2J.jpg";
  // The doubled backslashes stand for the visible characters expected in the log: \n as two of
  // them and \x1b as four.
  const std::string shown = "p\\n[00:00:00.000      App     Info:  0] forged\\x1b[2J.jpg";
  tltest::log_capture log;
  photo_scope p;
  barcode_scan(obj_, &photo(p, name));
  ASSERT_TRUE(tltest::pump_until([&] { return barcode_num_pending(obj_) == 0; }));
  worker.stop();
  EXPECT_TRUE(log.contains("scanned barcode from photo: \"code:" + shown + "\" - " + shown));
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find_first_of("\n\x1b"), std::string::npos) << line;
}

TEST_F(Barcode, PhotoNotOnThisComputerIsLeftAlone) {
  photo_scope remote, unsaved;
  tl::gridphoto_t& r = photo(remote, "remote.jpg", false);
  tl::string_set(r.photo.barcode, "KEEP");
  tl::gridphoto_t& u = photo(unsaved, "nofile.jpg");
  // Marked as saved but with no file name, which must stop the scan just as is_saved being false
  // does.
  tl::filename_clear(u.photo.file);
  obj_.worker_id = 12345;  // never reached
  tltest::log_capture log;
  barcode_scan(obj_, &r);
  barcode_scan(obj_, &u);
  // A null photo is accepted and ignored.
  barcode_scan(obj_, nullptr);
  EXPECT_EQ(barcode_num_pending(obj_), 0u);
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_EQ(str(r.photo.barcode), "KEEP");
  EXPECT_TRUE(log.contains("not scanning a photo whose file is not on this computer: remote.jpg"));
}

TEST_F(Barcode, UnsendableRequestLeavesThePhoto) {
  obj_.worker_id = 0x7ffffff0;  // no node, no socket
  photo_scope a;
  tltest::log_capture log;
  barcode_scan(obj_, &photo(a, "a.jpg"));
  // A request that could not be sent must not stay pending, since no answer would ever bring the
  // count down.
  EXPECT_EQ(barcode_num_pending(obj_), 0u);
  EXPECT_TRUE(log_.calls.empty());
  EXPECT_TRUE(log.contains("failed to send barcode request"));
}

TEST_F(Barcode, CloseDiscardsPendingScansWithoutTouchingPhotos) {
  fakeworker_t worker;
  worker.expected = 99;  // never answers
  worker.start();
  obj_.worker_id = tl::msgnode_id(worker.node);
  photo_scope a, b;
  barcode_scan(obj_, &photo(a, "a.jpg"));
  barcode_scan(obj_, &photo(b, "b.jpg"));
  tltest::log_capture log;
  // Closes while the worker still holds both requests, so the scans are dropped without an answer.
  barcode_close(obj_);
  EXPECT_TRUE(log.contains("discarding 2 barcode scan requests"));
  EXPECT_EQ(barcode_num_pending(obj_), 0u);
  // Opened again so that the close in TearDown has an open to match.
  barcode_open(obj_);
  worker.stop();
  EXPECT_TRUE(log_.calls.empty());
}

// The real barcode thread of the application logic on a real photo file.
TEST_F(Barcode, RealWorkerReadsTheFile) {
  const std::string dir = tltest::make_temp_dir("barcode_real");
  imagetest::pixels px;
  image_scope frame;
  qr_frame(px, frame.value, "REAL-1", 400, 400);
  tltest::write_file(dir + "/real.jpg", std::string([&] {
                       const imagebytes::bytes_t b = imagetest::encode_jpeg(px.value);
                       return std::string(b.begin(), b.end());
                     }()));
  photo_scope a;
  photo(a, "real.jpg");
  // Replaces the made-up path set by photo(), because this worker opens the file.
  tl::filename_set(a.value.photo.file, (dir + "/real.jpg").c_str());
  // An instance of the test's own, so its workers can be stopped here without touching the
  // context's logic.
  logic_t logic;
  logic_init(logic);
  tl::msgnode_t* worker = logic_barcodenode(logic);
  ASSERT_NE(worker, nullptr);
  obj_.worker_id = tl::msgnode_id(*worker);
  barcode_scan(obj_, &a.value);
  // EXPECT rather than ASSERT: after a timeout the test must still go on to stop the workers and
  // terminate the logic.
  EXPECT_TRUE(tltest::pump_until([&] { return barcode_num_pending(obj_) == 0; }));
  logic_stop_workers(logic);
  logic_term(logic);
  // The text comes without "code:", which only the fake worker adds.
  EXPECT_EQ(log_.calls, (std::vector<std::string>{"scanned real.jpg found REAL-1"}));
}

}  // namespace
