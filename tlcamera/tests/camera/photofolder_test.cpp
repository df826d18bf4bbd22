// The photo folder's state on real disks: ext4 images on loop devices and a
// FUSE share in a private mount namespace, a folder removed under a running
// program, folders whose rights were taken; what is made, where photos go,
// what is said, and when a photo's file counts as gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/photofile.h"
#include "tl/camera/photofolder.h"
#include "tltest.h"

using namespace tl;
using cameratest::s;
using cameratest::text;

namespace {

bool pf_there(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

uint64_t pf_device(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_dev) : 0;
}

std::string pf_quoted(const std::string& p) { return "'" + p + "'"; }

bool pf_shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool pf_on_path(const char* program) { return pf_shell(std::string("command -v ") + program); }

std::vector<std::string> pf_names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  return names;
}

size_t pf_lines_with(const tltest::log_capture& log, const std::string& part) {
  size_t n = 0;
  for (const std::string& line : log.lines()) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

void pf_set_folders(const std::string& download, const std::string& fallback) {
  cameracontext_scope ctx;
  cameratest::message m;
  msgbuilder_add(m, CAMERAFIELD_DownloadPath, text(download));
  msgbuilder_add(m, CAMERAFIELD_FallbackPath, text(fallback));
  cameracontext_scan_options(ctx, m.root());
}

// Where one save went ("" when it failed).
std::string pf_save(const std::string& dir, const std::string& fallback, const std::string& name) {
  text out_name;
  filename_scope out_file;
  const std::string bytes = "photo " + name;
  buffer_t b = buffer_make(bytes.data(), bytes.size());
  bool complete = false;
  if (!save_photo(text(dir), text(fallback), text(name), text(".JPG"), true, out_name, out_file, b, complete))
    return std::string();
  return s(filename_str(out_file));
}

// A small ext4 image, with the folders given made on it.
bool pf_make_image(const std::string& image, const std::string& scratch, std::initializer_list<const char*> folders) {
  if (!pf_shell("truncate -s 8M " + pf_quoted(image) + " && mkfs.ext4 -q -F " + pf_quoted(image))) return false;
  if (folders.size() == 0) return true;
  if (!pf_shell("mkdir -p " + pf_quoted(scratch) + " && mount -o loop " + pf_quoted(image) + " " + pf_quoted(scratch)))
    return false;
  bool ok = true;
  for (const char* f : folders) ok = ok && pf_shell("mkdir -p " + pf_quoted(scratch + "/" + f));
  return pf_shell("umount " + pf_quoted(scratch)) && ok;
}

// A disk at a folder: a loop device, or a FUSE daemon (killed for a dead share).
struct pfdisk_t {
  std::string image, at;
  pid_t daemon = -1;

  bool attach_loop() { return pf_shell("mount -o loop " + pf_quoted(image) + " " + pf_quoted(at)); }
  // The daemon is spawned, not forked: a fork of this process, threads and
  // all, could stop the copy before its exec.
  bool start_fuse() {
    std::vector<std::string> words = {"fuse2fs", "-f", "-o", "fakeroot", image, at};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "fuse2fs", nullptr, nullptr, argv.data(), environ) != 0) return false;
    daemon = pid;
    return true;
  }
  bool attach_fuse() {
    // Mounted once the folder is on another device than its parent. A
    // daemon that has not mounted in a minute is started once more.
    const uint64_t below = pf_device(at);
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!start_fuse()) return false;
      for (int i = 0; i < 6000 && pf_device(at) == below; ++i) {
        if (::waitpid(daemon, nullptr, WNOHANG) == daemon) {
          daemon = -1;
          std::printf("fuse2fs ended before it mounted %s\n", at.c_str());
          return false;
        }
        ::usleep(10000);
      }
      if (pf_device(at) != below) return true;
      std::printf("fuse2fs did not mount %s within a minute\n", at.c_str());
      kill_daemon();
    }
    return false;
  }
  void kill_daemon() {
    if (daemon <= 0) return;
    ::kill(daemon, SIGKILL);
    ::waitpid(daemon, nullptr, 0);
    daemon = -1;
  }
  ~pfdisk_t() {
    kill_daemon();
    pf_shell("umount -l " + pf_quoted(at));
  }
};

enum class pffault_t { Unmount, LazyUnmount, OtherDisk, FolderRemoved, DeadShare };

struct pffolder_case {
  const char* name;
  const char* sub;  // the photo folder under the mounted folder
  pffault_t fault;
};

const pffolder_case k_pf_cases[] = {
    {"umount", "Shoot", pffault_t::Unmount},
    {"umount -l", "Shoot", pffault_t::LazyUnmount},
    {"umount -l, two levels under it", "a/b", pffault_t::LazyUnmount},
    {"another disk at the place", "Shoot", pffault_t::OtherDisk},
    {"another disk at the place, two levels under it", "a/b", pffault_t::OtherDisk},
    {"rm -rf of the folder", "Shoot", pffault_t::FolderRemoved},
    {"rm -rf of the folder, two levels under it", "a/b", pffault_t::FolderRemoved},
    {"a dead share", "Shoot", pffault_t::DeadShare},
};

void pf_run_case(const pffolder_case& c) {
  SCOPED_TRACE(c.name);
  const bool fuse = c.fault == pffault_t::DeadShare;
  if (fuse && !pf_on_path("fuse2fs")) {
    std::printf("skipped \"%s\": fuse2fs is not installed\n", c.name);
    return;
  }
  const std::string base = tltest::make_temp_dir("disk");
  const std::string pics = base + "/pics", dir = pics + "/" + c.sub, fallback = base + "/Backup";
  ASSERT_EQ(::mkdir(pics.c_str(), 0755), 0);
  pfdisk_t disk{base + "/a.img", pics};
  ASSERT_TRUE(pf_make_image(disk.image, base + "/scratch", {}));
  ASSERT_TRUE(fuse ? disk.attach_fuse() : disk.attach_loop());
  const uint64_t disk_device = pf_device(pics);

  // A start: the folder is made on its disk, the mount point learnt at the first save.
  pf_set_folders(dir, fallback);
  photofolder_remember(text(dir), text(""), text(fallback));
  ASSERT_TRUE(photofolder_prepare(text(dir)));
  EXPECT_EQ(pf_device(dir), disk_device);
  const std::string first = pf_save(dir, fallback, "VLP_1");
  ASSERT_EQ(first, dir + "/VLP_1.JPG");
  text mount;
  ASSERT_TRUE(photofolder_mount(text(dir), mount));
  EXPECT_EQ(s(mount), pics) << "kept with the options";

  switch (c.fault) {
    case pffault_t::Unmount: ASSERT_TRUE(pf_shell("umount " + pf_quoted(pics))); break;
    case pffault_t::LazyUnmount: ASSERT_TRUE(pf_shell("umount -l " + pf_quoted(pics))); break;
    case pffault_t::OtherDisk: {
      ASSERT_TRUE(pf_shell("umount " + pf_quoted(pics)));
      pfdisk_t other{base + "/b.img", pics};
      ASSERT_TRUE(pf_make_image(other.image, base + "/scratch", {}));
      ASSERT_TRUE(other.attach_loop());
      other.at.clear();  // stays mounted until the disk is back
      break;
    }
    case pffault_t::FolderRemoved: ASSERT_TRUE(pf_shell("rm -rf " + pf_quoted(dir))); break;
    case pffault_t::DeadShare: disk.kill_daemon(); break;
  }
  {
    tltest::log_capture log;
    EXPECT_EQ(pf_save(dir, fallback, "VLP_2"), fallback + "/VLP_2.JPG");
    EXPECT_EQ(pf_save(dir, fallback, "day/VLP_3"), fallback + "/day/VLP_3.JPG");
    // The tick's disk figures, a browse and a start of this session ask too.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(photofolder_check(text(dir)), PHOTOFOLDERSTATE_Absent);
    EXPECT_FALSE(photofolder_prepare(text(dir)));
    EXPECT_EQ(photofolder_file_seen(text(first), disk_device), PHOTOFILESEEN_Unseen) << "its record stays";
    const std::string error = "photo folder " + dir + " ";
    EXPECT_EQ(pf_lines_with(log, error), 1u) << "one Error";
    EXPECT_EQ(pf_lines_with(log, "photos go to the fallback folder: " + fallback), 1u);
    switch (c.fault) {
      case pffault_t::Unmount:
      case pffault_t::LazyUnmount: EXPECT_TRUE(pf_names(pics).empty()) << "nothing made on the disk below"; break;
      case pffault_t::OtherDisk:
        EXPECT_EQ(pf_names(pics), std::vector<std::string>{"lost+found"}) << "nothing made on the other disk";
        break;
      case pffault_t::FolderRemoved: EXPECT_FALSE(pf_there(dir)) << "not made again"; break;
      case pffault_t::DeadShare: EXPECT_FALSE(pf_there(dir)); break;
    }
  }

  // Back on its disk.
  switch (c.fault) {
    case pffault_t::Unmount:
    case pffault_t::LazyUnmount: ASSERT_TRUE(disk.attach_loop()); break;
    case pffault_t::OtherDisk: ASSERT_TRUE(pf_shell("umount " + pf_quoted(pics)) && disk.attach_loop()); break;
    case pffault_t::FolderRemoved: ASSERT_TRUE(pf_shell("mkdir -p " + pf_quoted(dir))); break;
    case pffault_t::DeadShare:
      // The share's daemon started again, once its disk is checked.
      ASSERT_TRUE(pf_shell("umount -l " + pf_quoted(pics)));
      pf_shell("e2fsck -fp " + pf_quoted(disk.image));
      ASSERT_TRUE(disk.attach_fuse());
      break;
  }
  {
    tltest::log_capture log;
    int turned = 0;
    EXPECT_EQ(photofolder_check(text(dir), &turned), PHOTOFOLDERSTATE_There);
    EXPECT_EQ(turned, 1);
    EXPECT_TRUE(log.contains("photo folder is there again, photos go to it: " + dir));
    EXPECT_EQ(pf_save(dir, fallback, "VLP_4"), dir + "/VLP_4.JPG");
    // The user's rm -rf did take the file; elsewhere it is there again.
    const photofileseen_t seen = photofolder_file_seen(text(first), disk_device);
    EXPECT_EQ(seen, c.fault == pffault_t::FolderRemoved ? PHOTOFILESEEN_Gone : PHOTOFILESEEN_There);
  }
  if (c.fault != pffault_t::FolderRemoved) {
    ASSERT_EQ(::unlink(first.c_str()), 0);
    EXPECT_EQ(photofolder_file_seen(text(first), pf_device(dir)), PHOTOFILESEEN_Gone) << "missing from a folder there";
  }
  pf_set_folders("", "");
}

// The user picks the very folder that is absent: it is looked at again.
// One the user removed from a disk that is there is made again on that disk
// and takes photos; one whose disk went stays absent, nothing made below.
void pf_run_pick_again() {
  struct row_t {
    const char* name;
    const char* sub;
    pffault_t fault;
    bool made;
  };
  const row_t rows[] = {
      {"rm -rf of the folder", "Shoot", pffault_t::FolderRemoved, true},
      {"rm -rf of the folder, two levels under it", "a/b", pffault_t::FolderRemoved, true},
      {"umount -l", "Shoot", pffault_t::LazyUnmount, false},
      {"umount -l, two levels under it", "a/b", pffault_t::LazyUnmount, false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string base = tltest::make_temp_dir("pick");
    const std::string pics = base + "/pics", dir = pics + "/" + r.sub, fallback = base + "/Backup";
    ASSERT_EQ(::mkdir(pics.c_str(), 0755), 0);
    pfdisk_t disk{base + "/a.img", pics};
    ASSERT_TRUE(pf_make_image(disk.image, base + "/scratch", {}));
    ASSERT_TRUE(disk.attach_loop());
    const uint64_t disk_device = pf_device(pics);
    pf_set_folders(dir, fallback);
    photofolder_remember(text(dir), text(""), text(fallback));
    ASSERT_TRUE(photofolder_prepare(text(dir)));
    ASSERT_EQ(pf_save(dir, fallback, "VLP_1"), dir + "/VLP_1.JPG");
    if (r.fault == pffault_t::FolderRemoved)
      ASSERT_TRUE(
          pf_shell("rm -rf " + pf_quoted(pics + "/" + std::string(r.sub).substr(0, std::string(r.sub).find('/')))));
    else
      ASSERT_TRUE(pf_shell("umount -l " + pf_quoted(pics)));
    ASSERT_EQ(pf_save(dir, fallback, "VLP_2"), fallback + "/VLP_2.JPG");
    ASSERT_FALSE(photofolder_prepare(text(dir))) << "absent until the user picks it";

    tltest::log_capture log;
    photofolder_pick(text(dir));
    EXPECT_EQ(photofolder_prepare(text(dir)), r.made);
    EXPECT_EQ(pf_save(dir, fallback, "VLP_3"), (r.made ? dir : fallback) + "/VLP_3.JPG");
    if (r.made) {
      EXPECT_EQ(pf_device(dir), disk_device) << "made on its disk";
      EXPECT_EQ(pf_lines_with(log, "photo folder " + dir + " "), 0u);
    } else {
      EXPECT_TRUE(pf_names(pics).empty()) << "nothing made on the disk below";
      EXPECT_EQ(pf_lines_with(log, "photo folder " + dir + " is not there, its disk may be absent"), 1u)
          << "said once more";
    }
    pf_set_folders("", "");
  }
}

}  // namespace

namespace {

// The loop device an image is attached to ("" when none).
std::string pf_attach(const std::string& image) {
  std::string loop;
  FILE* out = ::popen(("losetup -f --show " + pf_quoted(image) + " 2>/dev/null").c_str(), "r");
  if (!out) return loop;
  char line[128] = {};
  if (std::fgets(line, sizeof line, out)) loop = line;
  ::pclose(out);
  while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
  return loop;
}

// The disk pulled and plugged in again under another device number (another
// loop device): a photo the user deleted meanwhile is proven gone by its
// file system's id; on another disk at the place nothing is, even under the
// photo's own device number.
void pf_run_replug() {
  const std::string base = tltest::make_temp_dir("replug");
  const std::string pics = base + "/pics", dir = pics + "/Shoot", fallback = base + "/Backup";
  ASSERT_EQ(::mkdir(pics.c_str(), 0755), 0);
  const std::string image = base + "/a.img", other = base + "/b.img";
  ASSERT_TRUE(pf_make_image(image, base + "/scratch", {}));
  ASSERT_TRUE(pf_make_image(other, base + "/scratch", {}));
  struct loops_t {
    std::string at;
    std::vector<std::string> loops;
    ~loops_t() {
      pf_shell("umount -l " + pf_quoted(at));
      for (const std::string& l : loops) pf_shell("losetup -d " + l);
    }
  } held{pics, {}};
  const auto plug = [&](const std::string& img) {
    const std::string loop = pf_attach(img);
    if (loop.empty()) return false;
    held.loops.push_back(loop);
    return pf_shell("mount " + loop + " " + pf_quoted(pics));
  };
  ASSERT_TRUE(plug(image));
  const uint64_t first_device = pf_device(pics);
  pf_set_folders(dir, fallback);
  photofolder_remember(text(dir), text(""), text(fallback));
  ASSERT_TRUE(photofolder_prepare(text(dir)));
  const std::string one = pf_save(dir, fallback, "VLP_1"), two = pf_save(dir, fallback, "VLP_2");
  ASSERT_EQ(one, dir + "/VLP_1.JPG");
  ASSERT_EQ(two, dir + "/VLP_2.JPG");

  // Pulled, and plugged in again on another loop device (taken while the
  // first still holds its number).
  ASSERT_TRUE(pf_shell("umount " + pf_quoted(pics)));
  const std::string first_loop = held.loops.back();
  ASSERT_TRUE(plug(image));
  EXPECT_TRUE(pf_shell("losetup -d " + first_loop));
  ASSERT_NE(pf_device(pics), first_device) << "back under another device number";
  ASSERT_EQ(::unlink(one.c_str()), 0) << "the user deleted it";
  EXPECT_EQ(photofolder_file_seen(text(one), first_device), PHOTOFILESEEN_Gone);
  EXPECT_EQ(photofolder_file_seen(text(two), first_device), PHOTOFILESEEN_There);

  // Another disk at the place, the same folder made on it (on the loop
  // device the photo's disk had first, when that one is still free): its
  // file system is not the photo's, whatever its device number.
  ASSERT_TRUE(pf_shell("umount " + pf_quoted(pics)));
  ASSERT_TRUE(plug(other));
  ASSERT_TRUE(pf_shell("mkdir -p " + pf_quoted(dir)));
  EXPECT_EQ(photofolder_file_seen(text(two), first_device), PHOTOFILESEEN_Unseen);
  pf_set_folders("", "");
}

}  // namespace

TEST(PhotoFolderDisksChild, Run) {
  const char* payload = tltest::child_begin();
  if (!payload || !tltest::in_private_mounts()) GTEST_SKIP() << "runs as the child of PhotoFolderOnDisks";
  const std::string what = payload;
  if (what == "folders") {
    for (const pffolder_case& c : k_pf_cases) pf_run_case(c);
    return;
  }
  if (what == "pick") return pf_run_pick_again();
  if (what == "replug") {
    pf_run_replug();
    return;
  }
  // A start with the disk absent: the mount point the options remember says
  // so, and nothing is made on the disk below.
  const std::string base = tltest::make_temp_dir("start");
  const std::string pics = base + "/pics", dir = pics + "/Shoot", fallback = base + "/Backup";
  ASSERT_EQ(::mkdir(pics.c_str(), 0755), 0);
  pfdisk_t disk{base + "/a.img", pics};
  ASSERT_TRUE(pf_make_image(disk.image, base + "/scratch", {"Shoot"}));
  pf_set_folders(dir, fallback);
  {
    tltest::log_capture log;
    photofolder_remember(text(dir), text(pics), text(fallback));
    EXPECT_FALSE(photofolder_prepare(text(dir)));
    EXPECT_EQ(pf_save(dir, fallback, "VLP_1"), fallback + "/VLP_1.JPG");
    EXPECT_TRUE(pf_names(pics).empty()) << "nothing made on the disk below";
    EXPECT_EQ(pf_lines_with(log, "photo folder " + dir + " is not there, its disk may be absent (" + pics +
                                     " is no longer a mount point); photos go to the fallback folder: " + fallback),
              1u);
  }
  ASSERT_TRUE(disk.attach_loop());
  {
    tltest::log_capture log;
    EXPECT_EQ(pf_save(dir, fallback, "VLP_2"), dir + "/VLP_2.JPG");
    EXPECT_TRUE(log.contains("photo folder is there again, photos go to it: " + dir));
  }
  pf_set_folders("", "");
}

// The cases run in one child, one disk after another.
TEST(PhotoFolderOnDisks, AFolderWhoseDiskWentIsNeverMadeAndItsFilesAreNotTakenForGone) {
  if (!pf_on_path("mkfs.ext4") || !pf_on_path("losetup") || !pf_shell("losetup -f"))
    GTEST_SKIP() << "no loop device or mkfs.ext4 on this machine";
  for (const char* payload : {"folders", "start", "pick", "replug"}) {
    SCOPED_TRACE(payload);
    const tltest::child_run run = tltest::run_in_private_mounts("PhotoFolderDisksChild.Run", payload);
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_TRUE(run.passed) << "the child's failures are printed above";
  }
}

// Rights taken (as the user nobody, for root passes every mode): a file in a
// folder that may not be searched, or missing from one that may not be
// read, is not proven gone; a folder that may not be looked at takes no photo.
TEST(PhotoFolder, AFolderWithoutRightsProvesNothing) {
  char made[] = "/tmp/vistrel-rights-XXXXXX";
  ASSERT_NE(::mkdtemp(made), nullptr);
  const std::string base = made;
  ::chmod(base.c_str(), 0777);
  const std::string fallback = base + "/Backup";
  ASSERT_EQ(::mkdir(fallback.c_str(), 0777), 0);
  ::chmod(fallback.c_str(), 0777);
  struct row {
    const char* name;
    mode_t mode;
    bool file_there;
    photofileseen_t seen;
    photofolderstate_t state;
  };
  const row rows[] = {
      {"no rights, the file there", 0000, true, PHOTOFILESEEN_Unseen, PHOTOFOLDERSTATE_Absent},
      {"no read right, the file missing", 0311, false, PHOTOFILESEEN_Unseen, PHOTOFOLDERSTATE_Absent},
      {"all rights, the file there", 0777, true, PHOTOFILESEEN_There, PHOTOFOLDERSTATE_There},
      {"all rights, the file missing", 0777, false, PHOTOFILESEEN_Gone, PHOTOFOLDERSTATE_There},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string dir = base + "/f" + std::to_string(n++), file = dir + "/VLP_1.JPG";
    ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
    if (r.file_there) tltest::write_file(file, "photo");
    ASSERT_EQ(::chmod(dir.c_str(), r.mode), 0);
    pf_set_folders(dir, fallback);
    photofolder_pick(text(dir));
    {
      tltest::as_nobody nobody;
      tltest::log_capture log;
      EXPECT_EQ(photofolder_file_seen(text(file), pf_device(base)), r.seen);
      EXPECT_EQ(photofolder_check(text(dir)), r.state);
      const std::string name = "R_" + std::to_string(n);
      const std::string saved = pf_save(dir, fallback, name);
      EXPECT_EQ(saved, (r.state == PHOTOFOLDERSTATE_There ? dir : fallback) + "/" + name + ".JPG");
      if (r.state == PHOTOFOLDERSTATE_Absent)
        EXPECT_EQ(pf_lines_with(log, "photo folder " + dir + " cannot be looked at (Permission denied)"), 1u);
    }
    ::chmod(dir.c_str(), 0777);
  }
  pf_set_folders("", "");
  std::filesystem::remove_all(base);
}
