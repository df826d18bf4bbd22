// The photo folder's disk as the program meets it: the first save finds the
// mount point and the options keep it; a start with the disk absent knows
// it from them, makes nothing on the disk below and sends photos to the
// fallback folder until the disk is back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "appcontext.h"
#include "appinfo.h"
#include "logic.h"
#include "tl/core/context.h"
#include "tl/core/path.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridselection.h"
#include "tltest.h"

namespace {

bool startdisk_shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<std::string> startdisk_names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename());
  return names;
}

}  // namespace

TEST(PhotoFolderStartChild, Run) {
  const char* payload = tltest::child_begin();
  if (!payload || !tltest::in_private_mounts()) GTEST_SKIP() << "runs as the child of PhotoFolderAtStart";
  const std::string home = tltest::temp_home();
  const std::string data_dir = tltest::str(tl::dirname_str(tl::get_datadir()));
  const std::string pics = home + "/pics", dir = pics + "/Shoot", samples = home + "/samples";
  const std::string image = home + "/disk.img", scratch = home + "/scratch";
  std::filesystem::create_directories(data_dir);
  std::filesystem::create_directories(samples);
  std::filesystem::create_directories(pics);
  std::filesystem::create_directories(scratch);
  tltest::write_file(samples + "/sample.jpg", "\xff\xd8" + std::string(4096, 'x') + "\xff\xd9");
  // The disk holds the photo folder; it is not mounted at the start.
  ASSERT_TRUE(startdisk_shell("truncate -s 8M '" + image + "' && mkfs.ext4 -q -F '" + image + "' && mount -o loop '" +
                              image + "' '" + scratch + "' && mkdir '" + scratch + "/Shoot' && umount '" + scratch +
                              "'"));
  // "learn": the disk is there and the options know no mount point yet.
  const bool learn = std::string(payload) == "learn";
  if (learn) {
    ASSERT_TRUE(startdisk_shell("mount -o loop '" + image + "' '" + pics + "'"));
  }
  tltest::write_file(data_dir + "/vistrel4_options.json",
                     R"({"photoPath": ")" + dir + R"(", )" +
                         (learn ? std::string() : R"("photoPathMount": ")" + pics + R"(", )") +
                         R"("autoConnect": true})");
  tltest::set_setting("tlcamera.num_test_devices", "1");
  tltest::set_setting("tlcamera.test_photo_path", samples);
  tltest::log_capture log;
  appinfo_set(vistrel4_appinfo);
  appcontext_scope ctx;
  logic_t& logic = *appcontext_logic(ctx);
  logic_start(logic);
  tl::grid_t& grid = *appcontext_grid(ctx);
  auto tick_until = [&](auto condition) {
    return tltest::eventually([&] {
      logic_update(logic, 10, tl::TIMEUNIT_Milliseconds);
      return condition();
    });
  };
  auto shoot = [&](size_t photos) {
    tl::gridcameraselection_t all;
    tl::gridcameraselection_init(all);
    all.mode = tl::CAMERASELECTION_All;
    tl::grid_shoot(grid, all);
    tl::gridcameraselection_term(all);
    size_t saved = 0;
    return tick_until([&] {
      saved = 0;
      for (const std::string& line : log.lines()) saved += line.find("photo saved in") != std::string::npos;
      return saved == photos;
    });
  };
  ASSERT_TRUE(tick_until([&] { return tl::grid_get_status(grid).cameras_connected == 1; }));
  if (learn) {
    // The first save finds the mount point, and the options keep it.
    ASSERT_TRUE(shoot(1));
    EXPECT_EQ(startdisk_names(dir).size(), 1u);
    EXPECT_TRUE(tick_until([&] {
      return tltest::read_file(data_dir + "/vistrel4_options.json").find("\"photoPathMount\": \"" + pics + "\"") !=
             std::string::npos;
    }));
    logic_stop(logic);
    startdisk_shell("umount -l '" + pics + "'");
    return;
  }
  EXPECT_TRUE(startdisk_names(pics).empty()) << "nothing made on the disk below";
  EXPECT_TRUE(log.contains("photo folder " + dir + " is not there, its disk may be absent (" + pics +
                           " is no longer a mount point)"));
  EXPECT_TRUE(tick_until([&] { return tl::grid_photos_to_fallback(grid); })) << "the corner says where photos go";
  ASSERT_TRUE(shoot(1));
  EXPECT_TRUE(startdisk_names(pics).empty());
  EXPECT_TRUE(log.contains("/Backup/"));

  // The disk is plugged in: the photo folder is there again.
  ASSERT_TRUE(startdisk_shell("mount -o loop '" + image + "' '" + pics + "'"));
  EXPECT_TRUE(tick_until([&] { return !tl::grid_photos_to_fallback(grid); }));
  EXPECT_TRUE(log.contains("photo folder is there again, photos go to it: " + dir));
  ASSERT_TRUE(shoot(2));
  EXPECT_EQ(startdisk_names(dir).size(), 1u) << "the second photo on the disk";
  logic_stop(logic);
  startdisk_shell("umount -l '" + pics + "'");
}

TEST(PhotoFolderAtStart, ItsMountPointIsKeptAndAStartWithoutTheDiskMakesNothingBelow) {
  if (std::system("command -v mkfs.ext4 >/dev/null && losetup -f >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no loop device or mkfs.ext4 on this machine";
  for (const char* payload : {"learn", "absent"}) {
    SCOPED_TRACE(payload);
    const tltest::child_run run = tltest::run_in_private_mounts("PhotoFolderStartChild.Run", payload);
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    EXPECT_TRUE(run.passed) << "the child's failures are printed above";
  }
}
