// Camera objects through the scripted camera: storage modes end to end into
// the test's download folder, the memory and streamed paths and the boundary
// between them, downloads cut short, in-memory acknowledgements, a full disk,
// RAW+JPEG pairs, the save pipeline (EXIF, barcode, thumbnails, hash),
// reshoots, deletion and clean-up, relinking, and downloads on a worker
// thread.
//
// [SECTION] Fixture and helpers
// [SECTION] Storage modes and paths
// [SECTION] No photo lost
// [SECTION] Captures of several files
// [SECTION] Save pipeline
// [SECTION] Deleting, cleaning, relinking
// [SECTION] Worker thread
#include <ZXing/BarcodeFormat.h>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imagetest.h"
#include "mtpdevice_test_support.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/thread.h"
#include "tl/mtp/mtpcontext.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;
using ptptest::fault_kind_t;

// ---- [SECTION] Fixture and helpers --------------------------------------------------------------

namespace {

constexpr uint16_t GET_OBJECT = 0x1009;
constexpr uint16_t GET_OBJECTINFO = 0x1008;
constexpr uint16_t GET_HANDLES = 0x1007;
using mtpdevicetest::GET_PARTIAL;
constexpr uint16_t GET_PARTIAL_64 = 0x95C1;
constexpr uint16_t GET_OBJECTPROPS = 0x9801;
constexpr uint16_t GET_OBJECTPROPVALUE = 0x9803;
constexpr uint16_t DELETE_OBJECT = 0x100B;
constexpr uint16_t OBJECT_SIZE = 0xDC04;
constexpr uint16_t FORMAT_AVI = 0x300A;
constexpr uint16_t FORMAT_MOV = 0x300D;
constexpr uint64_t MIB_200 = 209715200;

// What the camera heard of its in-memory objects, and whether the photo was
// saved when it heard it.
struct ack_t {
  uint32_t handle;
  bool ok;
  bool saved;
};
std::vector<ack_t> g_acks;

void record_ack(mtpdevice_t& d, uint32_t handle, bool, bool ok) {
  bool saved = false;
  // A retired photo has no object in its slot: long acknowledged.
  for (const mtpobject_t* o : d.objects)
    if (o && o->info.handle == handle) saved = o->is_saved && filesys_exists(o->photo.file);
  g_acks.push_back(ack_t{handle, ok, saved});
}

// The maker's compression texts of a camera shooting RAW and JPEG together.
void raw_jpeg_texts(mtpdevice_t& d, string_t& text, const mtpdatavalue_t& value, mtpproperty_t code) {
  if (code != MTPPROPERTY_CompressionSetting) return mtpdevice_generic_compute_property_str(d, text, value, code);
  string_set(text, mtpdatavalue_to_int(value) == 2 ? "RAW+JPEG" : "JPEG");
}

std::string file_text(const filename_t& f) { return tltest::read_file(filename_cstr(f)); }
std::string bytes_text(const ptptest::bytes_t& b) { return std::string(b.begin(), b.end()); }

uint64_t file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Byte `at` of the file, -1 when it cannot be read.
int byte_at(const std::string& path, uint64_t at) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t b = 0;
  const ssize_t n = ::pread(fd, &b, 1, off_t(at));
  ::close(fd);
  return n == 1 ? b : -1;
}

// Every file under the folder, hidden ones too: a photo's temporary file
// left behind counts.
std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) out.push_back(it->path().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string hash_of(const ptptest::bytes_t& bytes) {
  tltest::bytes_view view(bytes);
  char text[16];
  std::snprintf(text, sizeof text, "%08X", unsigned(buffer_hash(view)));
  return text;
}

uint64_t digest_of(const ptptest::bytes_t& bytes) {
  tltest::bytes_view view(bytes);
  return compute_photo_digest(view);
}

// The file's bytes under a new inode at its path, as a copy back gives them.
void copy_in_place(const std::string& path) {
  // Written beside it while it still holds its inode, so the copy has another.
  tltest::write_file(path + ".copy", tltest::read_file(path));
  ASSERT_EQ(::rename((path + ".copy").c_str(), path.c_str()), 0);
}

ptptest::object_t card_object(const std::string& name, const ptptest::bytes_t& bytes) {
  ptptest::object_t o;
  o.filename = name;
  o.bytes = bytes;
  return o;
}

class MtpObjects : public device_test {
 protected:
  void SetUp() override {
    device_test::SetUp();
    g_acks.clear();
    // Photo numbers run on across the process: each test counts from 1.
    cameratest::cameracontext_scope ctx;
    cameracontext_set_sequence_num(ctx, 1);
    cameracontext_set_batch_num(ctx, 1);
  }
  // Announced, taken in, its ObjectInfo read; the object record.
  mtpobject_t& announce(const ptptest::object_t& o) {
    const uint32_t handle = cam.add_object(o, true);
    cycle_after(100);
    return object_of(handle);
  }
  mtpobject_t& object_of(uint32_t handle) {
    for (mtpobject_t* o : dev->objects)
      if (o && o->info.handle == handle) return *o;
    ADD_FAILURE() << "no object for handle " << handle;
    return *array_get(dev->objects, 0);
  }
  // A folder that cannot be made: a regular file stands where it would go.
  std::string blocked_dir(const std::string& name) {
    const std::string root = tltest::make_temp_dir(name);
    tltest::write_file(root + "/file", "x");
    return root + "/file/photos";
  }
  // The camera shoots RAW and JPEG: two files per capture.
  void shoot_raw_and_jpeg() {
    mtpcameraproperty_t& quality = dev->properties[CAMERAPROPERTYTYPE_Quality];
    quality.compute_str = raw_jpeg_texts;
    mtpcameraproperty_invalidate(quality);
    cycle_after(100);
    ASSERT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_Quality].value), "RAW+JPEG Large");
    ASSERT_EQ(camera().photos_per_capture, 2u);
  }
  void script_pair(const std::string& stem, uint8_t fill) {
    ptptest::capture_script_t script;
    ptptest::object_t raw = card_object(stem + ".NEF", ptptest::bytes_t(3000, fill));
    raw.format = 0x3000;
    script.objects = {raw, card_object(stem + ".JPG", imagetest::make_jpeg(64, 48, fill))};
    cam.set_capture(script);
  }
  void capture(uint32_t task) {
    mtpdevice_capture(dev, cameratest::text("test"), task);
    for (int i = 0; i < 4 && !has_task(task); ++i) cycle_after(20);
    run_downloads();
  }
};

}  // namespace

// ---- [SECTION] Storage modes and paths ----------------------------------------------------------

namespace {

struct storage_row {
  const char* mode;
  bool saved;
  bool kept_on_camera;
};

class MtpStorageModes : public MtpObjects, public ::testing::WithParamInterface<storage_row> {};

}  // namespace

TEST_P(MtpStorageModes, NewPhotosEndWhereTheModeSays) {
  const storage_row& row = GetParam();
  options.default_storage = row.mode;
  connect();
  ASSERT_EQ(str(camera().properties[CAMERAPROPERTYTYPE_Storage].value), row.mode);
  const ptptest::bytes_t jpeg = imagetest::make_jpeg(64, 48, 5);
  mtpobject_t& o = announce(card_object("IMG_0001.JPG", jpeg));
  const uint32_t handle = o.info.handle;
  run_downloads();
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
  EXPECT_EQ(o.is_saved, row.saved);
  EXPECT_EQ(cam.has_object(handle), row.kept_on_camera);
  EXPECT_EQ(o.exists, row.kept_on_camera);
  if (!row.saved) {
    EXPECT_EQ(o.photo.location, PHOTOLOCATION_Camera);
    EXPECT_TRUE(files_in(options.download_path).empty());
    EXPECT_EQ(cam.count(GET_OBJECT), 0u);
    return;
  }
  EXPECT_EQ(o.photo.location, PHOTOLOCATION_LocalDisk);
  EXPECT_EQ(str(filename_str(o.photo.file)), options.download_path + "/VLP_0001.JPG");
  EXPECT_EQ(file_text(o.photo.file), bytes_text(jpeg));
  EXPECT_EQ(camera().num_downloads_complete, 1u);
  // A photo saved and off the camera was published whole in its cycle; its
  // record then keeps only what a reshoot or a rename reads.
  EXPECT_EQ(str(o.photo.name), row.kept_on_camera ? "VLP_0001.JPG" : "");
  EXPECT_EQ(str(o.photo.hash), row.kept_on_camera ? hash_of(jpeg) : "");
  EXPECT_EQ(str(o.photo.computed_name), "VLP_0001.JPG");
}

INSTANTIATE_TEST_SUITE_P(Modes, MtpStorageModes,
                         ::testing::Values(storage_row{"Card", false, true}, storage_row{"Disk", true, false},
                                           storage_row{"Both", true, true}),
                         [](const ::testing::TestParamInfo<storage_row>& info) { return info.param.mode; });

// 200 MiB of image is read whole; one byte more is streamed in parts, and the
// scratch buffer that held the whole photo gives its memory back.
TEST_F(MtpObjects, ImagesUpTo200MiBGoThroughMemoryLargerOnesAreStreamed) {
  connect();
  ptptest::object_t whole = card_object("BIG_0001.JPG", {});
  whole.generated_size = MIB_200;
  ptptest::object_t parts = card_object("BIG_0002.JPG", {});
  parts.generated_size = MIB_200 + 1;
  const uint32_t a = cam.add_object(whole, true);
  const uint32_t b = cam.add_object(parts, true);
  cycle_after(100);
  ASSERT_EQ(array_size(dev->pending_downloads), 2u);

  mtpdevice_execute_downloads(dev);
  cycle();
  mtpcontext_scope context;
  EXPECT_LE(mtpbuffer_capacity(mtpcontext_buffer(context)), MTPCONTEXT_MAX_KEPT_BYTES);
  run_downloads();

  EXPECT_EQ(cam.count(GET_OBJECT), 1u);
  const uint64_t chunk = MTPDEVICE_DEFAULT_CHUNK_SIZE;
  EXPECT_EQ(cam.count(GET_PARTIAL), (MIB_200 + 1 + chunk - 1) / chunk);
  for (const ptptest::call_t& c : cam.calls()) {
    if (c.code == GET_OBJECT) {
      EXPECT_EQ(c.params[0], a);
    } else if (c.code == GET_PARTIAL) {
      EXPECT_EQ(c.params[0], b);
    }
  }
  for (uint32_t h : {a, b}) {
    const mtpobject_t& o = object_of(h);
    ASSERT_TRUE(o.is_saved);
    const std::string path = str(filename_str(o.photo.file));
    const uint64_t size = h == a ? MIB_200 : MIB_200 + 1;
    EXPECT_EQ(file_size(path), size);
    for (uint64_t at : {uint64_t(0), chunk - 1, chunk, size - 1})
      EXPECT_EQ(byte_at(path, at), ptptest::generated_byte(at));
    EXPECT_EQ(o.photo.file_size, size);
  }
  EXPECT_LE(mtpbuffer_capacity(mtpcontext_buffer(context)), MTPCONTEXT_MAX_KEPT_BYTES);
}

TEST_F(MtpObjects, APhotoAlreadySavedIsNotWrittenAgain) {
  connect();
  mtpobject_t& o = announce(card_object("IMG_0001.JPG", imagetest::make_jpeg(32, 24, 3)));
  run_downloads();
  ASSERT_TRUE(o.is_saved);
  const size_t reads = cam.count(GET_OBJECT);
  tltest::log_capture log;
  ASSERT_TRUE(mtpdevice_download(dev, o, 7));
  run_downloads();
  EXPECT_TRUE(task_done(7, true));
  EXPECT_TRUE(log.contains("12345] photo already downloaded: " + options.download_path + "/VLP_0001.JPG"));
  EXPECT_EQ(cam.count(GET_OBJECT), reads);
  EXPECT_EQ(files_in(options.download_path).size(), 1u);
}

// Asked for while its automatic download is still queued (Storage Disk):
// the second download finds the photo saved and off the camera, and is done.
TEST_F(MtpObjects, APhotoAskedForWhileItsDownloadIsQueuedIsDoneOnceSaved) {
  options.default_storage = "Disk";
  connect();
  mtpobject_t& o = announce(card_object("IMG_0001.JPG", imagetest::make_jpeg(32, 24, 4)));
  ASSERT_TRUE(mtpdevice_download(dev, o, 8));
  ASSERT_EQ(array_size(dev->pending_downloads), 2u);
  run_downloads();
  EXPECT_TRUE(task_done(8, true));
  EXPECT_TRUE(o.is_saved);
  EXPECT_FALSE(o.exists);
  EXPECT_EQ(cam.count(GET_OBJECT), 1u);
  EXPECT_EQ(files_in(options.download_path).size(), 1u);
  EXPECT_EQ(camera().num_downloads_failed, 0u);
}

// ---- [SECTION] No photo lost --------------------------------------------------------------------

// A download with fewer or more bytes than the camera announced is tried
// again, and the camera's copy goes only once a complete copy is saved.
TEST_F(MtpObjects, ShortOrLongDownloadsAreTriedAgainAndNeverTakenOffTheCard) {
  struct row {
    fault_kind_t kind;
    int bad_reads;  // -1: every read
    bool saved;
    size_t reads;
  };
  options.default_storage = "Disk";
  connect();
  const ptptest::bytes_t jpeg = imagetest::make_jpeg(64, 48, 7);
  const int reads = MTPOBJECT_DOWNLOAD_ATTEMPTS;
  int n = 0;
  for (const row& r : {row{fault_kind_t::Short, 1, true, 2}, row{fault_kind_t::Short, -1, false, size_t(reads)},
                       row{fault_kind_t::Long, 1, true, 2}, row{fault_kind_t::Long, -1, false, size_t(reads)}}) {
    const bool is_long = r.kind == fault_kind_t::Long;
    SCOPED_TRACE(std::string(is_long ? "long " : "short ") + std::to_string(r.bad_reads));
    cam.clear_calls();
    cam.clear_faults();
    cam.add_fault({GET_OBJECT, -1, 0, r.bad_reads, r.kind, 0, 100});
    tltest::log_capture log;
    const std::string name = "IMG_000" + std::to_string(++n) + ".JPG";
    mtpobject_t& o = announce(card_object(name, jpeg));
    const uint32_t handle = o.info.handle;
    run_downloads();
    EXPECT_EQ(cam.count(GET_OBJECT), r.reads);
    const size_t got = is_long ? jpeg.size() + 100 : jpeg.size() - 100;
    EXPECT_TRUE(log.contains("12345] PTP download " + std::string(is_long ? "too long: " : "incomplete: ") +
                             std::to_string(got) + " (expected " + std::to_string(jpeg.size()) + ")"));
    EXPECT_EQ(o.is_saved, r.saved);
    EXPECT_EQ(cam.has_object(handle), !r.saved);
    if (r.saved) {
      EXPECT_EQ(file_text(o.photo.file), bytes_text(jpeg));
      EXPECT_EQ(o.photo.file_size, jpeg.size());
    } else {
      EXPECT_TRUE(log.contains("12345] failed to download: VLP_000" + std::to_string(n) + ".JPG"));
      EXPECT_EQ(o.photo.location, PHOTOLOCATION_Camera);
    }
    EXPECT_EQ(cam.count(DELETE_OBJECT), r.saved ? 1u : 0u);
  }
  EXPECT_EQ(camera().num_downloads_complete, 2u);
  EXPECT_EQ(camera().num_downloads_failed, 2u);
  EXPECT_EQ(files_in(options.download_path).size(), 2u);
}

// A streamed file is read to the size the camera states: the 64-bit
// ObjectSize where the camera lists it for the format, and whenever
// ObjectInfo says 0 or 0xFFFFFFFF. A size it does not state is read until a
// part comes back short, and that file stays on the card.
TEST_F(MtpObjects, StreamedFilesAreReadToTheSizeTheCameraStates) {
  struct row {
    const char* name;
    uint16_t format;
    int64_t reported;
    bool object_size;  // the camera answers ObjectSize
    bool removed;
  };
  const row rows[] = {
      {"3000 announced, ObjectSize listed", FORMAT_MOV, 3000, true, true},
      {"0 announced, ObjectSize answered", FORMAT_AVI, 0, true, true},
      {"0 announced, no ObjectSize", FORMAT_AVI, 0, false, false},
      {"0xFFFFFFFF announced, no ObjectSize", FORMAT_AVI, 0xFFFFFFFF, false, false},
  };
  options.default_storage = "Disk";
  cam.list_operation(GET_OBJECTPROPS, true);
  cam.list_operation(GET_OBJECTPROPVALUE, true);
  cam.set_capture_formats({0x3801, FORMAT_MOV});
  cam.set_object_properties(FORMAT_MOV, {OBJECT_SIZE});
  connect();
  dev->download_chunk_size = 2048;
  ptptest::bytes_t movie(5000);
  for (size_t i = 0; i < movie.size(); ++i) movie[i] = uint8_t(i * 7 + i / 256);
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    cam.clear_faults();
    cam.clear_calls();
    if (!r.object_size)
      cam.add_fault({GET_OBJECTPROPVALUE, -1, 0, 1, fault_kind_t::Response, ptptest::OBJECTPROP_NOT_SUPPORTED, 0});
    ptptest::object_t o = card_object("MVI_000" + std::to_string(++n) + ".MOV", movie);
    o.format = r.format;
    o.reported_size = r.reported;
    tltest::log_capture log;
    mtpobject_t& obj = announce(o);
    ASSERT_FALSE(obj.photo.is_image);
    EXPECT_EQ(cam.count(GET_OBJECTPROPVALUE), 1u);
    run_downloads();
    ASSERT_TRUE(obj.is_saved);
    EXPECT_TRUE(file_text(obj.photo.file) == bytes_text(movie));
    EXPECT_EQ(obj.photo.file_size, movie.size());
    EXPECT_EQ(cam.has_object(obj.info.handle), !r.removed);
    EXPECT_EQ(obj.exists, !r.removed);
    EXPECT_EQ(cam.count(GET_PARTIAL), 3u) << "2048 + 2048 + 904 bytes";
    // A video has no hash: the digest made as its parts were written proves it.
    EXPECT_EQ(obj.photo.file_digest, digest_of(movie));
    if (n == 1) {
      const std::string path = str(filename_str(obj.photo.file));
      copy_in_place(path);
      EXPECT_EQ(remove_photo_file(obj.photo.file, photo_file_proof(obj.photo)), PHOTOREMOVAL_Removed);
      EXPECT_FALSE(filesys_exists(cameratest::text(path)));
    }
    if (!r.removed) {
      EXPECT_TRUE(log.contains("12345] photo kept on camera, its size is not confirmed: " + std::string(o.filename)));
    }
  }
  EXPECT_EQ(camera().num_downloads_complete, 4u);
}

// Cameras send 0xFFFFFFFF as the ObjectInfo size of a file of 4 GiB or
// more. With its 64-bit ObjectSize it is read whole, the parts beyond 4 GiB
// at 64-bit offsets; a camera that cannot read there keeps its file, and no
// part of it is saved as the photo. The camera makes the bytes as they are
// read; the file is removed at the end.
TEST_F(MtpObjects, FilesOfMoreThan4GiBAreReadAt64BitOffsets) {
  constexpr uint64_t chunk = 16 * 1048576;  // parts meet at 4 GiB
  constexpr uint64_t four_g = uint64_t(1) << 32;
  constexpr uint64_t size = four_g + 2 * chunk + 5;
  options.default_storage = "Disk";
  cam.list_operation(GET_OBJECTPROPVALUE, true);
  connect();
  ptptest::object_t big = card_object("MVI_0001.MOV", {});
  big.format = FORMAT_MOV;
  big.generated_size = size;

  // Without GetPartialObject64 nothing is read: the file cannot be had whole.
  tltest::log_capture log;
  dev->download_chunk_size = chunk;
  mtpobject_t& kept = announce(big);
  ASSERT_TRUE(kept.info.has_object_size);
  EXPECT_EQ(kept.info.num_bytes, size);
  run_downloads();
  EXPECT_TRUE(
      log.contains("12345] camera cannot read past 4 GiB in parts: " + std::to_string(size) + " bytes - MVI_0001.MOV"));
  EXPECT_FALSE(kept.is_saved);
  EXPECT_TRUE(cam.has_object(kept.info.handle));
  EXPECT_EQ(cam.count(GET_PARTIAL), 0u);
  EXPECT_TRUE(files_in(options.download_path).empty());

  cam.list_operation(GET_PARTIAL_64, true);
  mtpdevice_disconnect(dev);
  connect();
  cam.clear_calls();
  dev->download_chunk_size = chunk;
  big.filename = "MVI_0002.MOV";
  mtpobject_t& o = announce(big);
  ASSERT_EQ(o.photo.file_size, size);
  run_downloads();
  ASSERT_TRUE(o.is_saved);
  const std::string path = str(filename_str(o.photo.file));
  EXPECT_EQ(file_size(path), size);
  for (uint64_t at : {uint64_t(0), four_g - 1, four_g, four_g + chunk, size - 1})
    EXPECT_EQ(byte_at(path, at), ptptest::generated_byte(at)) << at;
  // The parts follow each other to the end, 32-bit offsets first.
  uint64_t next = 0;
  size_t wide = 0;
  for (const ptptest::call_t& c : cam.calls()) {
    if (c.code != GET_PARTIAL && c.code != GET_PARTIAL_64) continue;
    const bool is_wide = c.code == GET_PARTIAL_64;
    ASSERT_EQ(c.params.size(), is_wide ? 4u : 3u);
    const uint64_t offset = is_wide ? uint64_t(c.params[1]) | uint64_t(c.params[2]) << 32 : c.params[1];
    EXPECT_EQ(offset, next);
    EXPECT_EQ(is_wide, offset >= four_g) << offset;
    wide += is_wide;
    next = offset + c.data_in_bytes;
  }
  EXPECT_EQ(next, size);
  EXPECT_GT(wide, 0u);
  EXPECT_FALSE(cam.has_object(o.info.handle)) << "a whole copy of the stated size is taken off the card";
  filesys_delete(o.photo.file);
}

// A streamed file whose parts run dry before the announced size is a
// failure too: no partial file stays, the camera keeps its copy.
TEST_F(MtpObjects, StreamedFileShorterThanAnnouncedIsRemoved) {
  options.default_storage = "Disk";
  connect();
  ptptest::object_t movie = card_object("MVI_0001.MOV", ptptest::bytes_t(5000, 0x33));
  movie.format = FORMAT_MOV;
  movie.reported_size = 6000;
  mtpobject_t& o = announce(movie);
  ASSERT_FALSE(o.photo.is_image);
  tltest::log_capture log;
  run_downloads();
  EXPECT_FALSE(o.is_saved);
  EXPECT_TRUE(o.exists);
  EXPECT_TRUE(cam.has_object(o.info.handle));
  EXPECT_EQ(cam.count(GET_OBJECT), 0u);
  EXPECT_TRUE(log.contains("download failed, trying again (3 of 3)"));
  EXPECT_TRUE(log.contains("PTP download failed, removing partial file (5000 bytes)"));
  EXPECT_TRUE(files_in(options.download_path).empty());
}

// A download_file hook that calls a short file good: the close still refuses it.
bool half_download_file(mtpdevice_t&, mtpobject_t& o) {
  fileinfo_t file;
  fileinfo_init(file);
  if (!mtpobject_fopen(o, file)) return false;
  const std::string half(size_t(o.info.num_bytes / 2), 'h');
  std::fwrite(half.data(), 1, half.size(), file.fp);
  mtpobject_fclose(o, file, true);
  return true;
}

TEST_F(MtpObjects, AStreamedFileIsNeverCompleteBelowItsAnnouncedSize) {
  connect();
  dev->hooks.download_file = half_download_file;
  ptptest::object_t movie = card_object("MVI_0001.MOV", ptptest::bytes_t(4000, 0x44));
  movie.format = FORMAT_MOV;
  mtpobject_t& o = announce(movie);
  tltest::log_capture log;
  run_downloads();
  EXPECT_FALSE(o.is_saved);
  EXPECT_TRUE(log.contains("PTP download incomplete: 2000 (expected 4000)"));
  EXPECT_TRUE(files_in(options.download_path).empty());
  EXPECT_EQ(camera().num_downloads_failed, 1u);
}

// A folder that takes no new name, not even from root: the immutable flag.
bool set_immutable(const std::string& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

std::string g_blocked_dir;
bool g_blocked = false;

// A download_file hook that streams the whole file, then the download
// folder stops taking names before the close renames it.
bool download_then_block(mtpdevice_t&, mtpobject_t& o) {
  fileinfo_t file;
  fileinfo_init(file);
  if (!mtpobject_fopen(o, file)) return false;
  const std::string bytes(size_t(o.info.num_bytes), 'm');
  std::fwrite(bytes.data(), 1, bytes.size(), file.fp);
  g_blocked = set_immutable(g_blocked_dir, true);
  mtpobject_fclose(o, file, true);
  return o.is_saved;
}

// A streamed file whose rename fails keeps its bytes, as a whole photo's
// save does: they go to the fallback folder under the photo's name.
TEST_F(MtpObjects, AStreamedFileThatCannotTakeItsNameGoesToTheFallbackFolder) {
  const std::string fallback = tltest::make_temp_dir("fallback");
  options.fallback_path = fallback;
  connect();
  dev->hooks.download_file = download_then_block;
  g_blocked_dir = options.download_path;
  std::filesystem::create_directories(g_blocked_dir);
  ptptest::object_t movie = card_object("MVI_0001.MOV", ptptest::bytes_t(4000, 0x44));
  movie.format = FORMAT_MOV;
  mtpobject_t& o = announce(movie);
  tltest::log_capture log;
  run_downloads();
  set_immutable(g_blocked_dir, false);
  if (!g_blocked) GTEST_SKIP() << "the file system here has no immutable flag";
  EXPECT_TRUE(log.contains("failed to name photo file: " + options.download_path));
  EXPECT_TRUE(log.contains("saving file to fallback location"));
  ASSERT_TRUE(o.is_saved);
  EXPECT_EQ(str(filename_str(o.photo.file)).rfind(fallback + "/", 0), 0u) << str(filename_str(o.photo.file));
  EXPECT_EQ(file_text(o.photo.file), std::string(4000, 'm'));
  EXPECT_EQ(camera().num_downloads_failed, 0u);
}

// In-memory photos go first, and the camera hears of one only once it is saved.
TEST_F(MtpObjects, InMemoryPhotoIsAcknowledgedOnlyOnceSaved) {
  connect();
  dev->hooks.acknowledge_download = record_ack;
  const ptptest::bytes_t card_bytes = imagetest::make_jpeg(32, 24, 1), memory_bytes = imagetest::make_jpeg(32, 24, 2);
  const uint32_t card = announce(card_object("IMG_0001.JPG", card_bytes)).info.handle;
  const uint32_t memory = cam.add_object(card_object("capt0000.jpg", memory_bytes), false);
  ASSERT_TRUE(mtpdevice_add_object(dev, memory, true));
  ASSERT_EQ(array_size(dev->pending_downloads), 2u);
  EXPECT_EQ(array_get(dev->pending_downloads, 0).object->info.handle, memory);
  run_downloads();
  std::vector<uint32_t> order;
  for (const ptptest::call_t& c : cam.calls())
    if (c.code == GET_OBJECT) order.push_back(c.params[0]);
  EXPECT_EQ(order, (std::vector<uint32_t>{memory, card}));
  ASSERT_EQ(g_acks.size(), 1u);
  EXPECT_EQ(g_acks[0].handle, memory);
  EXPECT_TRUE(g_acks[0].ok);
  EXPECT_TRUE(g_acks[0].saved) << "acknowledged before the photo was saved";
  const mtpobject_t& o = object_of(memory);
  EXPECT_FALSE(o.exists);
  EXPECT_TRUE(o.is_acknowledged);
  EXPECT_EQ(file_text(o.photo.file), bytes_text(memory_bytes));
  EXPECT_EQ(o.photo.storage_id, 0u);
}

// A download folder that cannot be written sends the photo to the fallback
// folder; when that fails too, the download fails: the camera keeps its copy
// and an in-memory photo is acknowledged as not downloaded.
TEST_F(MtpObjects, FullDiskFallsBackThenFailsWithoutLosingThePhoto) {
  options.default_storage = "Disk";
  options.download_path = blocked_dir("blocked");
  const std::string fallback = tltest::make_temp_dir("fallback");
  options.fallback_path = fallback;
  connect();
  dev->hooks.acknowledge_download = record_ack;
  const ptptest::bytes_t jpeg = imagetest::make_jpeg(32, 24, 4);

  tltest::log_capture log;
  mtpobject_t& first = announce(card_object("IMG_0001.JPG", jpeg));
  run_downloads();
  EXPECT_TRUE(log.contains("saving photo to fallback location"));
  ASSERT_TRUE(first.is_saved);
  EXPECT_EQ(str(filename_str(first.photo.file)), fallback + "/VLP_0001.JPG");
  EXPECT_FALSE(cam.has_object(first.info.handle));

  options.fallback_path = blocked_dir("blocked2");
  mtpdevicetest::set_options(options);
  log.clear();
  mtpobject_t& card = announce(card_object("IMG_0002.JPG", jpeg));
  const uint32_t memory = cam.add_object(card_object("capt0000.jpg", jpeg), false);
  ASSERT_TRUE(mtpdevice_add_object(dev, memory, true));
  const size_t reads = cam.count(GET_OBJECT);
  run_downloads();
  EXPECT_TRUE(log.contains("failed to save photo: " + options.fallback_path + "/VLP_0002.JPG"));
  EXPECT_TRUE(log.contains("failed to save photo: " + options.fallback_path + "/VLP_0003.jpg"));
  EXPECT_EQ(cam.count(GET_OBJECT), reads + 2) << "complete bytes that no folder took are not fetched again";
  EXPECT_FALSE(card.is_saved);
  EXPECT_TRUE(card.exists);
  EXPECT_TRUE(cam.has_object(card.info.handle));
  EXPECT_TRUE(string_is_empty(card.photo.name));
  ASSERT_EQ(g_acks.size(), 1u);
  EXPECT_EQ(g_acks[0].handle, memory);
  EXPECT_FALSE(g_acks[0].ok);
  EXPECT_EQ(camera().num_downloads_failed, 2u);
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
}

// A photo downloaded before its capture's CaptureComplete (the Shoot task
// still pending) leaves the card once the device is ready; a removal still
// waiting when the session ends is logged, and the photo stays.
TEST_F(MtpObjects, DiskModeRemovesAPhotoDownloadedBeforeItsCaptureCompleted) {
  options.default_storage = "Disk";
  connect();
  for (uint32_t task : {1u, 2u}) {
    SCOPED_TRACE(task);
    const std::string name = "IMG_000" + std::to_string(task) + ".JPG";
    ptptest::capture_script_t script;
    script.objects = {card_object(name, imagetest::make_jpeg(32, 24, uint8_t(task)))};
    script.complete_polls = 3;
    cam.set_capture(script);
    mtpdevice_capture(dev, cameratest::text("test"), task);
    for (int i = 0; i < 4 && array_is_empty(dev->pending_downloads); ++i) cycle_after(20);
    ASSERT_EQ(array_size(dev->pending_downloads), 1u);
    ASSERT_TRUE(dev->task_pending);
    mtpobject_t& o = *array_get(dev->pending_downloads, 0).object;
    const uint32_t handle = o.info.handle;
    tltest::log_capture log;
    mtpdevice_execute_downloads(dev);
    ASSERT_TRUE(o.is_saved);
    EXPECT_TRUE(cam.has_object(handle));
    EXPECT_TRUE(log.contains("12345] photo removal from camera waits until the camera is ready: " + name));
    if (task == 2) {
      mtpdevice_disconnect(dev);
      EXPECT_TRUE(log.contains("12345] downloaded photo left on camera: " + name));
      EXPECT_TRUE(cam.has_object(handle));
      EXPECT_TRUE(o.exists);
      break;
    }
    for (int i = 0; i < 8 && !has_task(task); ++i) cycle_after(20);
    EXPECT_TRUE(task_done(task, true));
    EXPECT_TRUE(log.contains("12345] removing downloaded photo from camera: " + name));
    EXPECT_TRUE(log.contains("12345] photo removed from camera: " + name));
    EXPECT_FALSE(cam.has_object(handle));
    EXPECT_FALSE(o.exists);
    EXPECT_EQ(o.photo.location, PHOTOLOCATION_LocalDisk);
    EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
  }
}

// ---- [SECTION] Captures of several files --------------------------------------------------------

TEST_F(MtpObjects, RawAndJpegOfOneCaptureShareItsNumbers) {
  connect();
  shoot_raw_and_jpeg();
  const uint32_t batch = camera().batch_num;
  script_pair("DSC_0001", 1);
  capture(1);
  script_pair("DSC_0002", 2);
  capture(2);
  ASSERT_EQ(array_size(dev->objects), 4u);
  const char* names[] = {"VLP_0001.NEF", "VLP_0001.JPG", "VLP_0002.NEF", "VLP_0002.JPG"};
  for (uint64_t i = 0; i < 4; ++i) {
    const mtpobject_t& o = *array_get(dev->objects, i);
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(o.capture_index, i % 2);
    EXPECT_EQ(o.photo.sequence_num, 1 + i / 2);
    EXPECT_EQ(o.photo.batch_num, batch + i / 2);
    EXPECT_EQ(str(o.photo.name), names[i]);
    EXPECT_TRUE(o.is_saved);
  }
  EXPECT_EQ(array_get(dev->objects, 0)->photo.format, IMAGEFORMAT_Raw);
  EXPECT_EQ(camera().batch_num, batch + 2);
}

// A camera that reports no photos per capture delivers one: each photo is a
// capture of its own, and only the last object is compared for a repeat.
TEST_F(MtpObjects, NoPhotosPerCaptureCountsAsOne) {
  options.default_storage = "Card";
  connect();
  dev->properties[CAMERAPROPERTYTYPE_Quality].get = nullptr;
  mtpdevice_update_photos_per_capture(dev, 0);
  const uint32_t batch = camera().batch_num;
  const ptptest::object_t a = card_object("IMG_0001.JPG", imagetest::make_jpeg(32, 24, 1));
  announce(a);
  announce(card_object("IMG_0002.JPG", imagetest::make_jpeg(32, 24, 2)));
  announce(a);
  ASSERT_EQ(array_size(dev->objects), 3u);
  EXPECT_EQ(camera().batch_num, batch + 3);
  EXPECT_EQ(array_get(dev->objects, 2)->capture_index, 0u);
  EXPECT_EQ(array_get(dev->objects, 2)->photo.sequence_num, 3u);
  cam.add_object(a, true);
  cycle_after(100);
  EXPECT_EQ(array_size(dev->objects), 3u) << "the same file twice in a row is one photo";
}

// The reshoot of a capture's second photo replaces the whole capture; the old
// files go only once the new ones are saved, and the new ones take their names.
TEST_F(MtpObjects, ReshootReplacesTheCaptureOnceTheNewFilesAreSaved) {
  connect();
  shoot_raw_and_jpeg();
  script_pair("DSC_0001", 1);
  capture(1);
  ASSERT_EQ(array_size(dev->objects), 2u);
  mtpobject_t& raw = *array_get(dev->objects, 0);
  mtpobject_t& jpeg = *array_get(dev->objects, 1);
  const std::string raw_key = str(raw.photo.key), raw_path = str(filename_str(raw.photo.file));
  const std::string jpeg_path = str(filename_str(jpeg.photo.file));
  const uint32_t batch = camera().batch_num;

  script_pair("DSC_0002", 9);
  mtpdevice_reshoot(dev, jpeg, 5);
  EXPECT_EQ(dev->reshoot_object, &raw);
  for (int i = 0; i < 4 && !has_task(5); ++i) cycle_after(20);
  EXPECT_TRUE(task_done(5, true));
  // The new files are on the camera, not yet saved: the old ones stay.
  EXPECT_TRUE(filesys_exists(cameratest::text(raw_path)));
  EXPECT_TRUE(filesys_exists(cameratest::text(jpeg_path)));
  // Copied back meanwhile: a new inode, its bytes still the photo's.
  copy_in_place(raw_path);
  tltest::log_capture log;
  run_downloads();

  ASSERT_EQ(array_size(dev->objects), 2u);
  EXPECT_EQ(str(raw.photo.key), raw_key);
  EXPECT_EQ(str(raw.photo.original_name), "DSC_0002.NEF");
  EXPECT_EQ(str(jpeg.photo.original_name), "DSC_0002.JPG");
  EXPECT_EQ(str(filename_str(raw.photo.file)), raw_path);
  EXPECT_EQ(str(filename_str(jpeg.photo.file)), jpeg_path);
  EXPECT_EQ(file_text(raw.photo.file), std::string(3000, char(9)));
  EXPECT_EQ(file_text(jpeg.photo.file), bytes_text(imagetest::make_jpeg(64, 48, 9)));
  EXPECT_EQ(files_in(options.download_path).size(), 2u);
  EXPECT_TRUE(log.contains("12345] removed replaced photo: " + raw_path));
  EXPECT_EQ(camera().batch_num, batch);
}

TEST_F(MtpObjects, AFailedReshootDownloadKeepsTheOldFile) {
  connect();
  mtpobject_t& o = announce(card_object("IMG_0001.JPG", imagetest::make_jpeg(32, 24, 1)));
  run_downloads();
  const std::string old_path = str(filename_str(o.photo.file));
  const uint32_t old_handle = o.info.handle;
  cam.add_fault({GET_OBJECT, -1, 0, -1, fault_kind_t::Response, ptptest::INVALID_HANDLE, 0});
  mtpdevice_reshoot(dev, o, 3);
  for (int i = 0; i < 4 && !has_task(3); ++i) cycle_after(20);
  run_downloads();
  EXPECT_TRUE(task_done(3, true));
  EXPECT_NE(o.info.handle, old_handle);
  EXPECT_FALSE(o.is_saved);
  EXPECT_EQ(camera().num_downloads_failed, 1u);
  EXPECT_EQ(tltest::read_file(old_path), bytes_text(imagetest::make_jpeg(32, 24, 1)));
}

// A record still waiting for its download is not filled with another file,
// and a capture whose photos no longer stand together is not redirected.
TEST_F(MtpObjects, ReshootRedirectsOnlyWithinOneSettledCapture) {
  connect();
  shoot_raw_and_jpeg();
  options.default_storage = "Card";
  script_pair("DSC_0001", 1);
  mtpdevice_set_cameraproperty(dev, CAMERAPROPERTYTYPE_Storage, cameratest::text("Card"));
  capture(1);
  ASSERT_EQ(array_size(dev->objects), 2u);
  mtpobject_t& first = *array_get(dev->objects, 0);
  mtpobject_t& second = *array_get(dev->objects, 1);

  ASSERT_TRUE(mtpdevice_download(dev, first, 4));
  tltest::log_capture log;
  mtpdevice_reshoot(dev, second, 6);
  EXPECT_TRUE(log.contains("12345] cannot reshoot a photo whose download is still pending"));
  EXPECT_EQ(dev->reshoot_object, nullptr);
  cycle();
  EXPECT_TRUE(task_done(6, false));
  run_downloads();
  EXPECT_TRUE(task_done(4, true));

  // The first photo's place in the capture, as a relink leaves it.
  first.capture_index = 1;
  mtpdevice_reshoot(dev, second, 7);
  EXPECT_EQ(dev->reshoot_object, &second);
  mtpdevice_disconnect(dev);
}

// ---- [SECTION] Save pipeline --------------------------------------------------------------------

namespace {

// A JPEG of a QR code with an EXIF block: f/5.6, 1/250 s, ISO 200, 50 mm.
ptptest::bytes_t qr_photo_with_exif(const std::wstring& code) {
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setMargin(4);
  writer.setEncoding(ZXing::CharacterSet::UTF8);
  const ZXing::BitMatrix m = writer.encode(code, 300, 300);
  const uint32_t w = 640, h = 480;
  ptptest::bytes_t rgb(size_t(w) * h * 3, 255);
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x)
      if (m.get(x, y))
        for (int c = 0; c < 3; ++c) rgb[(size_t(y + 90) * w + size_t(x + 170)) * 3 + size_t(c)] = 0;
  imagetest::pixels px(w, h, PIXELFORMAT_RGB_888, rgb);
  const ptptest::bytes_t jpeg = imagetest::encode_jpeg(px);
  using namespace imagebytes;
  bytes_t tiff = tiff_header();
  const uint32_t exif_ifd = append_ifd(tiff, {rational(33434, 1, 250), rational(33437, 56, 10), shorts(34855, {200}),
                                              ascii(36867, "2024:05:06 07:08:09"), rational(37386, 50, 1)});
  const uint32_t ifd0 = append_ifd(tiff, {shorts(274, {1}), longs(34665, {exif_ifd})});
  set_ifd0(tiff, ifd0);
  return with_app1(jpeg, cat({bytes_t{'E', 'x', 'i', 'f', 0, 0}, tiff}));
}

std::string pyramid_level(const photo_t& p, int level) {
  return str(dirname_str(get_datadir())) + "/cache/" + std::to_string(level) + "/" + str(p.key) + "_" +
         std::to_string(level) + ".jpeg";
}

}  // namespace

// One decode serves the barcode scan and the thumbnails; the barcode names
// the photo; size and EXIF come from the bytes.
TEST_F(MtpObjects, SavedPhotoIsScannedNamedByItsBarcodeAndGivenThumbnails) {
  options.auto_scan_barcode = true;
  options.filename_expression = "[Z]_[S4]";
  connect();
  const ptptest::bytes_t jpeg = qr_photo_with_exif(L"ORDER-77");
  ptptest::object_t photo = card_object("IMG_0001.JPG", jpeg);
  photo.width = 0;
  photo.height = 0;
  mtpobject_t& o = announce(photo);
  run_downloads();
  const photo_t& p = o.photo;
  ASSERT_TRUE(o.is_saved);
  EXPECT_TRUE(p.is_scanned);
  EXPECT_EQ(str(p.barcode), "ORDER-77");
  EXPECT_EQ(str(p.name), "ORDER-77_0001.JPG");
  EXPECT_EQ(file_text(p.file), bytes_text(jpeg));
  EXPECT_EQ(p.width, 640u);
  EXPECT_EQ(p.height, 480u);
  EXPECT_EQ(p.orientation, ORIENTATION_None);
  EXPECT_NE(str(p.aperture).find("5.6"), std::string::npos) << str(p.aperture);
  EXPECT_EQ(str(p.iso), "200");
  EXPECT_FALSE(string_is_empty(p.shutter_speed));
  EXPECT_FALSE(string_is_empty(p.focal_length));
  EXPECT_EQ(str(p.hash), hash_of(jpeg));
  EXPECT_TRUE(filesys_exists(cameratest::text(pyramid_level(p, 1))));
  EXPECT_EQ(p.location, PHOTOLOCATION_LocalDisk);
}

// Without a scan the thumbnails are made from the saved file, and only when
// image caching is on.
TEST_F(MtpObjects, ThumbnailsOfUnscannedPhotosFollowTheCacheSetting) {
  connect();
  tltest::config_scope setting;
  config_register(setting, cameratest::text("tlcamera.cache_images"), cameratest::text("false"));
  int n = 0;
  for (bool cache : {false, true}) {
    SCOPED_TRACE(cache);
    config_set(setting, cameratest::text(cache ? "true" : "false"));
    mtpobject_t& o = announce(card_object("IMG_000" + std::to_string(++n) + ".JPG", imagetest::make_jpeg(300, 200, 3)));
    run_downloads();
    ASSERT_TRUE(o.is_saved);
    EXPECT_FALSE(o.photo.is_scanned);
    EXPECT_EQ(filesys_exists(cameratest::text(pyramid_level(o.photo, 1))), cache);
  }
  config_set(setting, cameratest::text("false"));
}

// A file the RAW reader refuses (LibRaw would write past its own object for
// it) is saved as it came, without size or thumbnails.
TEST_F(MtpObjects, AFileTheRawReaderRefusesIsStillSaved) {
  connect();
  tltest::config_scope setting;
  config_register(setting, cameratest::text("tlcamera.cache_images"), cameratest::text("false"));
  config_set(setting, cameratest::text("true"));
  tltest::log_capture log;
  const ptptest::bytes_t raw = imagetest::cfa36_file();
  ptptest::object_t photo = card_object("IMG_0001.DNG", raw);
  photo.width = 0;
  photo.height = 0;
  mtpobject_t& o = announce(photo);
  run_downloads();
  config_set(setting, cameratest::text("false"));
  ASSERT_TRUE(o.is_saved);
  EXPECT_EQ(file_text(o.photo.file), bytes_text(raw));
  EXPECT_EQ(o.photo.width, 0u);
  EXPECT_FALSE(filesys_exists(cameratest::text(pyramid_level(o.photo, 1))));
  EXPECT_TRUE(log.contains("36-value CFA pattern entry"));
}

// A reshot photo keeps its key; its thumbnails are the new photo's.
TEST_F(MtpObjects, ReshootRebuildsTheThumbnails) {
  connect();
  tltest::config_scope setting;
  config_register(setting, cameratest::text("tlcamera.cache_images"), cameratest::text("false"));
  config_set(setting, cameratest::text("true"));
  mtpobject_t& o = announce(card_object("IMG_0001.JPG", imagetest::make_jpeg(300, 200, 3)));
  run_downloads();
  const std::string level1 = pyramid_level(o.photo, 1);
  ASSERT_TRUE(filesys_exists(cameratest::text(level1)));
  ptptest::capture_script_t script;
  script.objects = {card_object("IMG_0002.JPG", imagetest::make_jpeg(200, 300, 5))};
  cam.set_capture(script);
  mtpdevice_reshoot(dev, o, 2);
  for (int i = 0; i < 4 && !has_task(2); ++i) cycle_after(20);
  run_downloads();
  config_set(setting, cameratest::text("false"));
  ASSERT_TRUE(o.is_saved);
  EXPECT_EQ(pyramid_level(o.photo, 1), level1);
  const std::string text = tltest::read_file(level1);
  const ptptest::bytes_t bytes(text.begin(), text.end());
  tltest::bytes_view view(bytes);
  imagetest::imagecodec_scope codec;
  imagetest::exif_scope exif;
  imageformat_t format = IMAGEFORMAT_Unknown;
  surface_t surface;
  surface_init(surface);
  ASSERT_TRUE(imagecodec_query(codec, view, format, surface, exif));
  EXPECT_EQ(surface.width, 100u);
  EXPECT_EQ(surface.height, 150u);
}

// Disk mode: the record of a photo saved and taken off the card lets go of
// its texts, and a reshoot of it still replaces its file under its key and
// name; a photo still on the card keeps its record whole.
TEST_F(MtpObjects, ASavedPhotoOffTheCameraKeepsWhatAReshootNeeds) {
  options.default_storage = "Disk";
  connect();
  mtpobject_t& o = announce(card_object("IMG_0001.JPG", imagetest::make_jpeg(32, 24, 1)));
  run_downloads();
  ASSERT_TRUE(o.is_saved);
  ASSERT_FALSE(o.exists);
  const std::string key = str(o.photo.key), path = str(filename_str(o.photo.file));
  for (const string_t* s : {&o.photo.original_name, &o.photo.original_path, &o.photo.date_captured, &o.photo.hash,
                            &o.photo.name, &o.photo.extension, &o.info.filename})
    EXPECT_EQ(s->buffer.storage, BUFFERSTORAGE_ConstReference) << str(*s);
  EXPECT_EQ(str(o.photo.computed_name), "VLP_0001.JPG");

  ptptest::capture_script_t script;
  script.objects = {card_object("IMG_0002.JPG", imagetest::make_jpeg(32, 24, 7))};
  cam.set_capture(script);
  tltest::log_capture log;
  mtpdevice_reshoot(dev, o, 2);
  for (int i = 0; i < 4 && !has_task(2); ++i) cycle_after(20);
  run_downloads();
  EXPECT_TRUE(task_done(2, true));
  EXPECT_TRUE(o.is_saved);
  EXPECT_EQ(str(o.photo.key), key);
  EXPECT_EQ(str(filename_str(o.photo.file)), path);
  EXPECT_EQ(file_text(o.photo.file), bytes_text(imagetest::make_jpeg(32, 24, 7)));
  EXPECT_EQ(files_in(options.download_path).size(), 1u);
  EXPECT_TRUE(log.contains("12345] removed replaced photo: " + path));
}

// A device keeps every photo of its life: the old ones saved and off the
// camera give up their object for a small record, and come back whole for a
// reshoot of their capture.
TEST_F(MtpObjects, OldPhotosOffTheCameraAreRetiredAndComeBackWholeForAReshoot) {
  options.default_storage = "Disk";
  connect();
  shoot_raw_and_jpeg();
  const uint64_t captures = MTPDEVICE_WHOLE_OBJECTS / 2 + 2;
  for (uint64_t i = 0; i < captures; ++i) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "DSC_%04u", unsigned(i + 1));
    script_pair(stem, uint8_t(i + 1));
    capture(uint32_t(i + 1));
  }
  ASSERT_EQ(mtpdevice_num_objects(dev), 2 * captures);
  struct kept_t {
    std::string key, path, computed, session, origin;
    uint32_t sequence;
  };
  std::vector<kept_t> before;
  for (uint64_t i = 0; i < 4; ++i) {
    const photo_t& p = array_get(dev->objects, i)->photo;
    before.push_back({str(p.key), str(filename_str(p.file)), str(p.computed_name), str(p.session_name), str(p.origin),
                      p.sequence_num});
  }
  std::vector<std::string> told;
  mtpdevice_retire_objects(
      dev, [](const string_t& key, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(str(key)); }, &told);
  // The newest stay whole; the first two captures are records now.
  EXPECT_EQ(told, (std::vector<std::string>{before[0].key, before[1].key, before[2].key, before[3].key}));
  for (uint64_t i = 0; i < 2 * captures; ++i) EXPECT_EQ(mtpdevice_whole_object(dev, i) == nullptr, i < 4) << i;
  EXPECT_EQ(str(mtpdevice_object_key(dev, 2)), before[2].key);

  // The first capture's JPEG, asked for by its place, is the photo it was.
  mtpobject_t* jpeg = mtpdevice_object(dev, 1);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(str(jpeg->photo.key), before[1].key);
  EXPECT_EQ(str(filename_str(jpeg->photo.file)), before[1].path);
  EXPECT_EQ(str(jpeg->photo.computed_name), before[1].computed);
  EXPECT_EQ(str(jpeg->photo.session_name), before[1].session);
  EXPECT_EQ(str(jpeg->photo.origin), before[1].origin);
  EXPECT_EQ(jpeg->photo.sequence_num, before[1].sequence);
  EXPECT_EQ(jpeg->capture_index, 1u);
  EXPECT_TRUE(jpeg->is_saved);
  EXPECT_FALSE(jpeg->exists);

  // Its reshoot starts from the capture's RAW, rebuilt too, and replaces both.
  script_pair("DSC_0100", 77);
  tltest::log_capture log;
  mtpdevice_reshoot(dev, *jpeg, 50);
  ASSERT_NE(dev->reshoot_object, nullptr);
  EXPECT_EQ(dev->reshoot_object, mtpdevice_whole_object(dev, 0));
  for (int i = 0; i < 4 && !has_task(50); ++i) cycle_after(20);
  run_downloads();
  EXPECT_TRUE(task_done(50, true));
  for (uint64_t i = 0; i < 2; ++i) {
    const mtpobject_t* o = mtpdevice_whole_object(dev, i);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(str(o->photo.key), before[i].key);
    EXPECT_EQ(str(filename_str(o->photo.file)), before[i].path);
    EXPECT_TRUE(log.contains("12345] removed replaced photo: " + before[i].path));
  }
  EXPECT_EQ(file_text(mtpdevice_whole_object(dev, 0)->photo.file), std::string(3000, char(77)));
  EXPECT_EQ(files_in(options.download_path).size(), 2 * captures);
  EXPECT_EQ(mtpdevice_num_objects(dev), 2 * captures);

  // One asked for and left alone goes back to its record.
  ASSERT_NE(mtpdevice_object(dev, 2), nullptr);
  told.clear();
  mtpdevice_retire_objects(
      dev, [](const string_t& key, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(str(key)); }, &told);
  EXPECT_NE(std::find(told.begin(), told.end(), before[2].key), told.end());
  EXPECT_EQ(mtpdevice_whole_object(dev, 2), nullptr);
}

// A burst of RAW+JPEG captures announced faster than they download, the
// owner retiring old photos at every cycle end meanwhile: every photo is
// saved whole under its capture's name, and the retired ones come back as
// they were.
TEST_F(MtpObjects, RetirementDuringABurstOfRawAndJpegCapturesLosesNoPhoto) {
  options.default_storage = "Disk";
  connect();
  shoot_raw_and_jpeg();
  std::vector<std::string> told;
  auto owner_cycle = [&] {
    cycle_after(20);
    mtpdevice_retire_objects(
        dev, [](const string_t& key, void* c) { static_cast<std::vector<std::string>*>(c)->push_back(str(key)); },
        &told);
  };
  auto raw_bytes = [](unsigned n) { return ptptest::bytes_t(3000, uint8_t(n)); };
  auto jpeg_bytes = [](unsigned n) { return imagetest::make_jpeg(64, 48, uint8_t(n)); };
  const unsigned bursts = 3, per_burst = 8;
  unsigned shot = 0;
  for (unsigned b = 0; b < bursts; ++b) {
    for (unsigned c = 0; c < per_burst; ++c) {
      ++shot;
      char stem[16];
      std::snprintf(stem, sizeof stem, "DSC_%04u", shot);
      ptptest::object_t raw = card_object(std::string(stem) + ".NEF", raw_bytes(shot));
      raw.format = 0x3000;
      cam.add_object(raw, true);
      cam.add_object(card_object(std::string(stem) + ".JPG", jpeg_bytes(shot)), true);
    }
    ASSERT_TRUE(tltest::eventually([&] {
      owner_cycle();
      return mtpdevice_num_objects(dev) == 2 * uint64_t(shot);
    }));
    // Half of the queue downloaded before the next burst comes.
    for (unsigned i = 0; i < per_burst && mtpdevice_has_pending_downloads(dev); ++i) {
      mtpdevice_execute_downloads(dev);
      owner_cycle();
    }
  }
  while (mtpdevice_has_pending_downloads(dev)) {
    mtpdevice_execute_downloads(dev);
    owner_cycle();
  }
  owner_cycle();

  const uint64_t n = 2 * uint64_t(shot);
  ASSERT_EQ(mtpdevice_num_objects(dev), n);
  EXPECT_EQ(told.size(), n - MTPDEVICE_WHOLE_OBJECTS);
  EXPECT_EQ(files_in(options.download_path).size(), n);
  EXPECT_EQ(cam.num_objects(), 0u) << "every photo saved, then taken off the camera";
  std::set<std::string> keys;
  for (uint64_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mtpdevice_whole_object(dev, i) == nullptr, i < n - MTPDEVICE_WHOLE_OBJECTS);
    const mtpobject_t* o = mtpdevice_object(dev, i);
    ASSERT_NE(o, nullptr);
    const unsigned capture = unsigned(i / 2) + 1;
    char name[32];
    std::snprintf(name, sizeof name, "VLP_%04u.%s", capture, i % 2 ? "JPG" : "NEF");
    EXPECT_TRUE(o->is_saved);
    EXPECT_EQ(o->capture_index, i % 2);
    EXPECT_EQ(o->photo.sequence_num, capture);
    EXPECT_EQ(str(o->photo.computed_name), name);
    EXPECT_EQ(str(filename_str(o->photo.file)), options.download_path + "/" + name);
    EXPECT_EQ(file_text(o->photo.file), bytes_text(i % 2 ? jpeg_bytes(capture) : raw_bytes(capture)));
    keys.insert(str(o->photo.key));
  }
  EXPECT_EQ(keys.size(), n) << "a key of its own for each photo";
}

// ---- [SECTION] Deleting, cleaning, relinking ----------------------------------------------------

TEST_F(MtpObjects, DeletingAndCleaningObjects) {
  options.default_storage = "Card";
  connect();
  mtpobject_t& o = announce(card_object("IMG_0001.JPG", imagetest::make_jpeg(32, 24, 1)));
  const uint32_t handle = o.info.handle;
  mtpdevice_update_end(dev);
  ASSERT_TRUE(mtpdevice_delete(dev, o));
  EXPECT_FALSE(cam.has_object(handle));
  EXPECT_FALSE(o.exists);
  EXPECT_EQ(o.photo.location, PHOTOLOCATION_Deleted);
  ASSERT_EQ(array_size(dev->updated_objects), 1u);
  EXPECT_EQ(array_get(dev->updated_objects, 0), &o);
  // Gone already: nothing is sent.
  EXPECT_TRUE(mtpdevice_delete(dev, o));
  EXPECT_EQ(cam.count(DELETE_OBJECT), 1u);

  // Not while a task runs; then every record goes, the camera untouched.
  announce(card_object("IMG_0002.JPG", imagetest::make_jpeg(32, 24, 2)));
  cam.set_capture(ptptest::capture_script_t{-1, {}, false});
  mtpdevice_capture(dev, cameratest::text(""), 2);
  EXPECT_FALSE(mtpdevice_clean(dev));
  mtpdevice_disconnect(dev);
  mtpdevice_connect(dev);
  const size_t calls = cam.calls().size();
  ASSERT_TRUE(mtpdevice_clean(dev));
  EXPECT_EQ(array_size(dev->objects), 0u);
  EXPECT_EQ(array_size(dev->updated_objects), 0u);
  EXPECT_EQ(cam.calls().size(), calls);
  EXPECT_EQ(cam.num_objects(), 1u);
}

// The persistent id decides when a file carries it; the path only otherwise,
// as file names repeat on a camera.
TEST_F(MtpObjects, RelinkFindsTheFileByItsPersistentIdThenByItsPath) {
  cam.set_object_properties(0x3801, {0xDC41});
  cam.list_operation(0x9801, true);
  cam.list_operation(0x9803, true);
  ptptest::object_t a = card_object("IMG_0001.JPG", imagetest::make_jpeg(32, 24, 1));
  a.puoid = ptptest::bytes_t(16, 0);
  a.puoid[0] = 0x01;
  ptptest::object_t b = a;
  b.puoid[0] = 0x02;
  ptptest::object_t c = card_object("IMG_0003.JPG", imagetest::make_jpeg(32, 24, 3));
  const uint32_t ha = cam.add_object(a, false), hb = cam.add_object(b, false), hc = cam.add_object(c, false);
  (void)ha;
  connect();
  const std::string pid_b = "00000000000000000000000000000002";

  struct row {
    const char* path;
    std::string pid;
    bool found;
    uint32_t handle;
  };
  const row rows[] = {{"IMG_0001.JPG", pid_b, true, hb},
                      {"IMG_0003.JPG", "ffffffffffffffffffffffffffffffff", true, hc},
                      {"IMG_0009.JPG", "", false, 0}};
  uint32_t n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    tltest::log_capture log;
    const bool ok = mtpdevice_relink(dev, cameratest::text("key-" + std::to_string(++n)), cameratest::text(r.path),
                                     cameratest::text(r.pid), 0x00010001, cameratest::text("SHOT_7"),
                                     cameratest::text("day one"), 3, 4, 5);
    ASSERT_EQ(ok, r.found);
    if (!r.found) {
      EXPECT_TRUE(log.contains(std::string("12345] failed to relink camera object: ") + r.path));
      continue;
    }
    EXPECT_TRUE(log.contains(std::string("12345] relinked camera object: ") + r.path));
    const mtpobject_t& o = *array_get(dev->objects, array_size(dev->objects) - 1);
    EXPECT_EQ(o.info.handle, r.handle);
    EXPECT_EQ(str(o.photo.key), "key-" + std::to_string(n));
    EXPECT_EQ(str(o.photo.computed_name), "SHOT_7");
    EXPECT_EQ(str(o.photo.session_name), "day one");
    EXPECT_EQ(o.photo.session_num, 3u);
    EXPECT_EQ(o.photo.batch_num, 4u);
    EXPECT_EQ(o.photo.sequence_num, 5u);
    EXPECT_EQ(o.photo.location, PHOTOLOCATION_Camera);
    EXPECT_TRUE(o.exists);
  }
  EXPECT_EQ(cam.count(GET_HANDLES), 1u);
  EXPECT_EQ(cam.count(GET_OBJECTINFO), 3u) << "every file's ObjectInfo is read once";
  EXPECT_EQ(array_size(dev->pending_downloads), 0u);
}

// ---- [SECTION] Worker thread --------------------------------------------------------------------

namespace {

struct worker_t {
  mtpdevice_t* device;
  std::thread::id id;
};

void run_one_download(void* context) {
  auto* w = static_cast<worker_t*>(context);
  w->id = std::this_thread::get_id();
  mtpdevice_execute_downloads(*w->device);
}

}  // namespace

// The owner hands the device to a download worker for each download and
// takes it back between them, as the transport manager does.
TEST_F(MtpObjects, DownloadsRunOnTheWorkerThatHasTheDevice) {
  connect();
  const ptptest::bytes_t jpeg = imagetest::make_jpeg(64, 48, 3);
  cam.add_object(card_object("IMG_0001.JPG", jpeg), true);
  cam.add_object(card_object("IMG_0002.JPG", jpeg), true);
  cycle_after(100);
  worker_t w{&dev.get(), {}};
  int handoffs = 0;
  while (mtpdevice_has_pending_downloads(dev) && handoffs < 8) {
    thread_t t;
    thread_init(t);
    ASSERT_TRUE(thread_run(t, cameratest::text("tl transport"), run_one_download, &w));
    thread_wait(t, 0, TIMEUNIT_Infinite);
    thread_term(t);
    cycle();
    ++handoffs;
  }
  EXPECT_EQ(handoffs, 2);
  ASSERT_NE(w.id, std::thread::id());
  EXPECT_NE(w.id, std::this_thread::get_id());
  for (const ptptest::call_t& c : cam.calls()) {
    if (c.code == GET_OBJECT) {
      EXPECT_EQ(c.thread, w.id);
    }
  }
  EXPECT_EQ(files_in(options.download_path).size(), 2u);
  EXPECT_EQ(camera().status, CAMERASTATUS_Ready);
}
