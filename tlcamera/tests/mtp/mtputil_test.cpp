#include <gtest/gtest.h>

#include <ctime>

#include "mtp_test_support.h"
#include "tl/core/time.h"
#include "tl/mtp/mtputil.h"
#include "tltest.h"

using namespace tl;
using mtptest::builder;

namespace {

// A scoped DeviceInfo naming the camera.
struct named_info : mtptest::mtpdeviceinfo_scope {
  named_info(const char* manufacturer, const char* model) {
    string_set(value.manufacturer, manufacturer);
    string_set(value.model, model);
  }
};

}  // namespace

TEST(MtpUtil, ManufacturerFromTableOrTokens) {
  struct row {
    const char* text;
    mtpmanufacturer_t maker;
  };
  const row rows[] = {
      {"Canon Inc.", MTPMANUFACTURER_Canon},
      {"NIKON CORPORATION", MTPMANUFACTURER_Nikon},
      {"Sony Corporation", MTPMANUFACTURER_Sony},
      {"FUJIFILM", MTPMANUFACTURER_Fujifilm},
      {"Ricoh Company, Ltd.", MTPMANUFACTURER_Ricoh},
      {"Acme Optics", MTPMANUFACTURER_Unknown},
      {"", MTPMANUFACTURER_Unknown},
  };
  for (const row& r : rows) {
    named_info i(r.text, "");
    EXPECT_EQ(mtputil_compute_manufacturer(i), r.maker) << r.text;
  }
}

TEST(MtpUtil, ModelsMatchWholeTokensInRuleOrder) {
  struct row {
    mtpmanufacturer_t maker;
    const char* text;
    mtpmodel_t model;
  };
  const row rows[] = {
      {MTPMANUFACTURER_Canon, "Canon EOS Kiss X7i", MTPMODEL_Canon_700D},
      {MTPMANUFACTURER_Canon, "Canon EOS Kiss X7", MTPMODEL_Canon_100D},
      {MTPMANUFACTURER_Canon, "Canon EOS 200D II", MTPMODEL_Canon_250D},
      {MTPMANUFACTURER_Canon, "Canon EOS 200D", MTPMODEL_Canon_200D},
      {MTPMANUFACTURER_Canon, "Canon EOS R5", MTPMODEL_Canon_R5},
      {MTPMANUFACTURER_Canon, "Canon EOS R", MTPMODEL_Canon_R},
      {MTPMANUFACTURER_Canon, "Canon EOS Ra", MTPMODEL_Canon_Ra},
      {MTPMANUFACTURER_Canon, "Canon EOS-1D X Mark II", MTPMODEL_Canon_1D_X_MarkII},
      {MTPMANUFACTURER_Canon, "Canon EOS-1D X", MTPMODEL_Canon_1D_X},
      {MTPMANUFACTURER_Canon, "Canon EOS 5D Mark III", MTPMODEL_Canon_5D_MarkIII},
      {MTPMANUFACTURER_Canon, "Canon EOS 5DS R", MTPMODEL_Canon_5DS_R},
      {MTPMANUFACTURER_Canon, "Canon EOS REBEL T6", MTPMODEL_Canon_1300D},
      {MTPMANUFACTURER_Canon, "Canon EOS Rebel T6i", MTPMODEL_Canon_750D},
      {MTPMANUFACTURER_Canon, "Canon EOS M6 Mark II", MTPMODEL_Canon_M6_MarkII},
      {MTPMANUFACTURER_Canon, "Canon IXUS 75", MTPMODEL_Unknown},
      // No rule, and the table matches whole tokens: the r of PowerShot is no R.
      {MTPMANUFACTURER_Canon, "Canon PowerShot", MTPMODEL_Unknown},
      {MTPMANUFACTURER_Canon, "Canon PowerShot G7 X Mark III", MTPMODEL_Unknown},
      {MTPMANUFACTURER_Canon, "Canon EOS Rebel", MTPMODEL_Unknown},
      {MTPMANUFACTURER_Sony, "ILCE-7RM4", MTPMODEL_Sony_a7R_IV},
      {MTPMANUFACTURER_Sony, "ILCE-7", MTPMODEL_Sony_a7},
      {MTPMANUFACTURER_Sony, "ILCE-7SM3", MTPMODEL_Sony_a7S_III},
      {MTPMANUFACTURER_Sony, "ILCE-6400", MTPMODEL_Sony_a6400},
      {MTPMANUFACTURER_Sony, "UMC-R10C", MTPMODEL_Sony_UMC_R10C},
      {MTPMANUFACTURER_Sony, "ZV-E10", MTPMODEL_Sony_ZV_E10},
      {MTPMANUFACTURER_Nikon, "Z 6_2", MTPMODEL_Nikon_Z_6_II},
      {MTPMANUFACTURER_Nikon, "Z 7_2", MTPMODEL_Nikon_Z_7_II},
      {MTPMANUFACTURER_Nikon, "Z 6", MTPMODEL_Nikon_Z_6},  // by the table
      {MTPMANUFACTURER_Nikon, "D850", MTPMODEL_Nikon_D850},
      {MTPMANUFACTURER_Fujifilm, "X-T2", MTPMODEL_Fujifilm_X_T2},
      {MTPMANUFACTURER_Ricoh, "RICOH THETA S", MTPMODEL_Ricoh_Theta_S},
      {MTPMANUFACTURER_Unknown, "Canon EOS R5", MTPMODEL_Unknown},
  };
  for (const row& r : rows) {
    named_info i("", r.text);
    EXPECT_EQ(mtputil_compute_model(i, r.maker), r.model) << r.text;
  }
}

// Identification from parsed DeviceInfo payloads, as the device does it.
TEST(MtpUtil, IdentifiesMakerModelAndProtocolFromDeviceInfo) {
  struct row {
    const char* manufacturer;
    const char* model;
    mtpmanufacturer_t maker;
    mtpmodel_t expect_model;
    mtpprotocol_t protocol;
  };
  const row rows[] = {
      {"Canon Inc.", "Canon EOS R5", MTPMANUFACTURER_Canon, MTPMODEL_Canon_R5, MTPPROTOCOL_Canon},
      {"Nikon Corporation", "Z 6_2", MTPMANUFACTURER_Nikon, MTPMODEL_Nikon_Z_6_II, MTPPROTOCOL_Nikon},
      {"Sony Corporation", "ILCE-7M3", MTPMANUFACTURER_Sony, MTPMODEL_Sony_a7_III, MTPPROTOCOL_SonyAlpha},
      {"Sony Corporation", "UMC-R10C", MTPMANUFACTURER_Sony, MTPMODEL_Sony_UMC_R10C, MTPPROTOCOL_SonyUMC},
      {"FUJIFILM", "X-T2", MTPMANUFACTURER_Fujifilm, MTPMODEL_Fujifilm_X_T2, MTPPROTOCOL_Fujifilm},
      {"Ricoh Company, Ltd.", "RICOH THETA S", MTPMANUFACTURER_Ricoh, MTPMODEL_Ricoh_Theta_S, MTPPROTOCOL_Standard},
      {"Acme", "Box", MTPMANUFACTURER_Unknown, MTPMODEL_Unknown, MTPPROTOCOL_Standard},
  };
  mtptest::mtpbuffer_scope buf;
  for (const row& r : rows) {
    builder b;
    b.u16(100).u32(6).u16(100).str("").u16(0).u16s({0x1001}).u16s({}).u16s({}).u16s({}).u16s({});
    b.str(r.manufacturer).str(r.model).str("1.0").str("0042");
    mtptest::load(buf, b.bytes);
    mtptest::mtpdeviceinfo_scope d;
    uint64_t pos = 0;
    ASSERT_TRUE(mtpdeviceinfo_parse(d, buf, pos));
    const mtpmanufacturer_t maker = mtputil_compute_manufacturer(d);
    const mtpmodel_t model = mtputil_compute_model(d, maker);
    EXPECT_EQ(maker, r.maker) << r.model;
    EXPECT_EQ(model, r.expect_model) << r.model;
    EXPECT_EQ(mtputil_compute_protocol(d, maker, model), r.protocol) << r.model;
  }
}

namespace {

int64_t clock_nsec(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Whole seconds from a reading's second to the sent second: readings up to
// 0.98 s into their second wait for that second's 0.96 s, later ones for
// the next second's.
int64_t expected_seconds_after(int64_t usec) { return usec > 980000 ? 2 : 1; }

}  // namespace

// The wall clock is moved with the test offset so each case starts at a
// chosen point of its second. The long waits sleep: the thread uses far less
// processor time than the wait lasts.
TEST(MtpUtil, ClockAlignmentSendsTheNextWholeSecond) {
  struct row {
    int64_t start_usec;     // position inside the second when the call begins
    int64_t seconds_after;  // whole seconds from the start's second to the result (before the amount)
  };
  const row rows[] = {{970000, 1}, {990000, 2}, {200000, 1}};
  for (const row& r : rows) {
    time_set_test_offset(0, 0);
    const int64_t real = time_usec();
    time_set_test_offset(0, r.start_usec - real % 1000000);
    const int64_t start = time_usec();
    const int64_t cpu_before = clock_nsec(CLOCK_THREAD_CPUTIME_ID);
    const int64_t wall_before = clock_nsec(CLOCK_MONOTONIC);
    datetime_t date;
    datetime_init(date);
    mtputil_compute_time_and_wait(date, 250, TIMEUNIT_Milliseconds);
    const int64_t returned = time_usec();
    const int64_t cpu = clock_nsec(CLOCK_THREAD_CPUTIME_ID) - cpu_before;
    const int64_t wall = clock_nsec(CLOCK_MONOTONIC) - wall_before;
    time_set_test_offset(0, 0);

    // The call reads the clock some time after the test did, and on a loaded
    // machine that may be well after: the answer must be the one for a
    // reading between the test's and the call's return.
    const int64_t target = (start / 1000000 + r.seconds_after) * 1000000;
    int64_t matched = -1;
    for (int64_t t = start; t <= returned && matched < 0; t += 1000) {
      const int64_t at = (t / 1000000 + expected_seconds_after(t % 1000000)) * 1000000;
      if (date.microseconds == at + 250000) matched = at;
    }
    EXPECT_GE(matched, target) << r.start_usec << ": " << date.microseconds;
    EXPECT_EQ(date.microsecond, 250000);
    // It returned no earlier than 0.96 s into the second before the target.
    if (matched >= 0) EXPECT_GE(returned, matched - 40000) << r.start_usec;
    if (wall > 300000000) {
      EXPECT_LT(cpu, wall / 2) << r.start_usec;
    }
  }
}
