// Saving a downloaded photo: mtpobject_save of a 24 MP camera JPEG (6000 ×
// 4000, EXIF block, a QR code in one corner) against the library calls it is
// made of, in the same run.
//
// Without a scan (image caching on, so the thumbnails are made): the EXIF and
// size query, the exclusive write with its syncs, the pyramid from the saved
// file and the hash. With a scan: the query, one decode shared by the barcode
// scan and the pyramid, the write and the hash. The baselines make the same
// calls straight (query, decode, scan, a plain open/write/fsync/close,
// cachedimage_save of the decoded image, the fingerprint), so each ratio is
// what the save pipeline adds: the capture context, the unique name and the
// folder sync, the file-resource read of the saved file, and the logging.
// The photo object comes from the scripted camera through the device, and
// its bytes from the standard download hook, as on a download worker.
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ptpresponder.h"
#include "support.h"
#include "tl/camera/cameracontext.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/resource.h"
#include "tl/core/runtime.h"
#include "tl/image/barcodescanner.h"
#include "tl/image/cachedimage.h"
#include "tl/image/exif.h"
#include "tl/image/image.h"
#include "tl/image/imagecodec.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpdevice.h"
#include "tl/mtp/mtpgeneric.h"
#include "tl/mtp/mtpobject.h"

using namespace tl;

namespace {

constexpr uint32_t W = 6000, H = 4000;

void le16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void le32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

// "Exif\0\0" and a little-endian TIFF: IFD 0 with the orientation and the
// EXIF IFD's place; the EXIF IFD with 1/250 s, f/5.6, ISO 200, 50 mm and the
// capture date. Offsets count from the TIFF header.
std::vector<uint8_t> exif_block() {
  struct entry_t {
    uint16_t tag, type;
    uint32_t count, value;  // the value, or the offset of the data
  };
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const uint32_t ifd0 = 8, exif = ifd0 + 2 + 2 * 12 + 4;
  const uint32_t data = exif + 2 + 5 * 12 + 4;
  const entry_t e0[] = {{274, 3, 1, 1}, {34665, 4, 1, exif}};
  const entry_t e1[] = {{33434, 5, 1, data},
                        {33437, 5, 1, data + 8},
                        {34855, 3, 1, 200},
                        {36867, 2, 20, data + 16},
                        {37386, 5, 1, data + 36}};
  auto ifd = [&t](const entry_t* e, size_t n) {
    le16(t, uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
      le16(t, e[i].tag);
      le16(t, e[i].type);
      le32(t, e[i].count);
      le32(t, e[i].value);
    }
    le32(t, 0);
  };
  ifd(e0, 2);
  ifd(e1, 5);
  for (uint32_t v : {1u, 250u, 56u, 10u}) le32(t, v);
  const char date[20] = "2024:05:06 07:08:09";
  t.insert(t.end(), date, date + 20);
  for (uint32_t v : {50u, 1u}) le32(t, v);
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), t.begin(), t.end());
  return block;
}

// A noisy gradient (so the codecs carry a photo's load) with a QR code.
bool make_photo(std::vector<uint8_t>& out) {
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  if (!pixelbuffer_alloc(pixels, W, H, PIXELFORMAT_RGB_888, ORIENTATION_None) ||
      !pixelbuffer_lock(pixels, nullptr, stride, p)) {
    pixelbuffer_term(pixels);
    return false;
  }
  uint32_t seed = 2463534242u;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      const int noise = int(seed & 31) - 16;
      const int c[3] = {int(x * 255 / W) + noise, int(y * 255 / H) + noise / 2, int((x + y) * 255 / (W + H)) - noise};
      uint8_t* d = p + stride * y + 3 * x;
      for (int i = 0; i < 3; ++i) d[i] = uint8_t(c[i] < 0 ? 0 : c[i] > 255 ? 255 : c[i]);
    }
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setMargin(4);
  writer.setEncoding(ZXing::CharacterSet::UTF8);
  const ZXing::BitMatrix m = writer.encode(L"SHOOT-2024-0042", 600, 600);
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x) {
      uint8_t* d = p + stride * uint64_t(y + 200) + 3 * uint64_t(x + 200);
      d[0] = d[1] = d[2] = m.get(x, y) ? 0 : 255;
    }
  pixelbuffer_unlock(pixels);
  imagecodec_t codec;
  imagecodec_init(codec);
  buffer_t jpeg;
  buffer_init(jpeg);
  const bool ok = imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, jpeg) && buffer_num_bytes(jpeg) > 2;
  if (ok) {
    const uint8_t* j = buffer_ptr(jpeg);
    const std::vector<uint8_t> block = exif_block();
    out.assign(j, j + 2);
    out.push_back(0xFF);
    out.push_back(0xE1);
    out.push_back(uint8_t((block.size() + 2) >> 8));
    out.push_back(uint8_t(block.size() + 2));
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), j + 2, j + buffer_num_bytes(jpeg));
  }
  buffer_term(jpeg);
  imagecodec_term(codec);
  pixelbuffer_term(pixels);
  return ok;
}

void set_options(const std::string& download, bool scan) {
  cameracontext_t ctx;
  cameracontext_init(ctx);
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msgbuilder_begin(b, 1, MSGDATATYPE_Object);
  string_t text;
  string_init(text);
  msgbuilder_add(b, CAMERAFIELD_AutoConnect, true);
  msgbuilder_add(b, CAMERAFIELD_AutoSynchroniseTime, false);
  msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, scan);
  string_set(text, "Card");
  msgbuilder_add(b, CAMERAFIELD_DefaultStorage, text);
  string_set(text, "VLP_[S4]");
  msgbuilder_add(b, CAMERAFIELD_FilenameExpression, text);
  string_set(text, download.c_str());
  msgbuilder_add(b, CAMERAFIELD_DownloadPath, text);
  msgbuilder_add(b, CAMERAFIELD_FallbackPath, text);
  msg_t* msg = nullptr;
  if (msgbuilder_end(b, &msg)) cameracontext_scan_options(ctx, msg_data(msg));
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  string_term(text);
  cameracontext_term(ctx);
}

void set_cache_images(bool on) {
  config_t c;
  config_init(c);
  string_t key, value;
  string_init(key);
  string_init(value);
  string_set(key, "tlcamera.cache_images");
  string_set(value, "false");
  config_register(c, key, value);
  string_set(value, on ? "true" : "false");
  config_set(c, value);
  string_term(value);
  string_term(key);
  config_term(c);
}

// The camera, its photo object and the downloaded bytes, made once.
struct rig_t {
  ptptest::responder camera;
  mtpdevice_t device;
  mtpbuffer_t download;  // the payload, as the download hook left it
  buffer_t bytes;        // the same bytes, borrowed
  mtpobject_t* object = nullptr;
  std::string folder;
  string_t computed_name;
  bool ok = false;

  rig_t() {
    mtpdevice_init(device);
    mtpbuffer_init(download);
    buffer_init(bytes);
    string_init(computed_name);
    std::vector<uint8_t> photo;
    folder = tlbench::temp_root() + "/photos";
    set_options(folder, false);
    if (!make_photo(photo)) return;
    ptptest::object_t o;
    o.filename = "IMG_0001.JPG";
    o.bytes = photo;
    camera.set_keep_calls(false);
    camera.add_object(o, true);
    if (!ptptest::setup(device, camera)) return;
    for (int i = 0; i < 4 && array_is_empty(device.objects); ++i) {
      mtpdevice_update_begin(device);
      mtpdevice_update_end(device);
    }
    if (array_size(device.objects) != 1) return;
    object = array_get(device.objects, 0);
    if (!mtpdevice_generic_download(device, *object, download)) return;
    buffer_setref(bytes, mtpbuffer_ptr(download), size_t(mtpbuffer_num_bytes(download)));
    string_set(computed_name, object->photo.computed_name);
    ok = true;
  }
  ~rig_t() {
    mtpdevice_disconnect(device);
    mtpdevice_update_end(device);
    mtpdevice_term(device);
    string_term(computed_name);
    buffer_term(bytes);
    mtpbuffer_term(download);
  }

  // The object as a new download leaves it, its photo under a new key; the
  // last save's files gone, and nothing decoded left in the resource cache.
  void reset() {
    photo_t& p = object->photo;
    if (filename_is_valid(p.file)) filesys_delete(p.file);
    mtpcontext_t context;
    mtpcontext_init(context);
    filesys_delete(mtpcontext_cache_dir(context));
    mtpcontext_term(context);
    clear_resource_cache();
    object->is_saved = false;
    string_setuuid(p.key);
    string_set(p.computed_name, computed_name);
    string_clear(p.name);
    filename_clear(p.file);
    string_clear(p.hash);
    string_clear(p.barcode);
    p.is_scanned = false;
    p.location = PHOTOLOCATION_Camera;
  }
};

rig_t* g_rig = nullptr;

void setup() {
  // The thumbnail cache lives in the data folder: this run's own.
  setenv("XDG_DATA_HOME", tlbench::temp_root().c_str(), 1);
  string_t name, version;
  string_init(name);
  string_init(version);
  string_set(name, "Vistrel 4");
  string_set(version, "v4.26");
  configure(name, version, 0);
  string_term(version);
  string_term(name);
  g_rig = new rig_t;
}

void teardown() {
  set_cache_images(false);
  delete g_rig;
  g_rig = nullptr;
}

void run_save(benchmark::State& state, bool scan) {
  rig_t& rig = *g_rig;
  if (!rig.ok) return state.SkipWithError("no test photo");
  set_options(rig.folder, scan);
  set_cache_images(!scan);
  for (auto _ : state) {
    state.PauseTiming();
    rig.reset();
    state.ResumeTiming();
    if (!mtpobject_save(*rig.object, rig.device, rig.download)) return state.SkipWithError("save failed");
  }
  const photo_t& p = rig.object->photo;
  if (string_is_empty(p.hash) || string_is_empty(p.aperture)) return state.SkipWithError("photo not examined");
  if (scan && !string_eq(p.barcode, "SHOOT-2024-0042")) return state.SkipWithError("barcode not found");
  state.SetLabel(std::to_string(buffer_num_bytes(rig.bytes) >> 20) + " MiB");
}

// The same calls, straight.
void run_library(benchmark::State& state, bool scan) {
  rig_t& rig = *g_rig;
  if (!rig.ok) return state.SkipWithError("no test photo");
  const std::string path = rig.folder + "/plain.jpg";
  // The folder is made by the program's own save, which may not have run yet.
  string_scope folder;
  string_set(folder, rig.folder.c_str());
  if (!filesys_mkdir(folder.get()) && !filesys_exists(folder.get())) return state.SkipWithError("no photo folder");
  mtpcontext_t context;
  mtpcontext_init(context);
  const dirname_t& cache = mtpcontext_cache_dir(context);
  barcodescanner_t scanner;
  barcodescanner_init(scanner);
  imagecodec_t codec;
  imagecodec_init(codec);
  string_t key, text;
  string_init(key);
  string_init(text);
  exif_t exif;
  exif_init(exif);
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    filesys_delete(cache);
    clear_resource_cache();
    string_setuuid(key);
    state.ResumeTiming();
    imageformat_t format = IMAGEFORMAT_Unknown;
    surface_t surface;
    surface_init(surface);
    ok = ok && imagecodec_query(codec, rig.bytes, format, surface, exif);
    image_t image;
    image_init(image);
    ok = ok && image_decode(image, rig.bytes);
    if (scan) ok = ok && barcodescanner_scan(scanner, image, text);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ok = ok && fd >= 0 &&
         ::write(fd, buffer_ptr(rig.bytes), buffer_num_bytes(rig.bytes)) == ssize_t(buffer_num_bytes(rig.bytes)) &&
         ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    cachedimage_t pyramid;
    cachedimage_init(pyramid);
    cachedimage_save(pyramid, cache, image, key, mtpcontext_max_texture_size(context));
    cachedimage_term(pyramid);
    image_term(image);
    benchmark::DoNotOptimize(buffer_hash(rig.bytes));
  }
  if (!ok) state.SkipWithError("a library call failed");
  ::unlink(path.c_str());
  exif_term(exif);
  string_term(text);
  string_term(key);
  imagecodec_term(codec);
  barcodescanner_term(scanner);
  mtpcontext_term(context);
}

void BM_SaveNoScan(benchmark::State& state) { run_save(state, false); }
void BM_LibraryCallsNoScan(benchmark::State& state) { run_library(state, false); }
void BM_SaveWithScan(benchmark::State& state) { run_save(state, true); }
void BM_LibraryCallsWithScan(benchmark::State& state) { run_library(state, true); }

}  // namespace

BENCHMARK(BM_SaveNoScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LibraryCallsNoScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// A scan of the full-size photo takes seconds: a few iterations need longer.
BENCHMARK(BM_SaveWithScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);
BENCHMARK(BM_LibraryCallsWithScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(6.0);

TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);
TL_BENCH_RATIO("mtpobject_save_no_scan", "BM_SaveNoScan", "BM_LibraryCallsNoScan", 1.25);
TL_BENCH_RATIO("mtpobject_save_with_scan", "BM_SaveWithScan", "BM_LibraryCallsWithScan", 1.15);
