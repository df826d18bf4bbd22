// The worker threads on real threads and the real message bus: the image
// thread (cache clearing and DecodeImage), the barcode thread on images
// with a zxing-cpp-drawn code, and the camera thread's body.
//
// [SECTION] Harness
// [SECTION] Image thread
// [SECTION] Barcode thread
// [SECTION] Camera thread
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "appenums.h"
#include "imagetest.h"
#include "logic.h"
#include "msgtest.h"
#include "thread/workers.h"
#include "tl/core/context.h"
#include "tl/image/imageresource.h"
#include "tltest.h"

namespace {

using tltest::str;

// ---- [SECTION] Harness --------------------------------------------------------------------------

struct reply_t {
  // Matches the id of the request it answers, so a test can tell a reply to DecodeImage from one
  // to ScanBarcode.
  uint16_t id;
  // True when the worker refused the request; the refusals tested here carry no data fields.
  bool nack;
  std::map<uint16_t, uint64_t> ids;  // U64 fields
  // Str fields by field id, held as own strings so that they outlive the message they came in.
  std::map<uint16_t, std::string> texts;
};

// The test thread's own node, collecting the replies it gets.
struct requester_t {
  tl::msgnode_t node;
  std::vector<reply_t> replies;

  // The node keeps this as the callback's user pointer, so a requester must stay at its address:
  // do not copy or move it once built.
  requester_t() {
    tl::msgnode_init(node);
    tl::msgnode_attach(node, on_message, this);
  }
  ~requester_t() {
    tl::msgnode_detach(node);
    tl::msgnode_term(node);
  }
  // Turns one message into a reply_t. Anything but a reply is dropped, and fields of types other
  // than U64 and Str are skipped.
  static void on_message(tl::msgnode_t&, const tl::msg_t* msg, void* user) {
    if (tl::msg_type(msg) != tl::MSGTYPE_Reply) return;
    reply_t r{tl::msg_id(msg), tl::msg_nack(msg), {}, {}};
    const tl::msgdata_t* root = tl::msg_data(msg);
    // An ack may come without data. The root is then null, the loop does not run, and a reply with
    // empty maps is still recorded, which is what ask() waits for.
    for (const tl::msgdata_t* f = root ? tl::msgdata_next(root, nullptr) : nullptr; f; f = tl::msgdata_next(root, f)) {
      if (tl::msgdata_type(f) == tl::MSGDATATYPE_U64) {
        unsigned long long v = 0;
        tl::msgdata_value(f, v);
        r.ids[tl::msgdata_field(f)] = v;
      } else if (tl::msgdata_type(f) == tl::MSGDATATYPE_Str) {
        tltest::text t;
        tl::msgdata_value(f, t.value);
        r.texts[tl::msgdata_field(f)] = str(t);
      }
    }
    // Added only once its fields are read. Growing the vector may move its elements, so a pointer
    // from an earlier ask() can dangle after this.
    static_cast<requester_t*>(user)->replies.push_back(r);
  }
  // Sends the request and pumps until its answer came.
  const reply_t* ask(uint32_t dst, tltest::object_message& m) {
    // Any new reply ends the wait, whichever request it answers. A requester must therefore have
    // no other request open when it asks.
    const size_t before = replies.size();
    m.root();
    if (!tl::msgnode_sendrequest(node, dst, 0, m.msg)) return nullptr;
    if (!tltest::pump_until([&] { return replies.size() > before; })) return nullptr;
    // Points into replies and is good until the next reply arrives; callers finish with it before
    // they ask again. Null means that the send failed or no answer came in time.
    return &replies.back();
  }
};

// A worker body on its thread, with the node its owner ends it through.
struct worker_t {
  tl::msgnode_t node;
  // The thread reads this through a bare pointer, so it has to live until the thread has ended;
  // the destructor sees to that by stopping first.
  workerargs_t args;
  tl::thread_t thread;

  worker_t(void (*body)(void*), const char* name) {
    tl::msgnode_init(node);
    args.node = &node;
    tl::thread_init(thread);
    // The constructor returns only after waiting on the node, so a test can send to id() straight
    // away. The wait has no time limit and is skipped when the thread did not start, as nothing
    // would end it.
    if (tl::thread_run(thread, tl::string_make(name), body, &args)) tl::msgnode_wait(node, 0, tl::TIMEUNIT_Infinite);
  }
  ~worker_t() {
    stop();
    tl::msgnode_term(node);
  }
  // Called by tests that look at what is left after the thread's end, and again by the destructor;
  // without a thread impl it returns at once.
  void stop() {
    if (!thread.impl) return;
    // The end-of-messages has to go first: the wait below has no time limit, and the body serves
    // until it is told to end.
    tl::msgchannel_sendeom(tl::msgnode_id(node));
    tl::thread_wait(thread, 0, tl::TIMEUNIT_Infinite);
  }
  uint32_t id() const { return tl::msgnode_id(node); }
};

std::string cache_dir() { return str(tl::dirname_str(tl::get_datadir())) + "/cache"; }

// Uses error codes while walking, so a missing folder counts as 0 and an error on the way ends the
// count early. Tests call it while a worker may still be deleting.
size_t count_files(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) ++n;
  return n;
}

// Files a previous run left in the cache.
void make_stale_cache(size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Spreads the files over the folders 0 to 8: i = 12 becomes 3/old12_1.jpeg. With count = 3
    // only folders 0, 1 and 2 exist.
    const std::string level = cache_dir() + "/" + std::to_string(i % 9);
    std::filesystem::create_directories(level);
    tltest::write_file(level + "/old" + std::to_string(i) + "_1.jpeg", "x");
  }
}

class Workers : public testing::Test {
 protected:
  void SetUp() override { appvocabularies_register(); }
  // Workers are locals of the test bodies, so their threads have ended by now. Removing the cache
  // lets the next test count its files from zero.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(cache_dir(), ec);
  }
  // Writes the bytes as a file in a temporary folder made on the first call and shared by the
  // test's later photos.
  std::string photo(const std::string& name, const imagebytes::bytes_t& jpeg) {
    if (dir.empty()) dir = tltest::make_temp_dir("workers");
    const std::string path = dir + "/" + name;
    tltest::write_file(path, std::string(jpeg.begin(), jpeg.end()));
    return path;
  }
  // Empty until photo() has run, so paths to missing files are built from it only after that.
  std::string dir;
};

// ---- [SECTION] Image thread ---------------------------------------------------------------------

// Fills a DecodeImage request begun by object_message(IMAGEMSG_DecodeImage).
void decode_request(tltest::object_message& m, const std::string& path, bool with_max, std::vector<uint16_t> flags) {
  tl::msgbuilder_add(m.value, IMAGEFIELD_ImageFilename, tltest::text(path).value);
  // The key comes from the path's length alone: a path of 30 characters gives photo-30. Photos in
  // one test need names of different length, or they would share a key in the cache.
  tl::msgbuilder_add(m.value, IMAGEFIELD_ImageUUID, tltest::text("photo-" + std::to_string(path.size())).value);
  for (uint16_t f : flags) tl::msgbuilder_add(m.value, f, true);
  // Left out, the request is refused, yet still answered in its turn. Tests use that as a cheap
  // barrier.
  if (with_max) tl::msgbuilder_add(m.value, IMAGEFIELD_MaxTextureSize, 8192u);
}

// Redeems the pin tokens of a DecodeImage ack and checks that each leads to a resource. Every
// field but HistogramID is taken for a texture, so it suits no other kind of reply.
void take_textures(const reply_t& r) {
  for (const auto& [field, token] : r.ids) {
    if (field == IMAGEFIELD_HistogramID) {
      tl::histogramresource_scope h;
      EXPECT_TRUE(tl::histogramresource_unpin(h, token));
      EXPECT_TRUE(tl::histogram_is_valid(tl::histogramresource_obj(h)));
    } else {
      imagetest::imageresource_scope h;
      EXPECT_TRUE(tl::imageresource_unpin(h, token));
    }
  }
}

TEST_F(Workers, DecodeImageAcksWhatWasAskedFor) {
  const std::string path = photo("a.jpeg", imagetest::make_jpeg(640, 480, 3));
  worker_t image(imagenode_thread, "tl image");
  requester_t req;

  tltest::object_message levels(IMAGEMSG_DecodeImage);
  decode_request(levels, path, true, {IMAGEFIELD_LoadTexture1, IMAGEFIELD_LoadTexture3});
  const reply_t* r = req.ask(image.id(), levels);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->nack);
  EXPECT_EQ(r->id, IMAGEMSG_DecodeImage);
  // Together with the two lookups below, this shows that no id came for level 2 or the histogram,
  // which were not requested.
  ASSERT_EQ(r->ids.size(), 2u);
  EXPECT_NE(r->ids.count(IMAGEFIELD_TextureID1), 0u);
  EXPECT_NE(r->ids.count(IMAGEFIELD_TextureID3), 0u);
  take_textures(*r);

  tltest::object_message histogram(IMAGEMSG_DecodeImage);
  decode_request(histogram, path, true, {IMAGEFIELD_GenerateHistogram});
  r = req.ask(image.id(), histogram);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->nack);
  ASSERT_EQ(r->ids.size(), 1u);
  EXPECT_NE(r->ids.count(IMAGEFIELD_HistogramID), 0u);
  take_textures(*r);

  // A file that does not decode is not a failed request: the ack carries nothing.
  tltest::object_message missing(IMAGEMSG_DecodeImage);
  decode_request(missing, dir + "/none.jpeg", true, {IMAGEFIELD_LoadTexture1});
  r = req.ask(image.id(), missing);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->nack);
  EXPECT_TRUE(r->ids.empty());
}

TEST_F(Workers, DecodeImageWithoutItsFieldsIsRefused) {
  const std::string path = photo("b.jpeg", imagetest::make_jpeg(64, 48, 1));
  worker_t image(imagenode_thread, "tl image");
  requester_t req;
  tltest::object_message no_max(IMAGEMSG_DecodeImage);
  decode_request(no_max, path, false, {IMAGEFIELD_LoadTexture1});
  const reply_t* r = req.ask(image.id(), no_max);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->nack);
  EXPECT_TRUE(r->ids.empty());

  // Has the file name and the size limit, so the missing UUID alone is left to explain the
  // refusal.
  tltest::object_message no_uuid(IMAGEMSG_DecodeImage);
  tl::msgbuilder_add(no_uuid.value, IMAGEFIELD_ImageFilename, tltest::text(path).value);
  tl::msgbuilder_add(no_uuid.value, IMAGEFIELD_MaxTextureSize, 512u);
  r = req.ask(image.id(), no_uuid);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->nack);

  // The image thread asserts on a message id it does not serve, but still answers with a nack, so
  // the requester is not left waiting.
  tltest::expect_asserts expected;
  tltest::object_message other(BARCODEMSG_ScanBarcode);
  r = req.ask(image.id(), other);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->nack);
  EXPECT_EQ(expected.count(), 1u);
}

TEST_F(Workers, PinsOfAnUndeliveredAckAreReleased) {
  // The test needs this decode to outlast the block below; otherwise the second requester would
  // still be there to receive its ack.
  const std::string big = photo("big.jpeg", imagetest::make_jpeg(3000, 2000, 7));
  const std::string small = photo("small.jpeg", imagetest::make_jpeg(320, 240, 6));
  worker_t image(imagenode_thread, "tl image");
  requester_t keeper;
  tltest::log_capture log;
  // The thread is busy with a large photo while the second requester goes.
  tltest::object_message slow(IMAGEMSG_DecodeImage);
  decode_request(slow, big, true, {IMAGEFIELD_LoadTexture1});
  slow.root();
  // Sent by hand, since ask() would wait for the answer and the thread would no longer be busy.
  ASSERT_TRUE(tl::msgnode_sendrequest(keeper.node, image.id(), 0, slow.msg));
  {
    // Detached at the end of this block while its request is still queued, so the ack with its
    // pins has nowhere to go.
    requester_t gone;
    tltest::object_message m(IMAGEMSG_DecodeImage);
    decode_request(m, small, true, {IMAGEFIELD_LoadTexture1, IMAGEFIELD_GenerateHistogram});
    m.root();
    ASSERT_TRUE(tl::msgnode_sendrequest(gone.node, image.id(), 0, m.msg));
  }
  ASSERT_TRUE(tltest::pump_until([&] { return !keeper.replies.empty(); }));
  take_textures(keeper.replies[0]);
  // Handled in order: once this is answered, so was the second.
  tltest::object_message barrier(IMAGEMSG_DecodeImage);
  decode_request(barrier, small, false, {});
  ASSERT_NE(keeper.ask(image.id(), barrier), nullptr);
  EXPECT_TRUE(log.contains("decoded image not delivered, pins released: " + small));
}

TEST_F(Workers, ImageThreadServesWhileItClearsTheCache) {
  // Enough files that the clearing is still under way when the reply comes. A thread that cleared
  // first and served afterwards would leave none to count.
  make_stale_cache(1000);
  const std::string path = photo("c.jpeg", imagetest::make_jpeg(320, 240, 2));
  tltest::log_capture log;
  worker_t image(imagenode_thread, "tl image");
  requester_t req;
  tltest::object_message m(IMAGEMSG_DecodeImage);
  decode_request(m, path, true, {IMAGEFIELD_GenerateHistogram});
  const reply_t* r = req.ask(image.id(), m);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->nack);
  EXPECT_EQ(r->ids.count(IMAGEFIELD_HistogramID), 1u);
  take_textures(*r);
  // Answered long before the removal could end.
  EXPECT_GT(count_files(cache_dir()), 500u);
  EXPECT_TRUE(log.contains("scheduling removal of 1000 cached images"));
}

TEST_F(Workers, ClearingSparesThisRunsPyramids) {
  make_stale_cache(20);
  const std::string path = photo("d.jpeg", imagetest::make_jpeg(320, 240, 4));
  // Captures before the worker starts, because the clearing begins with the thread.
  tltest::log_capture log;
  worker_t image(imagenode_thread, "tl image");
  requester_t req;
  tltest::object_message m(IMAGEMSG_DecodeImage);
  decode_request(m, path, true, {IMAGEFIELD_LoadTexture2});
  const reply_t* r = req.ask(image.id(), m);
  ASSERT_NE(r, nullptr);
  take_textures(*r);
  // The files are counted only after the clearing has ended; before that, stale ones could still
  // be there.
  ASSERT_TRUE(tltest::eventually([&] { return log.contains("image cache cleared in "); }));
  // Must be built just as decode_request() builds the UUID, since the cache files are named after
  // it.
  const std::string key = "photo-" + std::to_string(path.size());
  EXPECT_TRUE(std::filesystem::exists(cache_dir() + "/1/" + key + "_1.jpeg"));
  EXPECT_TRUE(std::filesystem::exists(cache_dir() + "/2/" + key + "_2.jpeg"));
  EXPECT_EQ(count_files(cache_dir()), 3u);  // levels 1 to 3 of a 320 x 240 photo, and nothing stale
}

TEST_F(Workers, EndOfMessagesStopsTheClearing) {
  make_stale_cache(300);
  tltest::log_capture log;
  {
    worker_t image(imagenode_thread, "tl image");
    ASSERT_TRUE(tltest::eventually([&] { return log.contains("scheduling removal of 300 cached images"); }));
    // Joins the thread, so no file is deleted after this and the count below is stable.
    image.stop();
  }
  // The closing line is logged for a clearing cut short too, so it does not prove that the cache
  // is empty.
  EXPECT_TRUE(log.contains("image cache cleared in "));
  // Allows for up to 50 of the 300 files being deleted between the scheduling and the stop.
  EXPECT_GE(count_files(cache_dir()), 250u);
}

TEST_F(Workers, ClearingDeletesEveryFileAndAnEmptyCache) {
  make_stale_cache(3);
  {
    tltest::log_capture log;
    worker_t image(imagenode_thread, "tl image");
    ASSERT_TRUE(tltest::eventually([&] { return log.contains("image cache cleared in "); }));
    EXPECT_EQ(count_files(cache_dir()), 0u);
    // Emptied subfolders stay.
    EXPECT_TRUE(std::filesystem::exists(cache_dir() + "/1"));
  }
  // A cache of empty folders alone goes whole at the next start.
  {
    worker_t image(imagenode_thread, "tl image");
    requester_t req;
    tltest::object_message barrier(IMAGEMSG_DecodeImage);
    // The name is never opened: without a size limit the request is refused. Its answer shows that
    // the thread's start, which removes the empty cache, is over.
    decode_request(barrier, "x", false, {});
    ASSERT_NE(req.ask(image.id(), barrier), nullptr);
    EXPECT_FALSE(std::filesystem::exists(cache_dir()));
  }
}

// ---- [SECTION] Barcode thread -------------------------------------------------------------------

imagebytes::bytes_t qr_jpeg(const std::wstring& code) {
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setMargin(4);
  // The code holds characters beyond ASCII, which have to come back unchanged as UTF-8.
  writer.setEncoding(ZXing::CharacterSet::UTF8);
  const ZXing::BitMatrix m = writer.encode(code, 300, 300);
  // Leaves a white border of 50 pixels around the 300 x 300 code: 50 + 300 + 50 = 400.
  const uint32_t w = 400, h = 400;
  imagebytes::bytes_t rgb(size_t(w) * h * 3, 255);
  // Paints the dark pixels black, shifted by 50 both ways. Pixel (0, 0) of the code goes to (50,
  // 50), at byte (50 * 400 + 50) * 3 = 60150.
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x)
      if (m.get(x, y))
        for (int c = 0; c < 3; ++c) rgb[(size_t(y + 50) * w + size_t(x + 50)) * 3 + size_t(c)] = 0;
  imagetest::pixels px(w, h, tl::PIXELFORMAT_RGB_888, rgb);
  return imagetest::encode_jpeg(px);
}

void scan_request(tltest::object_message& m, const std::string* path) {
  // A null path leaves the field out, which makes the request without a file.
  if (path) tl::msgbuilder_add(m.value, BARCODEFIELD_BarcodeFilename, tltest::text(*path).value);
}

TEST_F(Workers, ScanBarcode) {
  const std::string code = photo("code.jpeg", qr_jpeg(L"SHOOT-0042 Ünïcødé"));
  const std::string plain = photo("plain.jpeg", imagetest::make_jpeg(200, 150, 5));
  const std::string missing = dir + "/missing.jpeg";
  worker_t barcode(barcodenode_thread, "tl barcode");
  requester_t req;

  tltest::object_message found(BARCODEMSG_ScanBarcode);
  scan_request(found, &code);
  const reply_t* r = req.ask(barcode.id(), found);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->nack);
  EXPECT_EQ(r->id, BARCODEMSG_ScanBarcode);
  ASSERT_EQ(r->texts.count(BARCODEFIELD_BarcodeInfo), 1u);
  EXPECT_EQ(r->texts.at(BARCODEFIELD_BarcodeInfo), "SHOOT-0042 Ünïcødé");

  // No code in the image, no such file and no file field all end in a nack, unlike DecodeImage,
  // which acks a file it cannot decode. The cast gives the list one element type.
  for (const std::string* path : {&plain, &missing, static_cast<const std::string*>(nullptr)}) {
    SCOPED_TRACE(path ? *path : "no file field");
    tltest::object_message m(BARCODEMSG_ScanBarcode);
    scan_request(m, path);
    r = req.ask(barcode.id(), m);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->nack);
    EXPECT_TRUE(r->texts.empty());
  }
}

// ---- [SECTION] Camera thread --------------------------------------------------------------------

TEST_F(Workers, CameraThreadServesUntilItEnds) {
  worker_t camera(cameranode_thread, "tl camera");
  requester_t req;
  tltest::object_message m(2008);  // DetectCameras
  const reply_t* r = req.ask(camera.id(), m);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->id, 2008);
  EXPECT_FALSE(r->nack);
  camera.stop();
  // worker_t never detaches the node itself, so this shows that the thread's body did so on its
  // way out.
  EXPECT_FALSE(tl::msgchannel_is_attached(camera.id()));
}

TEST_F(Workers, LogicStartsEachWorkerOnce) {
  logic_t logic;
  logic_init(logic);
  tl::msgnode_t* image = logic_imagenode(logic);
  ASSERT_NE(image, nullptr);
  // The first call starts the thread and later ones hand back the same node.
  EXPECT_EQ(logic_imagenode(logic), image);
  tl::msgnode_t* barcode = logic_barcodenode(logic);
  ASSERT_NE(barcode, nullptr);
  // Both nodes can already be reached when the calls return, so callers may send at once.
  EXPECT_TRUE(tl::msgchannel_is_attached(tl::msgnode_id(*image)));
  EXPECT_TRUE(tl::msgchannel_is_attached(tl::msgnode_id(*barcode)));
  // Comes before logic_term() so that the thread's state can still be read from the logic.
  logic_stop_workers(logic);
  EXPECT_FALSE(tl::thread_is_running(logic.image_thread));
  logic_term(logic);
}

}  // namespace
