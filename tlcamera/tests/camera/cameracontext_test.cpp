// The capture context: numbering, the barcode camera filter, the computed
// filename and the option accessors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "tl/camera/cameracontext.h"
#include "tl/core/runtime.h"
#include "tltest.h"

using namespace tl;
using cameratest::message;
using cameratest::s;
using cameratest::text;

namespace {

// A scoped camera with its key (and a metadata name when given).
struct keyed_camera : cameratest::camera_scope {
  explicit keyed_camera(const char* key, const char* name = nullptr) {
    string_set(value.key, key);
    EXPECT_TRUE(camerametadatarecord_resolve(value.metadata, text(key)));
    if (name) camerametadatarecord_set_name(value.metadata, text(name));
  }
};

// A scoped photo of "IMG_0001.CR3".
struct img_photo : cameratest::photo_scope {
  img_photo() {
    string_set(value.original_name, "IMG_0001.CR3");
    string_set(value.extension, ".CR3");
  }
};

// The process-wide context, with the options a test sets.
struct context : cameratest::cameracontext_scope {
  void options(const std::function<void(msgbuilder_t&)>& fill) {
    message m;
    // Every option back to a known state first.
    msgbuilder_add(m, CAMERAFIELD_AutoScanBarcode, false);
    msgbuilder_add(m, CAMERAFIELD_FilterBarcodeScanning, false);
    msgbuilder_add(m, CAMERAFIELD_ResetSequenceNumOnEdit, false);
    msgbuilder_add(m, CAMERAFIELD_ResetBatchNumOnEdit, false);
    msgbuilder_add(m, CAMERAFIELD_FilenameExpression, text("VLP_[S4]"));
    msgbuilder_add(m, CAMERAFIELD_Barcode, text(""));
    msgbuilder_add(m, CAMERAFIELD_PhotoSessionName, text("s"));
    msgbuilder_add(m, CAMERAFIELD_PhotoSessionNum, 1u);
    cameracontext_scan_options(value, m.root());
    message own;
    fill(own);
    cameracontext_scan_options(value, own.root());
  }
};

}  // namespace

TEST(CaptureContext, SequenceAndBatchNumbers) {
  context x;
  x.options([](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_FilenameExpression, text("VLP_[S4]_[B]")); });
  cameracontext_set_sequence_num(x, 7);
  cameracontext_set_batch_num(x, 3);
  keyed_camera camera("Ctx|Numbers|1");
  camera->batch_num = 5;

  img_photo first, second, next;
  cameracontext_compute_filename(x, camera, nullptr, first);
  cameracontext_compute_filename(x, camera, &first.value, second);
  cameracontext_compute_filename(x, camera, nullptr, next);
  EXPECT_EQ(first->sequence_num, 7u);
  EXPECT_EQ(second->sequence_num, 7u);
  EXPECT_EQ(next->sequence_num, 8u);
  EXPECT_EQ(first->batch_num, 5u);
  EXPECT_EQ(s(first->session_name), "s");
  EXPECT_EQ(s(first->computed_name), "VLP_0007_5.CR3");
  EXPECT_EQ(s(first->extension), ".CR3");
  EXPECT_EQ(cameracontext_batch_num(x), 6u);
}

// The store hears of a ceiling above a number before that number is handed
// out, once a block; a number set by the user starts a new block.
TEST(CaptureContext, SequenceCeilingIsStoredBeforeANumberIsHandedOut) {
  context x;
  x.options([](msgbuilder_t&) {});
  static std::vector<uint32_t> stored;
  stored.clear();
  cameracontext_set_sequence_num(x, 10);
  cameracontext_set_reserve(
      x,
      [](void*, uint32_t ceiling) {
        stored.push_back(ceiling);
        return true;
      },
      nullptr);
  keyed_camera camera("Ctx|Ceiling|1");
  uint32_t last = 0;
  for (uint32_t i = 0; i < CAMERACONTEXT_SEQUENCE_BLOCK + 1; ++i) {
    img_photo photo;
    cameracontext_compute_filename(x, camera, nullptr, photo);
    last = photo->sequence_num;
    ASSERT_FALSE(stored.empty());
    EXPECT_GT(stored.back(), last) << "stored before it was handed out";
  }
  EXPECT_EQ(stored, (std::vector<uint32_t>{10 + CAMERACONTEXT_SEQUENCE_BLOCK, 10 + 2 * CAMERACONTEXT_SEQUENCE_BLOCK}));
  cameracontext_set_sequence_num(x, 3);
  img_photo again;
  cameracontext_compute_filename(x, camera, nullptr, again);
  EXPECT_EQ(again->sequence_num, 3u);
  EXPECT_EQ(stored.back(), 3 + CAMERACONTEXT_SEQUENCE_BLOCK);
  // A save while photos may still be named brings the ceiling down to the
  // next number; the next one handed out stores a block ahead first.
  EXPECT_TRUE(cameracontext_store_next_sequence_num(x));
  EXPECT_EQ(stored.back(), 4u);
  img_photo after;
  cameracontext_compute_filename(x, camera, nullptr, after);
  EXPECT_EQ(after->sequence_num, 4u);
  EXPECT_EQ(stored.back(), 4 + CAMERACONTEXT_SEQUENCE_BLOCK);
  cameracontext_set_reserve(x, nullptr, nullptr);
  EXPECT_FALSE(cameracontext_store_next_sequence_num(x));
}

// Numbers run from 1 to the top the files hold; at the top they stay there
// (said once), and the ceiling stored is never above it.
TEST(CaptureContext, SequenceNumbersStayWithinTheirRange) {
  context x;
  x.options([](msgbuilder_t&) {});
  keyed_camera camera("Ctx|Top|1");
  const uint32_t top = CAMERACONTEXT_SEQUENCE_MAX;
  const struct {
    uint32_t set;
    std::vector<uint32_t> handed;
  } cases[] = {
      {0, {1, 2}}, {top - 1, {top - 1, top, top}}, {top, {top, top}}, {top + 1, {top, top}}, {UINT32_MAX, {top}},
  };
  static std::vector<uint32_t> stored;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    stored.clear();
    cameracontext_set_sequence_num(x, c.set);
    cameracontext_set_reserve(
        x,
        [](void*, uint32_t ceiling) {
          stored.push_back(ceiling);
          return true;
        },
        nullptr);
    tltest::log_capture log;
    std::vector<uint32_t> handed;
    for (size_t i = 0; i < c.handed.size(); ++i) {
      img_photo photo;
      cameracontext_compute_filename(x, camera, nullptr, photo);
      handed.push_back(photo->sequence_num);
    }
    EXPECT_EQ(handed, c.handed);
    ASSERT_FALSE(stored.empty());
    for (uint32_t ceiling : stored) EXPECT_LE(ceiling, top);
    size_t said = 0;
    for (const std::string& line : log.lines()) said += line.find("at its highest") != std::string::npos;
    const bool reaches_top = std::find(c.handed.begin(), c.handed.end(), top) != c.handed.end();
    EXPECT_EQ(said, reaches_top ? 1u : 0u);
  }
  cameracontext_set_reserve(x, nullptr, nullptr);
}

TEST(CaptureContext, ScannedBarcodeRenamesAndResets) {
  context x;
  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_FilenameExpression, text("[ZN]_[S]_[B]"));
    msgbuilder_add(b, CAMERAFIELD_ResetSequenceNumOnEdit, true);
    msgbuilder_add(b, CAMERAFIELD_ResetBatchNumOnEdit, true);
  });
  cameracontext_set_sequence_num(x, 40);
  keyed_camera camera("Ctx|Scan|1");
  camera->batch_num = 9;
  img_photo photo;
  cameracontext_compute_filename(x, camera, nullptr, photo);
  EXPECT_EQ(s(photo->computed_name), "_40_9.CR3");
  string_set(photo->barcode, "BEGIN:VCARD\nN:Roe\nEND:VCARD\n");
  cameracontext_set_scanned(x, camera, photo);
  EXPECT_EQ(s(photo->computed_name), "Roe_1_1.CR3");
  EXPECT_EQ(camera->batch_num, 2u);
  EXPECT_EQ(cameracontext_batch_num(x), 2u);
  text barcode;
  cameracontext_barcode(x, barcode);
  EXPECT_EQ(s(barcode), "BEGIN:VCARD\nN:Roe\nEND:VCARD\n");
  // Later photos use the scanned card.
  img_photo later;
  cameracontext_compute_filename(x, camera, nullptr, later);
  EXPECT_EQ(s(later->computed_name), "Roe_2_2.CR3");
}

TEST(CaptureContext, BarcodeCameraFilterMatchesWholeNames) {
  context x;
  keyed_camera cam12("Ctx|Filter|12", "Cam12"), cam12b("Ctx|Filter|12b", "Cam12b"), other("Ctx|Filter|o", "Other");
  x.options([](msgbuilder_t&) {});
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
  x.options([](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true); });
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, cam12));

  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
    msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
    msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text("Cam[0-9]+"));
  });
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, cam12b));
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, other));

  // Alternatives: the longest match at the start decides.
  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
    msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
    msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text("Cam|Cam12"));
  });
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, cam12b));

  tltest::log_capture log;
  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
    msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
    msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text("Cam[0-9"));
  });
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12b));
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, other));
  size_t errors = 0;
  for (const std::string& line : log.lines())
    if (line.find("failed to compile barcode filter expression: Cam[0-9") != std::string::npos) ++errors;
  EXPECT_EQ(errors, 1u);

  // The expression comes from outside (options from the API or the GRID):
  // its control bytes are shown escaped.
  log.clear();
  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
    msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
    msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text("Cam\n\x1b[0-9"));
  });
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12b));
  EXPECT_TRUE(log.contains("failed to compile barcode filter expression: Cam\\n\\x1b[0-9"));
}

// Filter texts the checked compile declines for their cost count as texts
// that did not compile: no camera is scanned while filtering is on. They are
// compiled (and refused) when the options arrive, not by the first download
// worker that asks.
TEST(CaptureContext, CostlyFilterTextsAreRefused) {
  context x;
  keyed_camera cam12("Ctx|Costly|12", "Cam12"), other("Ctx|Costly|o", "Other");
  auto filter = [&](const std::string& f) {
    x.options([&](msgbuilder_t& b) {
      msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
      msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
      msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text(f));
    });
  };
  // Each would match "Cam12" if it were compiled.
  const std::string costly[] = {
      "Cam[0-9]{1,256}",
      "Cam([0-9]{1,2}){1,2}",
      "Cam([0-9]*)*",
      "(Cam)[0-9]+\\1?",
      "Cam[0-9]+|" + std::string(300, 'x'),
  };
  for (const std::string& f : costly) {
    SCOPED_TRACE(f.substr(0, 40));
    filter("Cam[0-9]+");
    ASSERT_FALSE(cameracontext_should_scan_barcode(x, cam12));
    tltest::log_capture log;
    filter(f);
    std::string shown = f.substr(0, 40);
    for (size_t at = shown.find('\\'); at != std::string::npos; at = shown.find('\\', at + 2))
      shown.insert(at, 1, '\\');
    EXPECT_TRUE(log.contains("failed to compile barcode filter expression: " + shown));
    EXPECT_TRUE(log.contains("regular expression refused, "));
    EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
    EXPECT_FALSE(cameracontext_should_scan_barcode(x, other));
  }
  // A long text is shown cut in the log.
  tltest::log_capture log;
  filter(std::string(100000, 'C'));
  EXPECT_TRUE(log.contains("failed to compile barcode filter expression: " + std::string(256, 'C') + "..."));
  EXPECT_FALSE(log.contains(std::string(257, 'C')));
}

// Options change the filter while download workers ask about cameras and
// name photos: every answer is one of the filters', and the last text set
// is the one that stays.
TEST(CaptureContext, FilterChangesWhileWorkersAsk) {
  context x;
  keyed_camera cam12("Ctx|Race|12", "Cam12");
  auto filter = [&](const char* f) {
    x.options([&](msgbuilder_t& b) {
      msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
      msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
      msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text(f));
    });
  };
  filter("Cam[0-9]+");
  std::atomic<bool> done{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      init();
      keyed_camera mine("Ctx|Race|w", "Cam7");
      while (!done.load()) {
        cameracontext_should_scan_barcode(x, mine);
        img_photo p;
        cameracontext_compute_filename(x, mine, nullptr, p);
      }
      term();
    });
  }
  const char* texts[] = {"Other", "Cam[0-9", "Cam[0-9]{1,300}", "Cam.*", "Cam[0-9]+"};
  {
    tltest::log_capture quiet;
    for (int round = 0; round < 50; ++round) filter(texts[round % 5]);
  }
  done.store(true);
  for (std::thread& w : workers) w.join();
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
  filter("Other");
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, cam12));
}

TEST(CaptureContext, OptionAccessors) {
  context x;
  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_DefaultFocusMode, text("AF-S"));
    msgbuilder_add(b, CAMERAFIELD_DefaultStorage, text("Card"));
    msgbuilder_add(b, CAMERAFIELD_DownloadPath, text("/p"));
    msgbuilder_add(b, CAMERAFIELD_DefaultVideoFPS, 24u);
  });
  text out;
  cameracontext_default_property(x, CAMERAPROPERTYTYPE_FocusMode, out);
  EXPECT_EQ(s(out), "AF-S");
  cameracontext_default_property(x, CAMERAPROPERTYTYPE_Storage, out);
  EXPECT_EQ(s(out), "Card");
  cameracontext_default_property(x, CAMERAPROPERTYTYPE_ISO, out);
  EXPECT_EQ(s(out), "");
  cameracontext_download_path(x, out);
  EXPECT_EQ(s(out), "/p");
  EXPECT_EQ(cameracontext_default_video_fps(x), 24u);
  {
    tltest::expect_asserts guard;
    cameracontext_default_property(x, CAMERAPROPERTYTYPE_Unknown, out);
    cameracontext_t unbound{nullptr};
    EXPECT_EQ(cameracontext_batch_num(unbound), 0u);
    EXPECT_EQ(guard.count(), 2u);
  }
}
