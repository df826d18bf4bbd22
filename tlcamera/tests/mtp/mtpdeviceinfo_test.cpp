/*
 * Checks how DeviceInfo payloads become records and how those records are edited, printed and
 * logged, using payloads built field by field. A payload is loaded into a buffer and parsed from
 * position 0; the helper that builds it also notes where each field ends, which lets the
 * truncation test name the field that a cut must hit. Records share one process-wide log cache
 * that numbers camera types. The cache lives only as long as some record does, so a test that
 * expects type 0 needs the records of earlier tests to be gone.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mtp/mtpdeviceinfocache.h"
#include "mtp_test_support.h"
#include "tl/camera/camerakey.h"
#include "tl/core/log.h"
#include "tl/mtp/mtpdeviceinfo.h"
#include "tltest.h"

using namespace tl;
using mtptest::builder;
using mtptest::bytes_t;

namespace {

using info = mtptest::mtpdeviceinfo_scope;
using mtptest::mbuf;

// A DeviceInfo payload and where each field ends, for the truncation test.
struct fixture {
  builder b;
  std::vector<std::pair<std::string, size_t>> ends;
  // Must follow directly on the field it names, as it records the payload's length at that moment
  // as the field's end.
  fixture& mark(const char* field) {
    ends.emplace_back(field, b.bytes.size());
    return *this;
  }
};

// The fields carry no tags, so a reader finds them by order alone and the calls must keep this
// sequence. Strings and lists vary in length, which is why the ends are recorded as the payload
// grows.
fixture deviceinfo(const char* manufacturer, const char* model, const char* serial) {
  fixture f;
  f.b.u16(100);
  f.mark("standard_version");
  f.b.u32(11);
  f.mark("extension_id");
  f.b.u16(200);
  f.mark("mtp_version");
  f.b.str("vendor: 1.0");
  f.mark("extensions");
  f.b.u16(0);
  f.mark("functional_mode");
  f.b.u16s({0x1001, 0x1002, 0x1014, 0x9116});
  f.mark("supported_operations");
  f.b.u16s({0x4002, 0xC101});
  f.mark("supported_events");
  f.b.u16s({0x5001, 0x5011, 0xD101});
  f.mark("supported_properties");
  f.b.u16s({0x3801, 0xB108});
  f.mark("capture_formats");
  f.b.u16s({0x3801});
  f.mark("playback_formats");
  f.b.str(manufacturer);
  f.mark("manufacturer");
  f.b.str(model);
  f.mark("model");
  f.b.str("3-1.2.0");
  f.mark("device_version");
  f.b.str(serial);
  f.mark("serial_number");
  return f;
}

}  // namespace

TEST(MtpDeviceInfo, ParsesEveryFieldAndNormalisesTexts) {
  const fixture f = deviceinfo("  Canon Inc. ", "Canon EOS R5\t", "  000083021000123 ");
  mbuf m;
  mtptest::load(m, f.b.bytes);
  info i;
  uint64_t pos = 0;
  ASSERT_TRUE(mtpdeviceinfo_parse(i, m, pos));
  EXPECT_EQ(pos, f.b.bytes.size());
  EXPECT_EQ(i->standard_version, 100);
  EXPECT_EQ(i->extension_id, 11u);
  EXPECT_EQ(i->mtp_version, 200);
  EXPECT_STREQ(string_cstr(i->extensions), "vendor: 1.0");
  EXPECT_EQ(array_size(i->supported_operations), 4u);
  EXPECT_EQ(array_get(i->supported_operations, 3), 0x9116);
  EXPECT_EQ(array_size(i->playback_formats), 1u);
  EXPECT_STREQ(string_cstr(i->manufacturer), "Canon Inc.");
  EXPECT_STREQ(string_cstr(i->model), "Canon EOS R5");
  EXPECT_STREQ(string_cstr(i->device_version), "3-1.2.0");
  EXPECT_STREQ(string_cstr(i->serial_number), "83021000123");
  // Entry 12 is the end of device_version, and so the start of the last field. The range covers
  // the serial number as sent, with its blanks and zeros, while the text above is already trimmed.
  EXPECT_EQ(i->serial_begin, f.ends[12].second);
  EXPECT_EQ(i->serial_end, f.b.bytes.size());
  EXPECT_EQ(bytes_t(buffer_ptr(i->raw), buffer_ptr(i->raw) + buffer_num_bytes(i->raw)), f.b.bytes);

  EXPECT_TRUE(mtpdeviceinfo_is_supported(i, MTPCOMMAND_GetDevicePropDesc));
  EXPECT_FALSE(mtpdeviceinfo_is_supported(i, MTPCOMMAND_GetPartialObject));
  EXPECT_TRUE(mtpdeviceinfo_is_supported(i, MTPEVENT_ObjectAdded));
  EXPECT_TRUE(mtpdeviceinfo_is_supported(i, MTPPROPERTY_DateTime));
  EXPECT_FALSE(mtpdeviceinfo_is_supported(i, MTPPROPERTY_FNumber));
}

TEST(MtpDeviceInfo, SerialNumbersLoseBlanksAndLeadingZeros) {
  // One digit remains in any case: "0000", "" and a string of blanks all give "0". Only zeros in
  // front are dropped, so "012034" keeps the inner one and "A0B" is unchanged.
  const std::pair<const char*, const char*> rows[] = {{" 000123 ", "123"}, {"0000", "0"}, {"012034", "12034"},
                                                      {"", "0"},           {"  ", "0"},   {"A0B", "A0B"}};
  for (const auto& r : rows) {
    string_t s = string_make(r.first);
    trim_serial_number(s);
    EXPECT_STREQ(string_cstr(s), r.second) << '"' << r.first << '"';
    string_term(s);
  }
}

TEST(MtpDeviceInfo, TruncationAtEveryByteFailsAtTheFieldThatIsCut) {
  const fixture f = deviceinfo("Nikon Corporation", "Z 6_2", "3001234");
  mbuf m;
  info i;
  // A record that parsed once keeps its raw bytes through failed parses.
  mtptest::load(m, f.b.bytes);
  uint64_t pos = 0;
  ASSERT_TRUE(mtpdeviceinfo_parse(i, m, pos));
  for (size_t n = 0; n < f.b.bytes.size(); ++n) {
    std::string field;
    for (const auto& e : f.ends) {
      // The cut field is the first one to end beyond n. standard_version ends at 2, so n = 1 cuts
      // it, while n = 2 leaves it whole and the parse fails at extension_id.
      if (e.second > n) {
        field = e.first;
        break;
      }
    }
    mtptest::load(m, bytes_t(f.b.bytes.begin(), f.b.bytes.begin() + n));
    tltest::log_capture log;
    pos = 0;
    EXPECT_FALSE(mtpdeviceinfo_parse(i, m, pos)) << n;
    EXPECT_TRUE(log.contains("failed to extract PTP DeviceInfo: " + field)) << n << " " << field;
    EXPECT_EQ(buffer_num_bytes(i->raw), f.b.bytes.size());
  }
}

TEST(MtpDeviceInfo, HugeListCountsFailWithoutReservingThem) {
  builder b;
  // A well-formed start up to supported_operations, whose count claims 4294967295 codes with a
  // single one behind it.
  b.u16(100).u32(0).u16(0).str("").u16(0).u32(0xFFFFFFFF).u16(0x1001);
  mbuf m;
  mtptest::load(m, b.bytes);
  info i;
  tltest::log_capture log;
  uint64_t pos = 0;
  EXPECT_FALSE(mtpdeviceinfo_parse(i, m, pos));
  EXPECT_TRUE(log.contains("failed to extract PTP DeviceInfo: supported_operations"));
  // The one code present is read before the parse fails. The small capacity shows that the list
  // grows with the codes read; room for the stated count would take about 8 GiB.
  EXPECT_EQ(array_size(i->supported_operations), 1u);
  EXPECT_LE(buffer_capacity(i->supported_operations.buffer), 64u);
}

TEST(MtpDeviceInfo, OverrideAddsOrRemovesOneCodeAndSaysSo) {
  const fixture f = deviceinfo("Canon Inc.", "Canon EOS R", "1");
  mbuf m;
  mtptest::load(m, f.b.bytes);
  info i;
  uint64_t pos = 0;
  ASSERT_TRUE(mtpdeviceinfo_parse(i, m, pos));
  tltest::log_capture log;
  mtpdeviceinfo_override(i, MTPPROTOCOL_Canon, MTPCOMMAND_GetPartialObject, true);
  EXPECT_TRUE(mtpdeviceinfo_is_supported(i, MTPCOMMAND_GetPartialObject));
  EXPECT_EQ(array_get(i->supported_operations, 4), 0x101B);
  EXPECT_TRUE(log.contains("overriding GetPartialObject to: supported"));
  mtpdeviceinfo_override(i, MTPPROTOCOL_Canon, MTPPROPERTY_Canon_Aperture, false);
  EXPECT_FALSE(mtpdeviceinfo_is_supported(i, MTPPROPERTY_Canon_Aperture));
  EXPECT_TRUE(log.contains("overriding Canon_Aperture to: unsupported"));
  // Already listed, so nothing is added: the four operations of the payload plus GetPartialObject
  // make 5.
  mtpdeviceinfo_override(i, MTPPROTOCOL_Canon, MTPCOMMAND_GetDeviceInfo, true);
  EXPECT_EQ(array_size(i->supported_operations), 5u);

  // Object properties are looked up by the format's index in capture_formats.
  array_t<uint16_t> props;
  array_init(props);
  array_t<uint16_t> puoid;
  array_init(puoid);
  array_append(puoid, uint16_t(0xDC41));
  // Index 0, for 0x3801, gets the empty list and index 1, for 0xB108, the one with 0xDC41. A
  // format absent from capture_formats, such as 0x3802, has no index and counts as unsupported.
  array_append(i->object_properties, props);
  array_append(i->object_properties, puoid);
  EXPECT_TRUE(mtpdeviceinfo_is_supported(i, mtpformat_t(0xB108), MTPPROPERTY_PersistentUniqueObjectIdentifier));
  EXPECT_FALSE(mtpdeviceinfo_is_supported(i, mtpformat_t(0x3801), MTPPROPERTY_PersistentUniqueObjectIdentifier));
  EXPECT_FALSE(mtpdeviceinfo_is_supported(i, mtpformat_t(0x3802), MTPPROPERTY_PersistentUniqueObjectIdentifier));

  string_scope text;
  mtpdeviceinfo_to_str(i, MTPPROTOCOL_Canon, text, 2);
  const std::string printed = string_cstr(text);
  EXPECT_NE(printed.find("\n  Standard Version:        100"), std::string::npos);
  EXPECT_NE(printed.find("\n  Operations Supported:\n    1001 - GetDeviceInfo"), std::string::npos);
  EXPECT_NE(printed.find("\n    9116 - Canon_GetEvent"), std::string::npos);
  EXPECT_NE(printed.find("\n  Model:                   Canon EOS R"), std::string::npos);
  EXPECT_NE(printed.find("\n  Object Properties Supported for: Canon_CR3\n    DC41 - PersistentUniqueObjectIdentifier"),
            std::string::npos);
}

TEST(MtpDeviceInfo, LogPrintsEachCameraTypeOnce) {
  mbuf m;
  info a, b, c;
  uint64_t pos = 0;
  mtptest::load(m, deviceinfo("Canon Inc.", "Canon EOS R5", "111111").b.bytes);
  ASSERT_TRUE(mtpdeviceinfo_parse(a, m, pos));
  pos = 0;
  mtptest::load(m, deviceinfo("Canon Inc.", "Canon EOS R5", "222222").b.bytes);
  ASSERT_TRUE(mtpdeviceinfo_parse(b, m, pos));
  pos = 0;
  // One digit more than the other two. A different serial number of the same length does not make
  // a new type, but a different length does, so a and b share type 0 and c becomes type 1.
  mtptest::load(m, deviceinfo("Canon Inc.", "Canon EOS R5", "3333333").b.bytes);
  ASSERT_TRUE(mtpdeviceinfo_parse(c, m, pos));

  tltest::log_capture log;
  mtpdeviceinfo_log(a, MTPPROTOCOL_Canon);
  EXPECT_TRUE(log.contains("PTP device info: Canon EOS R5 (type 0)"));
  EXPECT_TRUE(log.contains("Serial Number:           111111"));
  mtpdeviceinfo_log(b, MTPPROTOCOL_Canon);
  EXPECT_TRUE(log.contains("PTP device info: serial number 222222, see previous Canon EOS R5 (type 0)"));
  mtpdeviceinfo_log(c, MTPPROTOCOL_Canon);
  EXPECT_TRUE(log.contains("PTP device info: Canon EOS R5 (type 1)"));
  int refcount = 0;
  uint64_t entries = 0;
  mtpdeviceinfo_cache_counts(refcount, entries);
  // Entries count types and references count live records: a, b and c hold the cache, with two
  // types in it.
  EXPECT_EQ(entries, 2u);
  EXPECT_EQ(refcount, 3);
}

// Camera strings are outside text: in the log their control bytes are
// escaped, while the dump keeps its own line breaks. (The PTP string reader
// keeps printable ASCII only; the strings are set as another source of
// camera text could deliver them.)
TEST(MtpDeviceInfo, LoggedCameraStringsHaveControlBytesEscaped) {
  // A line break followed by the look of a fresh log line, then an escape byte that a terminal
  // would act on.
  const char* model = "EOS\n[00:00:00.000   Camera     Info:  0] R\x1b[2J";
  mbuf m;
  info a, b;
  uint64_t pos = 0;
  mtptest::load(m, deviceinfo("Maker", "Model", "47110").b.bytes);
  ASSERT_TRUE(mtpdeviceinfo_parse(a, m, pos));
  pos = 0;
  mtptest::load(m, deviceinfo("Maker", "Model", "47120").b.bytes);
  ASSERT_TRUE(mtpdeviceinfo_parse(b, m, pos));
  // Both records need the same new texts. Their payloads differ only in a serial number of equal
  // length, so b is logged as a repeat of a's type.
  for (info* i : {&a, &b}) {
    string_set((*i)->manufacturer, "Maker\rInc.");
    string_set((*i)->model, model);
  }
  string_set(a->serial_number, "4711\x1b");
  string_set(b->serial_number, "4712\x1b");

  tltest::log_capture log;
  mtpdeviceinfo_log(a, MTPPROTOCOL_Canon);
  mtpdeviceinfo_log(b, MTPPROTOCOL_Canon);
  const std::string shown = "EOS\\n[00:00:00.000   Camera     Info:  0] R\\x1b[2J";
  EXPECT_TRUE(log.contains("PTP device info: " + shown + " (type "));
  EXPECT_TRUE(log.contains("\nManufacturer:            Maker\\rInc.\n"));
  EXPECT_TRUE(log.contains("\nModel:                   " + shown + "\n"));
  EXPECT_TRUE(log.contains("\nSerial Number:           4711\\x1b"));
  EXPECT_TRUE(log.contains("PTP device info: serial number 4712\\x1b, see previous " + shown + " (type "));
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << line;
    // A bare line break cannot be ruled out, since the dump uses its own. What must not appear is
    // one followed by the start of the model's false log line.
    EXPECT_EQ(line.find("\n[00:"), std::string::npos) << line;
  }
}

// Camera threads create, log and release DeviceInfo records at the same time.
TEST(MtpDeviceInfo, CacheIsSharedSafelyByCameraThreads) {
  const char* const serials[] = {"1", "22", "333"};  // three lengths: three types
  std::vector<bytes_t> payloads;
  for (const char* serial : serials) payloads.push_back(deviceinfo("Canon Inc.", "Canon EOS R5", serial).b.bytes);
  auto run_two_cameras = [&payloads](int rounds) {
    // Each thread has its own buffer, and its record lives for a single round, so creating and
    // releasing the cache can collide with the other thread's use. The threads start at different
    // payloads and go through them as 0, 1, 2 and 1, 2, 0.
    auto camera = [&payloads, rounds](size_t first) {
      mtptest::mtpbuffer_scope buf;
      for (int round = 0; round < rounds; ++round) {
        mtptest::mtpdeviceinfo_scope d;
        mtptest::load(buf, payloads[(first + size_t(round)) % payloads.size()]);
        uint64_t pos = 0;
        if (mtpdeviceinfo_parse(d, buf, pos)) mtpdeviceinfo_log(d, MTPPROTOCOL_Canon);
      }
    };
    std::thread a(camera, 0), b(camera, 1);
    a.join();
    b.join();
  };
  int refcount = 0;
  uint64_t entries = 0;

  // The cache is created and released over and over (quietly: each new
  // cache prints the full DeviceInfo again).
  const bool info_on = log_is_enabled(LOGLEVEL_Info, LOGMODULE_Camera);
  log_enable(LOGLEVEL_Info, LOGMODULE_Camera, false);
  run_two_cameras(3000);
  log_enable(LOGLEVEL_Info, LOGMODULE_Camera, info_on);
  mtpdeviceinfo_cache_counts(refcount, entries);
  EXPECT_EQ(refcount, 0);
  EXPECT_EQ(entries, 0u);

  // While one record stays alive the entries stay: each camera type gets
  // exactly one entry and one full print, whichever thread saw it first.
  info keeper;
  tltest::log_capture log;
  run_two_cameras(20);
  mtpdeviceinfo_cache_counts(refcount, entries);
  EXPECT_EQ(refcount, 1);
  EXPECT_EQ(entries, payloads.size());
  size_t printed = 0;
  // Matches full prints only: a repeat puts "serial number" and "see previous" before the model
  // and so lacks this beginning. Two threads of 20 rounds log 40 records, of which 3 must match.
  for (const std::string& line : log.lines())
    if (line.find("PTP device info: Canon EOS R5 (type ") != std::string::npos) ++printed;
  EXPECT_EQ(printed, payloads.size());
  // Numbers begin at 0 again because the first part left no cache behind. Which serial number gets
  // which type depends on the threads, so only the presence of 0, 1 and 2 is checked.
  for (size_t type = 0; type < payloads.size(); ++type)
    EXPECT_TRUE(log.contains("PTP device info: Canon EOS R5 (type " + std::to_string(type) + ")")) << type;
}
