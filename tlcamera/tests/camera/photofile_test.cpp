// Photo files: camera keys, unique names, saving with the fallback folder,
// the record before the name, exclusive naming under concurrency, renaming,
// hashes and download rates.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "imagetest.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/camerakey.h"
#include "tl/camera/photofile.h"
#include "tl/core/file.h"
#include "tl/core/ownfolder.h"
#include "tl/core/pathsafe.h"
#include "tl/core/runtime.h"
#include "tl/image/imagecodec.h"
#include "tltest.h"

using namespace tl;
using cameratest::s;
using cameratest::text;

namespace {

using tltest::read_file;
using tltest::write_file;

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The outputs of one save or rename.
struct result {
  text name;
  filename_scope file;
  std::string path() const { return s(filename_str(file)); }
};

bool save(const std::string& dir, const std::string& fallback, const std::string& name, const std::string& ext,
          bool unique, const std::string& bytes, result& r, bool* complete = nullptr) {
  buffer_t b = buffer_make(bytes.data(), bytes.size());
  bool is_complete = false;
  bool ok = save_photo(text(dir), text(fallback), text(name), text(ext), unique, r.name, r.file, b, is_complete);
  if (complete) *complete = is_complete;
  return ok;
}

std::string make_jpeg() {
  imagetest::pixelbuffer_scope pb;
  EXPECT_TRUE(pixelbuffer_alloc(pb, 16, 8, PIXELFORMAT_RGB_888, ORIENTATION_None));
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  EXPECT_TRUE(pixelbuffer_lock(pb, nullptr, stride, p));
  for (uint32_t y = 0; y < 8; ++y) std::memset(p + y * stride, int(y * 30), 16 * 3);
  pixelbuffer_unlock(pb);
  const imagetest::bytes_t jpeg = imagetest::encode_jpeg(pb);
  return std::string(jpeg.begin(), jpeg.end());
}

}  // namespace

TEST(CameraKey, SerialTrimAndKey) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{" 000123 ", "123"}, {"0000", "0"}, {"012034", "12034"}, {"  ", "0"}, {"\t42\n", "42"}};
  for (const auto& c : cases) {
    text v(c.in);
    trim_serial_number(v);
    EXPECT_EQ(s(v), c.out) << c.in;
  }
  text key("kept");
  EXPECT_FALSE(compute_camera_key(key, text("123"), text("Nikon"), text("")));
  EXPECT_EQ(s(key), "kept");
  EXPECT_TRUE(compute_camera_key(key, text("123"), text("Nikon"), text("Z 9")));
  EXPECT_EQ(s(key), "Nikon|Z 9|123");
}

TEST(PhotoFile, FindTakesTheNextFreeSuffix) {
  const std::string dir = tltest::make_temp_dir("find");
  write_file(dir + "/IMG_1.JPG", "a");
  write_file(dir + "/IMG_1_1.JPG", "b");
  result r;
  ASSERT_TRUE(save(dir, dir, "IMG_1.JPG", "", true, "c", r));
  EXPECT_EQ(s(r.name), "IMG_1_2.JPG");
  EXPECT_EQ(r.path(), dir + "/IMG_1_2.JPG");
  ASSERT_TRUE(find_photo_filename(text(dir), text("IMG_1.CR3"), text("jpg"), r.name, r.file));
  EXPECT_EQ(s(r.name), "IMG_1.jpg");
  // The tries themselves, as a later start looks for a photo by its name.
  for (unsigned n = 0; n < 3; ++n) {
    ASSERT_TRUE(photo_filename_try(text(dir), text("IMG_1.CR3"), text(".JPG"), n, r.file));
    EXPECT_EQ(r.path(), dir + (n == 0 ? "/IMG_1.JPG" : "/IMG_1_" + std::to_string(n) + ".JPG"));
  }

  // Names that climb out are refused, not followed.
  tltest::log_capture log;
  EXPECT_FALSE(find_photo_filename(text(dir), text("..\\..\\x"), text(".JPG"), r.name, r.file));
  EXPECT_EQ(s(r.name), "");
  EXPECT_FALSE(filename_is_valid(r.file));
  EXPECT_FALSE(find_photo_filename(text(dir), text("day/.JPG"), text(""), r.name, r.file));
  EXPECT_FALSE(photo_filename_try(text(dir), text("..\\..\\x"), text(".JPG"), 1, r.file));
  EXPECT_FALSE(filename_is_valid(r.file));
}

// A name whose last component is an extension alone names a hidden file, not
// a photo: refused with or without an extension to put in its place.
TEST(PhotoFile, NamesWithoutStemAreRefused) {
  const std::string dir = tltest::make_temp_dir("nostem");
  const std::string fallback = tltest::make_temp_dir("nostem_fallback");
  result saved;
  ASSERT_TRUE(save(dir, fallback, "IMG", ".JPG", true, "x", saved));
  const struct {
    const char* name;
    const char* ext;
  } cases[] = {{".JPG", ".JPG"}, {".JPG", ""}, {".JPG", "CR3"}, {"day/.JPG", ".JPG"}, {"day/.", ".JPG"}, {"", ".JPG"}};
  tltest::log_capture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " + " + c.ext);
    result r;
    EXPECT_FALSE(find_photo_filename(text(dir), text(c.name), text(c.ext), r.name, r.file));
    EXPECT_FALSE(save(dir, fallback, c.name, c.ext, true, "bytes", r));
    EXPECT_FALSE(filename_is_valid(r.file));
    EXPECT_FALSE(rename_photo(text(dir), text(c.name), text(c.ext), true, saved.file, r.name, r.file));
  }
  EXPECT_TRUE(exists(saved.path()));
  stringarray_t found;
  stringarray_init(found);
  filesys_find(text(dir), true, found);
  EXPECT_EQ(stringarray_size(found), 1u);
  stringarray_term(found);
  stringarray_init(found);
  filesys_find(text(fallback), true, found);
  EXPECT_EQ(stringarray_size(found), 0u);
  stringarray_term(found);
}

// Saves under one name go on from the last suffix given instead of trying
// every earlier one; the exclusive create still decides, so a name taken by
// someone else moves the photo on, and an emptied folder starts again.
TEST(PhotoFile, UniqueNamesGoOnFromTheLastSuffix) {
  const std::string dir = tltest::make_temp_dir("series");
  auto save_one = [&](const std::string& bytes) {
    result r;
    EXPECT_TRUE(save(dir, dir, "shoot/IMG", ".JPG", true, bytes, r));
    EXPECT_EQ(read_file(r.path()), bytes);
    return s(r.name);
  };
  EXPECT_EQ(save_one("0"), "shoot/IMG.JPG");
  EXPECT_EQ(save_one("1"), "shoot/IMG_1.JPG");
  EXPECT_EQ(save_one("2"), "shoot/IMG_2.JPG");

  // A name freed inside the series is not taken again while it goes on.
  ASSERT_EQ(::unlink((dir + "/shoot/IMG_1.JPG").c_str()), 0);
  EXPECT_EQ(save_one("3"), "shoot/IMG_3.JPG");

  // Names taken by another writer are stepped over.
  write_file(dir + "/shoot/IMG_4.JPG", "other");
  write_file(dir + "/shoot/IMG_5.JPG", "other");
  EXPECT_EQ(save_one("6"), "shoot/IMG_6.JPG");
  EXPECT_EQ(read_file(dir + "/shoot/IMG_4.JPG"), "other");

  // A rename under the name goes on from there too.
  result other, moved;
  ASSERT_TRUE(save(dir, dir, "shoot/other", ".JPG", true, "r", other));
  ASSERT_TRUE(rename_photo(text(dir), text("shoot/IMG"), text(".JPG"), true, other.file, moved.name, moved.file));
  EXPECT_EQ(s(moved.name), "shoot/IMG_7.JPG");
  EXPECT_EQ(save_one("8"), "shoot/IMG_8.JPG");

  // The folder emptied: the series starts again.
  stringarray_t files;
  stringarray_init(files);
  filesys_find(text(dir + "/shoot"), true, files);
  for (size_t i = 0; i < stringarray_size(files); ++i) ::unlink(string_cstr(stringarray_get(files, i)));
  stringarray_term(files);
  EXPECT_EQ(save_one("again"), "shoot/IMG.JPG");
  EXPECT_EQ(save_one("again 1"), "shoot/IMG_1.JPG");
}

namespace {

// Every name in a folder, hidden ones included.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What the recorder saw when the save ran it.
struct recorded_t {
  std::string dir, target, bytes, key;
  bool ok = true;
  int calls = 0;
  bool name_free = false;
  bool temp_whole = false;
  photofiletie_t tie{nullptr, 0, 0, 0};
  std::string tie_temp;
  bool tie_is_temp = false;
  std::vector<bool> seen;           // per call: the tie named the temporary, whole when it said so
  std::vector<uint64_t> digests;    // per call: the record's digest
  std::vector<std::string> hashes;  // per call: the record's hash
};

bool record_seen(void* user, const photo_t& photo, const photofiletie_t* tie) {
  recorded_t& r = *static_cast<recorded_t*>(user);
  ++r.calls;
  r.key = s(photo.key);
  r.name_free = !exists(r.target);
  r.tie = tie ? *tie : photofiletie_t{nullptr, 0, 0, 0};
  r.tie_temp = tie && tie->temp ? tie->temp : "";
  struct stat st;
  // The tie names the temporary: its path, device and inode, and once it is
  // whole, its modification time.
  r.tie_is_temp =
      tie && ::stat(r.tie_temp.c_str(), &st) == 0 && uint64_t(st.st_dev) == tie->device &&
      uint64_t(st.st_ino) == tie->inode &&
      (tie->modified_ns == 0 || tie->modified_ns == int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  r.temp_whole = r.tie_is_temp && read_file(r.tie_temp) == r.bytes;
  r.seen.push_back(r.tie_is_temp && (tie->modified_ns != 0) == r.temp_whole);
  r.digests.push_back(photo.file_digest);
  r.hashes.push_back(s(photo.hash));
  return r.ok;
}

}  // namespace

// A unique photo is written whole beside its name, its record (the
// recorder) comes before the name, and only then is it renamed under its
// unique name: the recorder finds the temporary whole and nothing under the
// name yet, with the digest and hash of its bytes (made beside the write, on
// a thread of its own for a large photo). A recorder that fails leaves the
// photo saved; no temporary stays.
TEST(PhotoFile, TheRecordComesBeforeTheNameAndNoTemporaryStays) {
  const struct {
    const char* what;
    bool taken;        // another file holds the name already
    bool recorder_ok;  // what the recorder answers
    const char* name;  // the name the photo gets
    size_t size;       // of its bytes
  } cases[] = {{"free name", false, true, "day/IMG.JPG", 100000},
               {"name taken", true, true, "day/IMG_1.JPG", 100000},
               {"recorder fails", false, false, "day/IMG.JPG", 100000},
               {"large photo", false, true, "day/IMG.JPG", size_t(3) << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = tltest::make_temp_dir(std::string("record_first_") + (c.taken ? "t" : "f") +
                                                  (c.recorder_ok ? "1" : "0") + std::to_string(c.size));
    ASSERT_EQ(::mkdir((dir + "/day").c_str(), 0755), 0);
    if (c.taken) write_file(dir + "/day/IMG.JPG", "someone else's");
    recorded_t seen;
    seen.dir = dir + "/day";
    seen.target = dir + "/" + c.name;
    seen.bytes = std::string(c.size, 'p') + c.what;
    for (size_t i = 0; i < c.size; i += 4099) seen.bytes[i] = char(i / 4099);
    seen.ok = c.recorder_ok;
    cameratest::photo_scope photo;
    string_set(photo->key, "the-key");
    photo->is_image = true;
    cameracontext_scope ctx;
    cameracontext_set_recorder(ctx, record_seen, &seen);
    result r;
    buffer_t b = buffer_make(seen.bytes.data(), seen.bytes.size());
    bool complete = false;
    const bool ok = save_photo(text(dir), text(dir), text("day/IMG"), text(".JPG"), true, r.name, r.file, b, complete,
                               &photo.get());
    cameracontext_set_recorder(ctx, nullptr, nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(s(r.name), c.name);
    EXPECT_TRUE(read_file(r.path()) == seen.bytes);
    // Once made (the start then knows the temporary its own) and once whole.
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.seen, (std::vector<bool>{true, true}));
    EXPECT_EQ(seen.key, "the-key");
    EXPECT_TRUE(seen.name_free);
    EXPECT_TRUE(seen.temp_whole);
    const uint64_t digest = compute_photo_digest(b);
    EXPECT_EQ(seen.digests.back(), digest) << "in the record before the name";
    EXPECT_EQ(photo->file_digest, digest);
    text hash;
    compute_photo_hash(hash, text("label"), b);
    EXPECT_EQ(seen.hashes.back(), s(hash)) << "the hash peers compare, made in the same pass";
    // The rename keeps what ties the record to the file.
    struct stat st;
    ASSERT_EQ(::stat(r.path().c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_ino), seen.tie.inode);
    EXPECT_EQ(uint64_t(st.st_dev), seen.tie.device);
    EXPECT_EQ(int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, seen.tie.modified_ns);
    if (c.taken) {
      EXPECT_EQ(read_file(dir + "/day/IMG.JPG"), "someone else's");
    }
    for (const std::string& name : names_in(dir + "/day")) EXPECT_FALSE(filesys_is_temp_name(name.c_str())) << name;
  }
}

TEST(PhotoFile, SaveMakesSubFoldersAndKeepsEveryPhoto) {
  const std::string dir = tltest::make_temp_dir("save");
  const std::string fallback = tltest::make_temp_dir("save_fallback");
  result a, b, c;
  ASSERT_TRUE(save(dir, fallback, "shoot/day_one/IMG", ".JPG", true, "one", a));
  EXPECT_EQ(a.path(), dir + "/shoot/day_one/IMG.JPG");
  EXPECT_EQ(s(a.name), "shoot/day_one/IMG.JPG");
  EXPECT_EQ(read_file(a.path()), "one");
  ASSERT_TRUE(save(dir, fallback, "shoot/day_one/IMG", ".JPG", true, "two", b));
  EXPECT_EQ(s(b.name), "shoot/day_one/IMG_1.JPG");
  EXPECT_EQ(read_file(a.path()), "one");
  EXPECT_EQ(read_file(b.path()), "two");

  // Without unique, the named file is replaced whole.
  ASSERT_TRUE(save(dir, fallback, "shoot/day_one/IMG", ".JPG", false, "three", c));
  EXPECT_EQ(c.path(), a.path());
  EXPECT_EQ(read_file(a.path()), "three");

  // A name of 300 bytes still saves, twice, each within the name limit.
  const std::string long_name(300, 'x');
  result l1, l2;
  ASSERT_TRUE(save(dir, fallback, long_name, ".JPG", true, "l1", l1));
  ASSERT_TRUE(save(dir, fallback, long_name, ".JPG", true, "l2", l2));
  EXPECT_NE(l1.path(), l2.path());
  EXPECT_EQ(s(filename_name(l1.file)).size(), PATHSAFE_MAX_NAME_BYTES);
  EXPECT_LE(s(filename_name(l2.file)).size(), PATHSAFE_MAX_NAME_BYTES);
  EXPECT_EQ(s(filename_ext(l2.file)), ".JPG");
  EXPECT_EQ(read_file(l2.path()), "l2");
}

// On a file system without a no-replace rename and hard links (FAT, exFAT,
// some network mounts) photos are saved into the photo folder all the same,
// under their names, "_1" when a name is taken, never over another file.
TEST(PhotoFileNoLinksChild, SavesOnIt) {
  const char* payload = tltest::child_begin();
  if (!payload || !tltest::without_links()) GTEST_SKIP() << "runs as the child of PhotoFileWithoutLinks";
  const std::string dir = tltest::make_temp_dir("card");
  const std::string fallback = tltest::make_temp_dir("card_fallback");
  write_file(dir + "/IMG_1.JPG", "theirs");
  tltest::log_capture log;
  result a, b, c;
  ASSERT_TRUE(save(dir, fallback, "IMG", ".JPG", true, "one", a));
  ASSERT_TRUE(save(dir, fallback, "IMG", ".JPG", true, "two", b));
  ASSERT_TRUE(save(dir, fallback, "IMG", ".JPG", true, "three", c));
  EXPECT_EQ(a.path(), dir + "/IMG.JPG");
  EXPECT_EQ(b.path(), dir + "/IMG_2.JPG");
  EXPECT_EQ(c.path(), dir + "/IMG_3.JPG");
  EXPECT_EQ(read_file(a.path()), "one");
  EXPECT_EQ(read_file(b.path()), "two");
  EXPECT_EQ(read_file(c.path()), "three");
  EXPECT_EQ(read_file(dir + "/IMG_1.JPG"), "theirs");
  EXPECT_FALSE(log.contains("saving photo to fallback location"));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"IMG.JPG", "IMG_1.JPG", "IMG_2.JPG", "IMG_3.JPG"}))
      << "no claim or temporary is left";
}

TEST(PhotoFileWithoutLinks, PhotosAreSavedUnderTheirNames) {
  const tltest::smalldisk_run run = tltest::run_without_links("PhotoFileNoLinksChild.SavesOnIt", "save");
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_TRUE(run.passed) << "the child's failures are printed above";
}

// The camera context's photo folder and fallback folder, as the options set them.
void set_photo_folders(const std::string& download, const std::string& fallback) {
  cameracontext_scope ctx;
  cameratest::message m;
  msgbuilder_add(m, CAMERAFIELD_DownloadPath, text(download));
  msgbuilder_add(m, CAMERAFIELD_FallbackPath, text(fallback));
  cameracontext_scan_options(ctx, m.root());
}

size_t lines_with(const tltest::log_capture& log, const std::string& part) {
  size_t n = 0;
  for (const std::string& line : log.lines()) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

// A photo folder saved into this session that is gone (its disk pulled:
// here renamed away) takes no photo and is not made again: photos go to
// the fallback folder, with one Error naming the photo folder. Back again,
// it takes photos, sub-folders of a name made inside it as ever.
TEST(PhotoFile, APhotoFolderThatIsGoneIsNotMadeAgain) {
  const std::string base = tltest::make_temp_dir("gone");
  const std::string dir = base + "/Shoot", away = base + "/Shoot.away";
  const std::string fallback = tltest::make_temp_dir("gone_fallback");
  set_photo_folders(dir, fallback);
  result first, second, third, back;
  ASSERT_TRUE(save(dir, fallback, "VLP_1", ".JPG", true, "one", first));
  EXPECT_EQ(first.path(), dir + "/VLP_1.JPG") << "made at the first save, as at the start";
  ASSERT_EQ(::rename(dir.c_str(), away.c_str()), 0);
  const std::string error = "photo folder " + dir +
                            " is not there, its disk may be absent or it was removed; photos go to the fallback "
                            "folder: " +
                            fallback;
  {
    tltest::log_capture log;
    ASSERT_TRUE(save(dir, fallback, "day/VLP_2", ".JPG", true, "two", second));
    ASSERT_TRUE(save(dir, fallback, "VLP_3", ".JPG", true, "three", third));
    EXPECT_EQ(second.path(), fallback + "/day/VLP_2.JPG");
    EXPECT_EQ(third.path(), fallback + "/VLP_3.JPG");
    EXPECT_FALSE(exists(dir)) << "not made again on the disk below";
    EXPECT_EQ(lines_with(log, error), 1u) << "said once";
    EXPECT_EQ(lines_with(log, "saving photo to fallback location"), 2u);
  }
  ASSERT_EQ(::rename(away.c_str(), dir.c_str()), 0);
  {
    tltest::log_capture log;
    ASSERT_TRUE(save(dir, fallback, "day/VLP_4", ".JPG", true, "four", back));
    EXPECT_EQ(back.path(), dir + "/day/VLP_4.JPG");
    EXPECT_TRUE(log.contains("photo folder is there again, photos go to it: " + dir));
  }
  EXPECT_EQ(read_file(dir + "/VLP_1.JPG"), "one");
  // Another folder picked: missing, it is made at its first save as ever.
  result other;
  ASSERT_TRUE(save(base + "/Other", fallback, "VLP_5", ".JPG", true, "five", other));
  EXPECT_EQ(other.path(), base + "/Other/VLP_5.JPG");
  set_photo_folders("", "");
}

// A photo folder that was a mount point (a disk of its own) and is none now
// (the disk went, as a desktop's lazy unmount of a pulled disk leaves it)
// takes no photo: the folder left on the disk below stays empty.
TEST(PhotoFileMountChild, SavesOnIt) {
  const char* payload = tltest::child_begin();
  const char* disk = tltest::small_disk();
  if (!payload || !disk) GTEST_SKIP() << "runs as the child of PhotoFileOnAMountPoint";
  const std::string dir = disk;
  const std::string fallback = tltest::make_temp_dir("mount_fallback");
  set_photo_folders(dir, fallback);
  result first, second;
  ASSERT_TRUE(save(dir, fallback, "VLP_1", ".JPG", true, "one", first));
  EXPECT_EQ(first.path(), dir + "/VLP_1.JPG");
  ASSERT_EQ(::umount2(disk, MNT_DETACH), 0) << std::strerror(errno);
  ASSERT_FALSE(exists(dir + "/VLP_1.JPG")) << "the disk went";
  tltest::log_capture log;
  ASSERT_TRUE(save(dir, fallback, "VLP_2", ".JPG", true, "two", second));
  EXPECT_EQ(second.path(), fallback + "/VLP_2.JPG");
  EXPECT_TRUE(log.contains("photo folder " + dir + " is not there, its disk may be absent (" + dir +
                           " is no longer a mount point); photos go to the fallback folder: " + fallback));
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::is_empty(dir, ec)) << "nothing on the disk below";
  set_photo_folders("", "");
}

TEST(PhotoFileOnAMountPoint, PhotosGoToTheFallbackOnceItIsNoneAnyMore) {
  const tltest::smalldisk_run run = tltest::run_on_small_disk("PhotoFileMountChild.SavesOnIt", "mount", 1 << 20, 64);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_TRUE(run.passed) << "the child's failures are printed above";
}

// The folders a save makes carry the mark of the program's own folders: the
// photo folder and the sub-folders of the name, not a parent made on the way
// nor a folder that was there.
TEST(PhotoFile, TheFoldersASaveMakesCarryTheMark) {
  const std::string base = tltest::make_temp_dir("marked");
  const std::string fallback = tltest::make_temp_dir("marked_fallback");
  const std::string dir = base + "/new/photos";
  result r;
  ASSERT_TRUE(save(dir, fallback, "shoot/day/IMG", ".JPG", true, "one", r));
  EXPECT_EQ(r.path(), dir + "/shoot/day/IMG.JPG");
  for (const std::string& marked : {dir, dir + "/shoot", dir + "/shoot/day"})
    EXPECT_TRUE(ownfolder_is_own(text(marked))) << marked;
  for (const std::string& unmarked : {base, base + "/new"}) EXPECT_FALSE(ownfolder_is_own(text(unmarked))) << unmarked;
  result again;
  ASSERT_TRUE(save(base, fallback, "mine/IMG", ".JPG", true, "two", again));
  EXPECT_FALSE(ownfolder_is_own(text(base)));
  EXPECT_TRUE(ownfolder_is_own(text(base + "/mine")));
}

// The download folder cannot be made (its parent is a regular file, which
// stops even root): the photo goes to the fallback folder.
TEST(PhotoFile, FallbackFolderWhenTheDownloadFolderCannotBeMade) {
  const std::string base = tltest::make_temp_dir("blocked");
  write_file(base + "/file", "not a folder");
  const std::string fallback = tltest::make_temp_dir("fallback");
  tltest::log_capture log;
  result r;
  ASSERT_TRUE(save(base + "/file/photos", fallback, "day/IMG", ".JPG", true, "bytes", r));
  EXPECT_EQ(r.path(), fallback + "/day/IMG.JPG");
  EXPECT_EQ(read_file(r.path()), "bytes");
  EXPECT_TRUE(log.contains("saving photo to fallback location"));

  result both;
  EXPECT_FALSE(save(base + "/file/photos", base + "/file/other", "IMG", ".JPG", true, "bytes", both));
  EXPECT_EQ(s(both.name), "");
  EXPECT_FALSE(filename_is_valid(both.file));
  EXPECT_TRUE(log.contains("failed to save photo: " + base + "/file/other"));

  // A name that climbs out fails in both folders; nothing lands outside.
  result escape;
  EXPECT_FALSE(save(fallback, fallback, "../../escape", ".JPG", true, "x", escape));
  EXPECT_FALSE(exists(fallback + "/../escape.JPG"));
}

TEST(PhotoFile, TruncatedJpegIsSavedAndReported) {
  const std::string dir = tltest::make_temp_dir("jpeg");
  const std::string jpeg = make_jpeg();
  ASSERT_GT(jpeg.size(), 100u);
  tltest::log_capture log;
  result whole, cut;
  bool complete = false;
  ASSERT_TRUE(save(dir, dir, "whole", ".JPG", true, jpeg, whole, &complete));
  EXPECT_TRUE(complete);
  EXPECT_FALSE(log.contains("photo may be corrupted"));
  ASSERT_TRUE(save(dir, dir, "cut", ".JPG", true, jpeg.substr(0, jpeg.size() - 40), cut, &complete));
  EXPECT_FALSE(complete);
  EXPECT_TRUE(log.contains("photo may be corrupted"));
  EXPECT_EQ(read_file(cut.path()), jpeg.substr(0, jpeg.size() - 40));
  // Other formats are not judged.
  result raw;
  ASSERT_TRUE(save(dir, dir, "raw", ".CR3", true, "not a jpeg", raw, &complete));
  EXPECT_TRUE(complete);
}

// What counts as a whole download: never no bytes at all; a JPEG (or bytes
// that begin like one) when its marker walk reaches an end-of-image marker
// after its first scan, padding after it allowed; other bytes always.
TEST(PhotoFile, CompletenessOfSavedBytes) {
  const std::string dir = tltest::make_temp_dir("complete");
  const std::string jpeg = make_jpeg();
  const std::string sos("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
  // An APP1 segment that holds a whole thumbnail, end-of-image marker included.
  const std::string thumb = "\xFF\xD8\xFF\xD9";
  const std::string app1 = std::string("\xFF\xE1\x00", 3) + char(2 + thumb.size()) + thumb;
  const struct {
    const char* name;
    std::string bytes;
    bool complete;
  } cases[] = {
      {"empty", "", false},
      {"one FF byte", "\xFF", false},
      {"one other byte", "x", true},
      {"RAW or video", "not a jpeg", true},
      {"FF then another byte", std::string("\xFF\x00rest", 6), true},
      {"JPEG magic only", "\xFF\xD8", false},
      {"no scan, end marker", "\xFF\xD8\xFF\xD9", true},
      {"whole", jpeg, true},
      {"zero padding", jpeg + std::string(4096, '\0'), true},
      {"FF padding", jpeg + std::string(300, '\xFF'), true},
      {"padding with D9 bytes", jpeg + std::string(300, '\xD9'), true},
      {"cut in the scan", jpeg.substr(0, jpeg.size() - 40), false},
      {"cut before the end marker", jpeg.substr(0, jpeg.size() - 1), false},
      {"cut, padded", jpeg.substr(0, jpeg.size() - 2) + std::string(64, '\0'), false},
      {"end marker only in the thumbnail", std::string("\xFF\xD8", 2) + app1 + sos + "scan data", false},
      {"thumbnail, then a whole scan", std::string("\xFF\xD8", 2) + app1 + sos + "scan data\xFF\xD9", true},
      {"end marker early in the scan", std::string("\xFF\xD8", 2) + sos + "ab\xFF\xD9" + "garbage\xD9\xD9", true},
      // Only FF D9 ends the scan: a D9 after a data byte, after stuffing or
      // after a restart marker is data, so these bytes are cut short.
      {"cut in a scan holding bare D9 bytes",
       std::string("\xFF\xD8", 2) + sos + std::string("ab\xD9\xFF\x00\xD9\xFF\xD3\xD9\x12\xD9", 11), false},
      {"a segment longer than the bytes", std::string("\xFF\xD8\xFF\xE1\xFF\xFF", 6) + "\xFF\xD9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tltest::log_capture log;
    result r;
    bool complete = !c.complete;
    ASSERT_TRUE(save(dir, dir, "IMG", ".JPG", true, c.bytes, r, &complete));
    EXPECT_EQ(complete, c.complete);
    EXPECT_EQ(log.contains("photo may be corrupted"), !c.complete);
    EXPECT_EQ(read_file(r.path()), c.bytes);
  }
}

// Workers saving photos under one computed name at once: every photo gets a
// file of its own with its own bytes.
TEST(PhotoFile, ConcurrentSavesUnderOneNameLoseNothing) {
  const std::string dir = tltest::make_temp_dir("concurrent");
  const int threads = 8, per_thread = 25;
  std::vector<std::vector<std::string>> names(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      init();
      for (int i = 0; i < per_thread; ++i) {
        result r;
        const std::string bytes = "photo " + std::to_string(t) + "/" + std::to_string(i);
        if (save(dir, dir, "shoot/IMG", ".JPG", true, bytes, r)) names[t].push_back(r.path() + "|" + bytes);
      }
      term();
    });
  }
  for (std::thread& w : workers) w.join();
  std::set<std::string> paths;
  for (const auto& list : names) {
    EXPECT_EQ(list.size(), size_t(per_thread));
    for (const std::string& entry : list) {
      const size_t bar = entry.find('|');
      const std::string path = entry.substr(0, bar);
      EXPECT_TRUE(paths.insert(path).second) << path;
      EXPECT_EQ(read_file(path), entry.substr(bar + 1));
    }
  }
  stringarray_scope found;
  filesys_find(text(dir), true, found);
  EXPECT_EQ(stringarray_size(found), size_t(threads * per_thread));
}

// Cameras saving large photos at once: each record gets the digest and the
// hash of its own photo's bytes, made beside its write by a thread the
// saves before it left waiting.
TEST(PhotoFile, ConcurrentSavesEachGetTheirOwnDigest) {
  const std::string dir = tltest::make_temp_dir("concurrent_digest");
  const int threads = 6, per_thread = 4;
  std::vector<int> wrong(threads, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      init();
      for (int i = 0; i < per_thread; ++i) {
        std::string bytes(size_t(3) << 19, char('a' + t));
        bytes[size_t(i) * 997] = char(i);
        cameratest::photo_scope photo;
        photo->is_image = true;
        result r;
        buffer_t b = buffer_make(bytes.data(), bytes.size());
        bool complete = false;
        const bool ok = save_photo(text(dir), text(dir), text("IMG_" + std::to_string(t)), text(".JPG"), true, r.name,
                                   r.file, b, complete, &photo.get());
        text hash;
        compute_photo_hash(hash, text("label"), b);
        if (!ok || photo->file_digest != compute_photo_digest(b) || s(photo->hash) != s(hash) ||
            read_file(r.path()) != bytes)
          ++wrong[size_t(t)];
      }
      term();
    });
  }
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

TEST(PhotoFile, RenameMovesWithoutReplacing) {
  const std::string dir = tltest::make_temp_dir("rename");
  result a, b, moved;
  ASSERT_TRUE(save(dir, dir, "A", ".JPG", true, "a", a));
  ASSERT_TRUE(save(dir, dir, "B", ".JPG", true, "b", b));
  tltest::log_capture log;
  ASSERT_TRUE(rename_photo(text(dir), text("B"), text(".JPG"), true, a.file, moved.name, moved.file));
  EXPECT_EQ(s(moved.name), "B_1.JPG");
  EXPECT_EQ(read_file(dir + "/B.JPG"), "b");
  EXPECT_EQ(read_file(moved.path()), "a");
  EXPECT_FALSE(exists(a.path()));
  EXPECT_TRUE(log.contains("photo renamed to: " + moved.path()));

  // Its own name again: nothing moves.
  result same;
  ASSERT_TRUE(rename_photo(text(dir), text("B_1"), text(".JPG"), true, moved.file, same.name, same.file));
  EXPECT_EQ(same.path(), moved.path());

  // No folder is made, a missing file fails, and a climbing name is refused.
  result fail;
  EXPECT_FALSE(rename_photo(text(dir), text("new/C"), text(".JPG"), true, moved.file, fail.name, fail.file));
  EXPECT_EQ(s(fail.name), "");
  EXPECT_TRUE(log.contains("failed to rename photo: " + dir + "/new/C.JPG"));
  EXPECT_FALSE(rename_photo(text(dir), text("../C"), text(".JPG"), true, moved.file, fail.name, fail.file));
  EXPECT_TRUE(exists(moved.path()));
}

namespace {

// A photo as its save left it: its file and what shows the file is its own.
struct saved_t {
  result r;
  text hash;
  photofileproof_t proof;
};

void save_tied(const std::string& dir, const std::string& name, const std::string& bytes, saved_t& out) {
  buffer_t b = buffer_make(bytes.data(), bytes.size());
  bool complete = false;
  photofiletie_t tie{nullptr, 0, 0, 0};
  ASSERT_TRUE(save_photo(text(dir), text(dir), text(name), text(".jpg"), true, out.r.name, out.r.file, b, complete,
                         nullptr, &tie));
  ASSERT_NE(tie.inode, 0u);
  ASSERT_GT(tie.modified_ns, 0);
  compute_photo_hash(out.hash, text("label"), b);
  out.proof =
      photofileproof_t{bytes.size(), tie.device, tie.inode, tie.modified_ns, &out.hash.get(), compute_photo_digest(b)};
}

// A copy as `cp` makes one: a new inode, the bytes and (with `keep_time`) the
// time kept, as `cp -a` away and back does.
void copy_over(const std::string& path, bool keep_time) {
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Written beside it while it still holds its inode, so the copy has another.
  write_file(path + ".copy", read_file(path));
  ASSERT_EQ(::rename((path + ".copy").c_str(), path.c_str()), 0);
  if (keep_time) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  struct stat now;
  ASSERT_EQ(::stat(path.c_str(), &now), 0);
  ASSERT_NE(now.st_ino, st.st_ino) << "a new inode, as a copy back gives";
}

// A rename as a photo's takes it (its tie goes with the file).
void move(saved_t& photo, const std::string& dir, const std::string& name) {
  result to;
  ASSERT_TRUE(rename_photo(text(dir), text(name), text(".jpg"), true, photo.r.file, to.name, to.file));
  filename_set(photo.r.file, filename_str(to.file));
}

}  // namespace

// The one road that removes a photo's file takes it only while it is the
// very file its save wrote, wherever renames took it; anything else at the
// path stays, named in a Warning.
TEST(PhotoFile, APhotosFileIsRemovedOnlyWhileItIsItsOwn) {
  const std::string bytes = make_jpeg(), other = std::string(bytes.size(), 'u');
  struct row_t {
    const char* what;
    // Changes the folder after photo 1 (VLP_1.jpg) and photo 2 (VLP_2.jpg)
    // were saved; gives the path to remove, with photo 1's proof.
    std::function<std::string(const std::string& dir, saved_t& one, saved_t& two)> change;
    photoremoval_t result;
    std::vector<std::pair<std::string, std::string>> stays;  // name -> bytes, after the removal
    const char* says = nullptr;                              // the Warning's reason, when one is left
  };
  const auto unchanged = [](const std::string&, saved_t& one, saved_t&) { return one.r.path(); };
  const auto no_tie = [](saved_t& one) { one.proof.device = one.proof.inode = 0; };
  const auto no_bytes_proof = [](saved_t& one) {
    one.proof.hash = nullptr;
    one.proof.digest = 0;
  };
  const std::vector<row_t> rows = {
      {"the photo's own file", unchanged, PHOTOREMOVAL_Removed, {{"VLP_2.jpg", "two"}}},
      {"replaced by the user: same name, other bytes of its size",
       [&](const std::string&, saved_t& one, saved_t&) {
         ::unlink(one.r.path().c_str());
         write_file(one.r.path(), other);
         return one.r.path();
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", other}},
       "it is not the file the photo's save wrote"},
      {"its bytes under a new inode and time (a copy)",
       [&](const std::string&, saved_t& one, saved_t&) {
         copy_over(one.r.path(), false);
         return one.r.path();
       },
       PHOTOREMOVAL_Removed,
       {{"VLP_2.jpg", "two"}}},
      {"its bytes under a new inode, its time kept (cp -a away and back)",
       [&](const std::string&, saved_t& one, saved_t&) {
         copy_over(one.r.path(), true);
         return one.r.path();
       },
       PHOTOREMOVAL_Removed,
       {}},
      {"its file under another disk number (the disk replugged)",
       [&](const std::string&, saved_t& one, saved_t&) {
         one.proof.device += 1;
         return one.r.path();
       },
       PHOTOREMOVAL_Removed,
       {}},
      {"its file under another disk number, by its hash alone (a record without a digest)",
       [&](const std::string&, saved_t& one, saved_t&) {
         one.proof.device += 1;
         one.proof.digest = 0;
         return one.r.path();
       },
       PHOTOREMOVAL_Removed,
       {}},
      {"another disk number and other bytes of its size",
       [&](const std::string&, saved_t& one, saved_t&) {
         one.proof.device += 1;
         write_file(one.r.path(), other);
         return one.r.path();
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", other}},
       "it is not the file the photo's save wrote"},
      {"its time kept in whole seconds since (a file system that keeps no finer), no bytes to compare",
       [&](const std::string&, saved_t& one, saved_t&) {
         no_bytes_proof(one);
         const int64_t second = one.proof.modified_ns / 1000000000 * 1000000000;
         one.proof.modified_ns = second + 700000000;
         tltest::set_mtime(one.r.path(), second / 1000000000, 0);
         return one.r.path();
       },
       PHOTOREMOVAL_Removed,
       {}},
      {"its time a second off, no bytes to compare",
       [&](const std::string&, saved_t& one, saved_t&) {
         no_bytes_proof(one);
         const int64_t off = one.proof.modified_ns + 1000000001;
         tltest::set_mtime(one.r.path(), off / 1000000000, long(off % 1000000000));
         return one.r.path();
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", bytes}},
       "nothing shows it is still the photo's"},
      {"written over in place since",
       [&](const std::string&, saved_t& one, saved_t&) {
         write_file(one.r.path(), other);
         const timespec later[2] = {{0, UTIME_OMIT}, {time_t(one.proof.modified_ns / 1000000000) + 5, 0}};
         ::utimensat(AT_FDCWD, one.r.path().c_str(), later, 0);
         return one.r.path();
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", other}}},
      {"after a rename: the renamed file",
       [&](const std::string& dir, saved_t& one, saved_t&) {
         move(one, dir, "One");
         write_file(dir + "/VLP_1.jpg", other);
         return one.r.path();
       },
       PHOTOREMOVAL_Removed,
       {{"VLP_1.jpg", other}}},
      {"after a rename: its old path, now the user's",
       [&](const std::string& dir, saved_t& one, saved_t&) {
         move(one, dir, "One");
         write_file(dir + "/VLP_1.jpg", other);
         return dir + "/VLP_1.jpg";
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", other}, {"One.jpg", bytes}}},
      {"two renames onto each other's names: photo 2 at photo 1's old path",
       [&](const std::string& dir, saved_t& one, saved_t& two) {
         move(one, dir, "One");
         move(two, dir, "VLP_1");
         return dir + "/VLP_1.jpg";
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", "two"}, {"One.jpg", bytes}}},
      {"two renames onto each other's names: photo 1 where it went",
       [&](const std::string& dir, saved_t& one, saved_t& two) {
         move(one, dir, "One");
         move(two, dir, "VLP_1");
         return one.r.path();
       },
       PHOTOREMOVAL_Removed,
       {{"VLP_1.jpg", "two"}}},
      {"a folder at the path",
       [&](const std::string&, saved_t& one, saved_t&) {
         ::unlink(one.r.path().c_str());
         ::mkdir(one.r.path().c_str(), 0755);
         write_file(one.r.path() + "/inside.txt", "kept");
         return one.r.path();
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg/inside.txt", "kept"}}},
      {"a link to the photo at the path",
       [&](const std::string& dir, saved_t& one, saved_t&) {
         move(one, dir, "One");
         ::symlink(one.r.path().c_str(), (dir + "/VLP_1.jpg").c_str());
         return dir + "/VLP_1.jpg";
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", bytes}, {"One.jpg", bytes}}},
      {"no tie: its size and hash match",
       [&](const std::string&, saved_t& one, saved_t&) {
         no_tie(one);
         return one.r.path();
       },
       PHOTOREMOVAL_Removed,
       {}},
      {"no tie: other bytes of its size",
       [&](const std::string&, saved_t& one, saved_t&) {
         no_tie(one);
         write_file(one.r.path(), other);
         return one.r.path();
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", other}}},
      {"no tie: other bytes of its size, by its hash alone",
       [&](const std::string&, saved_t& one, saved_t&) {
         no_tie(one);
         one.proof.digest = 0;
         write_file(one.r.path(), other);
         return one.r.path();
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", other}},
       "its bytes are not the photo's"},
      {"no tie, no digest and no hash",
       [&](const std::string&, saved_t& one, saved_t&) {
         no_tie(one);
         no_bytes_proof(one);
         return one.r.path();
       },
       PHOTOREMOVAL_Left,
       {{"VLP_1.jpg", bytes}},
       "nothing shows it is still the photo's"},
      {"nothing at the path",
       [&](const std::string&, saved_t& one, saved_t&) {
         ::unlink(one.r.path().c_str());
         return one.r.path();
       },
       PHOTOREMOVAL_Missing,
       {}},
  };
  for (const row_t& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string dir = tltest::make_temp_dir("removal");
    saved_t one, two;
    ASSERT_NO_FATAL_FAILURE(save_tied(dir, "VLP_1", bytes, one));
    ASSERT_NO_FATAL_FAILURE(save_tied(dir, "VLP_2", "two", two));
    const std::string path = row.change(dir, one, two);
    tltest::log_capture log;
    filename_scope file;
    filename_set(file, text(path));
    EXPECT_EQ(remove_photo_file(file, one.proof), row.result);
    EXPECT_EQ(exists(path), row.result == PHOTOREMOVAL_Left);
    EXPECT_EQ(log.contains("photo file not removed, "), row.result == PHOTOREMOVAL_Left);
    if (row.result == PHOTOREMOVAL_Left) {
      EXPECT_TRUE(log.contains(": " + path)) << "the Warning names it";
      if (row.says) {
        EXPECT_TRUE(log.contains(std::string("photo file not removed, ") + row.says + ": " + path));
      }
    }
    for (const auto& [name, content] : row.stays) EXPECT_EQ(read_file(dir + "/" + name), content) << name;
  }
}

// Between the proof that a file is the photo's (or an abandoned temporary)
// and its removal, another file takes its name: that file stays.
TEST(PhotoFile, AFileThatTakesTheNameAfterItsProofStays) {
  const std::string bytes = make_jpeg();
  static std::string g_dir;
  struct seam {
    seam() {
      photofile_proven = [](const char* path) {
        write_file(g_dir + "/newcomer", "someone else's");
        ::rename((g_dir + "/newcomer").c_str(), path);
      };
    }
    ~seam() { photofile_proven = nullptr; }
  };
  const struct {
    const char* what;
    std::function<std::string(const std::string& dir)> act;  // gives the path it acted on
  } cases[] = {
      {"a photo's removal",
       [&](const std::string& dir) {
         saved_t one;
         save_tied(dir, "VLP_1", bytes, one);
         seam in_between;
         tltest::log_capture log;
         EXPECT_EQ(remove_photo_file(one.r.file, one.proof), PHOTOREMOVAL_Left);
         EXPECT_TRUE(log.contains("photo file not removed, it changed while it was looked at: " + one.r.path()));
         return one.r.path();
       }},
      {"an abandoned temporary's removal",
       [&](const std::string& dir) {
         text temp;
         int fd = -1;
         EXPECT_TRUE(photo_temp_open(text(dir), text("VLP_2"), text(".jpg"), temp, fd));
         ::close(fd);
         seam in_between;
         EXPECT_FALSE(photo_temp_remove_abandoned(temp, 0, 0, 0));
         return s(temp);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_dir = tltest::make_temp_dir("proven");
    const std::string path = c.act(g_dir);
    EXPECT_EQ(read_file(path), "someone else's");
  }
}

// The digest is the same however a download's parts cut the bytes, so the
// one made as a video streams past is the one its file gives when read back.
TEST(PhotoFile, ADigestIsTheSameHoweverTheBytesArrive) {
  std::string bytes(3 * PHOTODIGEST_BLOCK_BYTES + 12345, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 + i / 977);
  const uint64_t whole = compute_photo_digest(buffer_make(bytes.data(), bytes.size()));
  ASSERT_NE(whole, 0u);
  for (const size_t part : {size_t(1), size_t(4093), size_t(PHOTODIGEST_BLOCK_BYTES),
                            size_t(PHOTODIGEST_BLOCK_BYTES + 1), size_t(1) << 20}) {
    SCOPED_TRACE(part);
    photodigest_t d;
    photodigest_init(d);
    for (size_t at = 0; at < bytes.size(); at += part)
      photodigest_update(d, bytes.data() + at, std::min(part, bytes.size() - at));
    EXPECT_EQ(photodigest_value(d), whole);
    photodigest_term(d);
  }
  std::string changed = bytes;
  changed[PHOTODIGEST_BLOCK_BYTES + 5] ^= 1;
  EXPECT_NE(compute_photo_digest(buffer_make(changed.data(), changed.size())), whole);
  // Blocks of zeros of other lengths are told apart by the length.
  const std::string zeros(PHOTODIGEST_BLOCK_BYTES, '\0');
  EXPECT_NE(compute_photo_digest(buffer_make(zeros.data(), zeros.size())),
            compute_photo_digest(buffer_make(zeros.data(), zeros.size() - 1)));
  buffer_t empty;
  buffer_init(empty);
  EXPECT_NE(compute_photo_digest(empty), 0u) << "0 is kept for a digest not known";
  // Records on disk hold digests: the values stay what the definition gives
  // (worked out from the published fingerprints, apart from this code).
  const std::string some = "some bytes";
  EXPECT_EQ(compute_photo_digest(buffer_make(some.data(), some.size())), 0xDC1DCC68CC9335B3u);
  std::string two_blocks(2 * PHOTODIGEST_BLOCK_BYTES + 3, '\0');
  for (size_t i = 0; i < two_blocks.size(); ++i) two_blocks[i] = char(i * 7);
  EXPECT_EQ(compute_photo_digest(buffer_make(two_blocks.data(), two_blocks.size())), 0xEDFCD32D04A48749u);

  // A video streamed into its file, then copied back under a new inode: its
  // streamed digest removes it, where it has no hash.
  const std::string dir = tltest::make_temp_dir("digest");
  text temp, name;
  int fd = -1;
  ASSERT_TRUE(photo_temp_open(text(dir), text("MVI_1"), text(".mp4"), temp, fd));
  photodigest_t d;
  photodigest_init(d);
  for (size_t at = 0; at < bytes.size(); at += 10000) {
    const size_t n = std::min<size_t>(10000, bytes.size() - at);
    ASSERT_EQ(::write(fd, bytes.data() + at, n), ssize_t(n));
    photodigest_update(d, bytes.data() + at, n);
  }
  filename_scope file;
  photofiletie_t tie{nullptr, 0, 0, 0};
  ASSERT_TRUE(photo_temp_commit(text(dir), text("MVI_1"), text(".mp4"), temp, nullptr, name, file, fd, &tie));
  ::close(fd);
  const photofileproof_t proof{bytes.size(), tie.device, tie.inode, tie.modified_ns, nullptr, photodigest_value(d)};
  photodigest_term(d);
  EXPECT_EQ(proof.digest, whole);
  ASSERT_NO_FATAL_FAILURE(copy_over(s(filename_str(file)), true));
  EXPECT_EQ(remove_photo_file(file, proof), PHOTOREMOVAL_Removed);
  EXPECT_FALSE(exists(s(filename_str(file))));
}

TEST(PhotoFile, HashesOfBytesAndFiles) {
  const std::string dir = tltest::make_temp_dir("hash");
  text hash;
  buffer_t empty;
  buffer_init(empty);
  // Fingerprint32 of zero bytes and of "some bytes", worked out by hand
  // from the hash's published steps and checked against the library.
  compute_photo_hash(hash, text("label"), empty);
  EXPECT_EQ(s(hash), "DC56D17A");

  result r;
  ASSERT_TRUE(save(dir, dir, "IMG", ".JPG", true, "some bytes", r));
  text from_file;
  tltest::log_capture log;
  ASSERT_TRUE(compute_photo_hash(from_file, r.file));
  EXPECT_EQ(s(from_file), "5F5198BF");
  EXPECT_TRUE(log.contains("for photo: IMG.JPG - 5F5198BF"));
  text from_bytes;
  const std::string bytes = "some bytes";
  compute_photo_hash(from_bytes, text("label"), buffer_make(bytes.data(), bytes.size()));
  EXPECT_EQ(s(from_bytes), "5F5198BF");

  filename_scope missing;
  filename_set(missing, text(dir + "/missing.JPG"));
  EXPECT_FALSE(compute_photo_hash(from_file, missing));
  EXPECT_TRUE(log.contains("failed to compute hash for photo: " + dir + "/missing.JPG"));
}

TEST(PhotoFile, DownloadRateAndPowerDescription) {
  camera_t camera;
  camera_init(camera);
  string_set(camera.serial_number, "123");
  // A stopped timer that measured 500 ms.
  tl::timer_t timer{0, 0, time_compute_ticks(500, TIMEUNIT_Milliseconds)};
  EXPECT_FLOAT_EQ(compute_download_rate(camera, timer, 10485760), 20.0f);
  EXPECT_FLOAT_EQ(camera.download_rate, 20.0f);

  // No time elapsed: no rate, and never an infinite one.
  tl::timer_t stopped;
  timer_init(stopped);
  const float rate = compute_download_rate(camera, stopped, 10485760);
  EXPECT_TRUE(std::isfinite(rate));
  EXPECT_EQ(rate, 0.0f);
  camera_term(camera);

  text out("kept");
  compute_powerinfo_description(out, camerapowerinfo_t{CAMERAPOWERSOURCE_AC, 0});
  EXPECT_EQ(s(out), "A/C");
  compute_powerinfo_description(out, camerapowerinfo_t{CAMERAPOWERSOURCE_Battery, 80});
  EXPECT_EQ(s(out), "80 %");
  compute_powerinfo_description(out, camerapowerinfo_t{CAMERAPOWERSOURCE_Unknown, 0});
  EXPECT_EQ(s(out), "?");
  string_set(out, "kept");
  compute_powerinfo_description(out, camerapowerinfo_t{camerapowersource_t(9), 0});
  EXPECT_EQ(s(out), "kept");
}
