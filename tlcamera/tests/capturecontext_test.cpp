// The capture context: numbering, the barcode camera filter, and the filename
// expression with hostile values that must stay inside the download folder.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "tl/camera/cameracontext.h"
#include "tl/camera/photofile.h"
#include "tl/camera/photofilename.h"
#include "tl/core/file.h"
#include "tl/core/pathsafe.h"
#include "tl/core/runtime.h"
#include "tltest.h"

using namespace tl;
using cameratest::message;
using cameratest::s;
using cameratest::text;

namespace {

// The inputs of one expression; the defaults are a plain shoot.
struct inputs {
  // Two of these values hold a space, and the names made from them show an underscore instead: [N]
  // gives day_one and [C] gives Cam_1. The extension carries its dot, yet [e] writes just the
  // letters, so "IMG_[e]" with ".jpg" becomes "IMG_jpg.jpg".
  std::string application = "Vistrel", session = "day one", unique = "U1", barcode = "BC", camera = "Cam 1",
              serial = "0042", group = "G", original = "IMG_0001.CR3", ext = ".JPG";
  // The three numbers differ so that swapped arguments show up: [I2] must give 03, [S] 7 and [B3]
  // 002.
  uint32_t session_num = 3, sequence_num = 7, batch_num = 2;
  // When set, compute loads a card with the name Doe: [ZN] then gives Doe, and [Z] gives VCARD
  // instead of the barcode.
  bool vcard = false;
};

// The change is applied to a fresh set of default inputs, and the expected text is the whole
// relative name, with folders and extension.
struct name_case {
  const char* expression;
  std::function<void(inputs&)> change;
  std::string expected;
};

// Both expression tests get their names here, at one fixed time, so the name compared in the table
// is the same one that is later saved to disk.
std::string compute(const std::string& expression, const inputs& in) {
  // A string holding a NUL breaks the string invariant and asserts when it is
  // released; the name made from it must still be safe.
  std::unique_ptr<tltest::expect_asserts> nul;
  // The guard is declared ahead of the temporaries in the call below, so it is still alive when
  // the text with the NUL is released. The other rows run without it.
  if (in.barcode.find('\0') != std::string::npos) nul.reset(new tltest::expect_asserts);
  datetime_t when;
  datetime_init(when);
  // Every part has its own value, so swapped parts cannot go unnoticed. The last one counts
  // microseconds: 89000 is 89 milliseconds, which [M] writes as 089.
  datetime_set(when, 2021, 3, 4, 5, 6, 7, 89000);
  tltest::vcard_scope card;
  if (in.vcard) vcard_load(card, text("BEGIN:VCARD\nN:Doe\nEND:VCARD\n"));
  // The result starts out filled, so a computation that appended to it or left it alone would fail
  // the comparison.
  text out("stale");
  compute_photo_filename(out, when, text(expression), text(in.application), text(in.session), text(in.unique),
                         text(in.barcode), text(in.camera), text(in.serial), text(in.group), text(in.original),
                         text(in.ext), in.session_num, in.sequence_num, in.batch_num, card);
  return s(out);
}

auto none = [](inputs&) {};
// The lambda keeps just the pointer, so the text must outlive the table; the string literals
// passed by the rows do.
auto ext = [](const char* e) { return [e](inputs& in) { in.ext = e; }; };
// The parameter is a std::string because a char pointer would lose everything after a NUL. The
// lambda holds its own copy, since the parameter is gone by the time a row is run.
auto barcode = [](std::string b) { return [b](inputs& in) { in.barcode = b; }; };
auto serial = [](std::string v) { return [v](inputs& in) { in.serial = v; }; };

// Both expression tests walk this table, so a new row needs an exact expected name and must also
// be saveable as a file. A separator in the expression makes a folder, while one inside a value
// becomes an underscore: "../../x" ends as the single name ".._.._x.JPG". A path part that is just
// ".." turns into "__".
const std::vector<name_case>& cases() {
  // The width after S is read like a C integer: 010 is octal, so eight digits, and 0x3 gives
  // three. It is held to 32 characters, so [S99] is 31 zeros and the 7. A negative width pads on
  // the right with underscores, as in "7___" for [S-4].
  static const std::vector<name_case> k = {
      {"VLP_[S4]", none, "VLP_0007.JPG"},
      {"[D-]_[T]", none, "2021-03-04_050607.JPG"},
      {"[D]", none, "20210304.JPG"},
      {"[T:]", none, "05_06_07.JPG"},
      {"[T%H.%M]", none, "05.06.JPG"},
      // The time token's own text may make folders; "." and ".." stay names.
      {"[T%Y/%m]/[S]", none, "2021/03/7.JPG"},
      {"[T%Y\\%m]", none, "2021/03.JPG"},
      {"[T/%Y/]", ext(""), "2021"},
      {"[T..]/[S]", none, "__/7.JPG"},
      {"[T%Y/../..]/[S]", none, "2021/__/__/7.JPG"},
      {"[T./%Y]", none, "_/2021.JPG"},
      {"[M]", none, "089.JPG"},
      {"IMG.[E]", ext(".jpg"), "IMG.JPG"},
      {"IMG_[e]", ext(".jpg"), "IMG_jpg.jpg"},
      {"[S010]", none, "00000007.JPG"},
      {"[S99]", none, std::string(31, '0') + "7.JPG"},
      {"[S0x3]", none, "007.JPG"},
      {"[S 3]", none, "007.JPG"},
      {"[S-4]x", none, "7___x.JPG"},
      {"[S-2000000000]", none, "7" + std::string(31, '_') + ".JPG"},
      {"[S99999999999999999999]", none, std::string(31, '0') + "7.JPG"},
      {"[S999999999999999999999]", none, "7.JPG"},  // 21 digits: read as a text, which S ignores
      {"[Q]", none, "[Q].JPG"},
      {"[abc", none, "[abc.JPG"},
      {"[[S]]", none, "[7].JPG"},
      {"", none, "VLP_7.JPG"},
      {"", ext(""), "VLP_7"},
      {"/shoot/[N]/", ext(""), "shoot/day_one"},
      {"/shoot/[N]/", none, "shoot/day_one.JPG"},
      {"[N8]|", none, "day_one_|.JPG"},
      {".[e]", none, "VLP_7.jpg"},
      {"[ZN]", [](inputs& in) { in.vcard = true; }, "Doe.JPG"},
      {"[Z]", [](inputs& in) { in.vcard = true; }, "VCARD.JPG"},
      {"[Z]", none, "BC.JPG"},
      {"[C]_[X]_[G]_[A]_[U]_[I2]_[B3]", none, "Cam_1_0042_G_Vistrel_U1_03_002.JPG"},
      {"[O]", none, "IMG_0001.JPG"},
      // Hostile values: none of them may make a folder or climb out of one.
      {"[Z]", barcode("../../x"), ".._.._x.JPG"},
      {"[Z]", barcode("..\\..\\x"), ".._.._x.JPG"},
      {"[Z]", barcode(std::string(300, 'a')), std::string(300, 'a') + ".JPG"},
      {"[Z]", barcode(std::string("a\0b\x01" "c\n", 6)), "a_b_c_.JPG"},
      {"[Z]", barcode(".\x92."), "._..JPG"},
      {"[X]/[S]", serial(".."), "__/7.JPG"},
      {"[X]/[S]", serial(".\x92."), "._./7.JPG"},
      {"[X]", [](inputs& in) { in.serial = ".."; in.ext = ""; }, "__"},
      {"[C]", [](inputs& in) { in.camera = "/etc/passwd"; }, "_etc_passwd.JPG"},
      {"[O]", [](inputs& in) { in.original = "..\\..\\evil.CR3"; }, "evil.JPG"},
      {"[O]", [](inputs& in) { in.original = ".."; in.ext = ""; }, "__"},
      {"[S]", ext("/../../x"), "7_.._.._x"},
      {"../[S]", none, "__/7.JPG"},
      {"a\\..\\[S]", none, "a/__/7.JPG"},
  };
  return k;
}

// Resolves links and ".." through the file system, so the path must exist; otherwise the result is
// empty and the caller has to check for that.
std::string real(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// A scoped camera with its key (and a metadata name when given).
struct cam : cameratest::camera_scope {
  // The metadata record is looked up by key before it can be named. The check is an EXPECT because
  // the ASSERT macros return from the function they are in, which a constructor does not allow.
  explicit cam(const char* key, const char* name = nullptr) {
    string_set(value.key, key);
    EXPECT_TRUE(camerametadatarecord_resolve(value.metadata, text(key)));
    if (name) camerametadatarecord_set_name(value.metadata, text(name));
  }
};

// A scoped photo of "IMG_0001.CR3".
struct pic : cameratest::photo_scope {
  // The extension set here is why the names computed for a photo end in .CR3 below.
  pic() {
    string_set(value.original_name, "IMG_0001.CR3");
    string_set(value.extension, ".CR3");
  }
};

// The process-wide context, with the options a test sets.
struct context : cameratest::cameracontext_scope {
  // Scans two messages, first the base values and then the test's own. This relies on a scan
  // leaving alone the options that a message does not hold: the session name "s" from the first
  // one is still in use after the second. The filter text is not part of the base, so a test that
  // turns filtering on gives its own.
  void options(const std::function<void(msgbuilder_t&)>& fill) {
    message m;
    // Every option back to a known state first.
    msgbuilder_add(m, CAMERAFIELD_AutoScanBarcode, false);
    msgbuilder_add(m, CAMERAFIELD_FilterBarcodeScanning, false);
    msgbuilder_add(m, CAMERAFIELD_ResetSequenceNumOnEdit, false);
    msgbuilder_add(m, CAMERAFIELD_ResetBatchNumOnEdit, false);
    msgbuilder_add(m, CAMERAFIELD_FilenameExpression, text("VLP_[S4]"));
    // The context is shared by the whole process, so a card scanned in one test would otherwise
    // show up in the names of the next.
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

TEST(FilenameExpression, Table) {
  for (const name_case& c : cases()) {
    inputs in;
    c.change(in);
    EXPECT_EQ(compute(c.expression, in), c.expected) << "expression: " << c.expression;
  }
}

// Every computed name, hostile ones included, is saved under the download
// folder and nowhere else.
TEST(FilenameExpression, HostileValuesStayInsideTheDownloadFolder) {
  const std::string dir = tltest::make_temp_dir("hostile_download");
  const std::string fallback = tltest::make_temp_dir("hostile_fallback");
  const std::string root = real(dir);
  // With an empty root the prefix compared below would be just "/", which every absolute path has,
  // and the test would prove nothing.
  ASSERT_FALSE(root.empty());
  for (const name_case& c : cases()) {
    inputs in;
    c.change(in);
    std::string name = compute(c.expression, in);
    text out_name;
    filename_scope out_file;
    // The content includes the name, so the bytes differ between rows with different names.
    const std::string bytes = "photo " + name;
    buffer_t b = buffer_make(bytes.data(), bytes.size());
    // Files of earlier rows stay in place, so names collide: "__/7.JPG" comes up more than once,
    // and "2021" is wanted as a file after it was made a folder. Saving has to succeed all the
    // same, which is why the path it reports is checked and not the computed name.
    ASSERT_TRUE(save_photo(text(dir), text(fallback), text(name), text(""), true, out_name, out_file, b))
        << c.expression;
    const std::string file = s(filename_str(out_file));
    EXPECT_TRUE(pathsafe_is_inside(text(dir), text(file))) << file;
    const std::string resolved = real(file);
    // The slash after the root keeps a sibling folder whose name merely starts the same from
    // passing. A file that does not exist resolves to an empty string and fails here too.
    EXPECT_EQ(resolved.compare(0, root.size() + 1, root + "/"), 0) << resolved;
  }
  stringarray_scope found;
  filesys_find(text(fallback), true, found);
  // A row that was quietly saved in the fallback folder would be found here.
  EXPECT_EQ(stringarray_size(found), 0u);
}

TEST(CaptureContext, SequenceAndBatchNumbers) {
  context x;
  x.options([](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_FilenameExpression, text("VLP_[S4]_[B]")); });
  cameracontext_set_sequence_num(x, 7);
  cameracontext_set_batch_num(x, 3);
  cam camera("Ctx|Numbers|1");
  // The camera's batch number differs from the context's 3, which shows whose number the photo
  // takes: it is the camera's 5.
  camera->batch_num = 5;

  pic first, second, next;
  cameracontext_compute_filename(x, camera, nullptr, first);
  // Passing the first photo along makes this one share its sequence number, 7, and uses up none,
  // so the next photo without a companion gets 8.
  cameracontext_compute_filename(x, camera, &first.value, second);
  cameracontext_compute_filename(x, camera, nullptr, next);
  EXPECT_EQ(first->sequence_num, 7u);
  EXPECT_EQ(second->sequence_num, 7u);
  EXPECT_EQ(next->sequence_num, 8u);
  EXPECT_EQ(first->batch_num, 5u);
  EXPECT_EQ(s(first->session_name), "s");
  EXPECT_EQ(s(first->computed_name), "VLP_0007_5.CR3");
  EXPECT_EQ(s(first->extension), ".CR3");
  // The context's own 3 has been replaced: after these photos it reads 6, one past the number the
  // first photo got.
  EXPECT_EQ(cameracontext_batch_num(x), 6u);
}

TEST(CaptureContext, ScannedBarcodeRenamesAndResets) {
  context x;
  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_FilenameExpression, text("[ZN]_[S]_[B]"));
    msgbuilder_add(b, CAMERAFIELD_ResetSequenceNumOnEdit, true);
    msgbuilder_add(b, CAMERAFIELD_ResetBatchNumOnEdit, true);
  });
  cameracontext_set_sequence_num(x, 40);
  cam camera("Ctx|Scan|1");
  camera->batch_num = 9;
  pic photo;
  cameracontext_compute_filename(x, camera, nullptr, photo);
  // No card is known yet, so [ZN] adds nothing and the name starts with the underscore of the
  // expression.
  EXPECT_EQ(s(photo->computed_name), "_40_9.CR3");
  string_set(photo->barcode, "BEGIN:VCARD\nN:Roe\nEND:VCARD\n");
  // The barcode is taken from the photo, so it must be set before this call. With both reset
  // options on, the same photo goes from 40 and 9 to 1 and 1, and the batch number waiting for the
  // next photo is 2.
  cameracontext_set_scanned(x, camera, photo);
  EXPECT_EQ(s(photo->computed_name), "Roe_1_1.CR3");
  EXPECT_EQ(camera->batch_num, 2u);
  EXPECT_EQ(cameracontext_batch_num(x), 2u);
  text barcode;
  cameracontext_barcode(x, barcode);
  EXPECT_EQ(s(barcode), "BEGIN:VCARD\nN:Roe\nEND:VCARD\n");
  // Later photos use the scanned card.
  pic later;
  // This photo has no barcode of its own; the card comes from the context, and the numbers go on
  // from the reset.
  cameracontext_compute_filename(x, camera, nullptr, later);
  EXPECT_EQ(s(later->computed_name), "Roe_2_2.CR3");
}

TEST(CaptureContext, BarcodeCameraFilterMatchesWholeNames) {
  context x;
  cam cam12("Ctx|Filter|12", "Cam12"), cam12b("Ctx|Filter|12b", "Cam12b"), other("Ctx|Filter|o", "Other");
  x.options([](msgbuilder_t&) {});
  // The filter names the cameras to leave out, so a match means no scanning. With automatic
  // scanning off, the answer is no before any filter counts.
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
  x.options([](msgbuilder_t& b) { msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true); });
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, cam12));

  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
    msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
    msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text("Cam[0-9]+"));
  });
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
  // The expression covers just the first five of the six characters, which is no match, so this
  // camera is still scanned.
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, cam12b));
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, other));

  // Alternatives: the longest match at the start decides.
  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
    msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
    msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text("Cam|Cam12"));
  });
  // Taking the first alternative that fits would stop after "Cam", miss the whole name and scan
  // this camera. The longest one covers all of "Cam12".
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
  EXPECT_TRUE(cameracontext_should_scan_barcode(x, cam12b));

  // The capture must start before the options are set, because the filter is compiled while they
  // are scanned.
  tltest::log_capture log;
  x.options([](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, true);
    msgbuilder_add(b, CAMERAFIELD_FilterBarcodeScanning, true);
    msgbuilder_add(b, CAMERAFIELD_BarcodeCameraFilter, text("Cam[0-9"));
  });
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12b));
  // This name has nothing in common with the broken text; it is refused because a filter that does
  // not compile stops scanning for all cameras.
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, other));
  size_t errors = 0;
  for (const std::string& line : log.lines())
    if (line.find("failed to compile barcode filter expression: Cam[0-9") != std::string::npos) ++errors;
  // One error for two questions: asking does not compile or log again.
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
  // A raw newline would have split the message over two log lines.
  EXPECT_TRUE(log.contains("failed to compile barcode filter expression: Cam\\n\\x1b[0-9"));
}

// Filter texts the checked compile declines for their cost count as texts
// that did not compile: no camera is scanned while filtering is on. They are
// compiled (and refused) when the options arrive, not by the first download
// worker that asks.
TEST(CaptureContext, CostlyFilterTextsAreRefused) {
  context x;
  cam cam12("Ctx|Costly|12", "Cam12"), other("Ctx|Costly|o", "Other");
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
    // A working filter goes in first, so the refused text has something to replace. If the old one
    // stayed in force, the camera "Other" would be scanned and the last check of the loop would
    // fail.
    filter("Cam[0-9]+");
    ASSERT_FALSE(cameracontext_should_scan_barcode(x, cam12));
    tltest::log_capture log;
    filter(f);
    std::string shown = f.substr(0, 40);
    // The log doubles a backslash, so the expected text must as well. In "(Cam)[0-9]+\1?" it sits
    // at index 11; the insert makes a pair at 11 and 12, and the search goes on at 13. A smaller
    // step would find the same pair again and never end.
    for (size_t at = shown.find('\\'); at != std::string::npos; at = shown.find('\\', at + 2)) shown.insert(at, 1, '\\');
    EXPECT_TRUE(log.contains("failed to compile barcode filter expression: " + shown));
    EXPECT_TRUE(log.contains("regular expression refused, "));
    EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
    EXPECT_FALSE(cameracontext_should_scan_barcode(x, other));
  }
  // A long text is shown cut in the log.
  tltest::log_capture log;
  filter(std::string(100000, 'C'));
  EXPECT_TRUE(log.contains("failed to compile barcode filter expression: " + std::string(256, 'C') + "..."));
  // A run of 257 would mean that the cut came later than the 256 characters checked above.
  EXPECT_FALSE(log.contains(std::string(257, 'C')));
}

// Options change the filter while download workers ask about cameras and
// name photos: every answer is one of the filters', and the last text set
// is the one that stays.
TEST(CaptureContext, FilterChangesWhileWorkersAsk) {
  context x;
  cam cam12("Ctx|Race|12", "Cam12");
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
    // The workers hold references to locals of this test, so they must be joined before it
    // returns.
    workers.emplace_back([&] {
      init();
      cam mine("Ctx|Race|w", "Cam7");
      while (!done.load()) {
        // The answer depends on the filter in force at that moment, so it is not checked here; the
        // settled result is checked after the join.
        cameracontext_should_scan_barcode(x, mine);
        pic p;
        cameracontext_compute_filename(x, mine, nullptr, p);
      }
      term();
    });
  }
  const char* texts[] = {"Other", "Cam[0-9", "Cam[0-9]{1,300}", "Cam.*", "Cam[0-9]+"};
  {
    tltest::log_capture quiet;
    // Fifty rounds set each of the five texts ten times. Round 49 picks index 4, so "Cam[0-9]+" is
    // the last one set.
    for (int round = 0; round < 50; ++round) filter(texts[round % 5]);
  }
  // The workers loop until they see this, so joining them first would wait forever.
  done.store(true);
  for (std::thread& w : workers) w.join();
  EXPECT_FALSE(cameracontext_should_scan_barcode(x, cam12));
  filter("Other");
  // The no above would also come from a refused filter; a yes with a new text shows that filters
  // still compile and take effect.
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
  // The result still held "Card" from the call before, so a property without a default has to
  // clear it.
  EXPECT_EQ(s(out), "");
  cameracontext_download_path(x, out);
  EXPECT_EQ(s(out), "/p");
  EXPECT_EQ(cameracontext_default_video_fps(x), 24u);
  {
    tltest::expect_asserts guard;
    cameracontext_default_property(x, CAMERAPROPERTYTYPE_Unknown, out);
    cameracontext_t unbound{nullptr};
    EXPECT_EQ(cameracontext_batch_num(unbound), 0u);
    // One assert comes from the unknown property and one from the unbound context, which still
    // answers 0.
    EXPECT_EQ(guard.count(), 2u);
  }
}
