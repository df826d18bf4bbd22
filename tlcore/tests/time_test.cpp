/*
 * Checks unit conversion, duration printing, calendar dates and countdown timers against values
 * worked out by hand. Conversion and printing run through tables of cases, while dates and timers
 * are followed step by step through their state changes. The fixture moves the clock with test
 * offsets instead of sleeping and clears them after each test, so real time adds only a little on
 * top. The numbers hold only for a clock of one tick per nanosecond, which the fixture checks
 * first, and for a local time zone of UTC.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>

#include "tl/core/debug.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tltest.h"

namespace {

using namespace tl;

constexpr int64_t F = 1000000000;  // CLOCK_MONOTONIC nanoseconds

using tltest::str;

// Clears the test clock offsets whatever the test did.
class TimeClock : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so a clock of another frequency
  // gives one clear error instead of many wrong numbers.
  void SetUp() override { ASSERT_EQ(time_frequency(), F); }
  void TearDown() override { time_set_test_offset(0, 0); }
  // Steps add up, and both offsets are passed each time so that moving one clock does not reset
  // the other.
  void advance_ticks(int64_t ticks) {
    tick_offset_ += ticks;
    time_set_test_offset(tick_offset_, usec_offset_);
  }
  void advance_usec(int64_t usec) {
    usec_offset_ += usec;
    time_set_test_offset(tick_offset_, usec_offset_);
  }
  int64_t tick_offset_ = 0;
  int64_t usec_offset_ = 0;
};

TEST(TimeUnit, NamesAndValidity) {
  EXPECT_STREQ(string_cstr(timeunit_to_str(TIMEUNIT_Milliseconds)), "Milliseconds");
  EXPECT_STREQ(string_cstr(timeunit_to_str(static_cast<timeunit_t>(42))), "Unknown");
  EXPECT_STREQ(string_cstr(timeunit_to_str(TIMEUNIT_Unknown)), "Unknown");
  // The lower-case spelling is accepted too, although the unit's name is written "Infinite".
  EXPECT_EQ(timeunit_from_str("infinite"), TIMEUNIT_Infinite);
  EXPECT_EQ(timeunit_from_str("Fortnights"), TIMEUNIT_Unknown);
  EXPECT_TRUE(timeunit_is_valid(TIMEUNIT_Infinite));
  EXPECT_FALSE(timeunit_is_valid(TIMEUNIT_Unknown));
}

struct convcase_t {
  int64_t amount;
  timeunit_t from;
  timeunit_t to;
  // Fractions are cut toward zero, so 1999 ticks give 1 microsecond and -1999 give -1. Results too
  // large for 64 bits stop at INT64_MAX or INT64_MIN.
  int64_t expected;
};

// Ticks at F = 10^9, truncation toward zero, Zero and Infinite, and the
// saturation that keeps large amounts from wrapping.
const convcase_t CONVERSIONS[] = {
    {5, TIMEUNIT_Microseconds, TIMEUNIT_Ticks, 5000},
    {-1500, TIMEUNIT_Milliseconds, TIMEUNIT_Ticks, -1500000000},
    {1, TIMEUNIT_Days, TIMEUNIT_Ticks, 86400 * F},
    {1999, TIMEUNIT_Ticks, TIMEUNIT_Microseconds, 1},
    {-1999, TIMEUNIT_Ticks, TIMEUNIT_Microseconds, -1},
    {F * 3600 * 2 - 1, TIMEUNIT_Ticks, TIMEUNIT_Hours, 1},
    {90, TIMEUNIT_Minutes, TIMEUNIT_Hours, 1},
    {-90, TIMEUNIT_Minutes, TIMEUNIT_Hours, -1},
    {1, TIMEUNIT_Days, TIMEUNIT_Minutes, 1440},
    {7, TIMEUNIT_Seconds, TIMEUNIT_Zero, 0},
    {7, TIMEUNIT_Zero, TIMEUNIT_Infinite, 0},
    {7, TIMEUNIT_Infinite, TIMEUNIT_Seconds, INT64_MAX},
    {7, TIMEUNIT_Seconds, TIMEUNIT_Infinite, INT64_MAX},
    {7, TIMEUNIT_Seconds, TIMEUNIT_Seconds, 7},
    {2999999, TIMEUNIT_Microseconds, TIMEUNIT_Seconds, 2},
    // 2.5 hours and more of ticks in microseconds: the product leaves 64 bits.
    {F * 3600 * 5, TIMEUNIT_Ticks, TIMEUNIT_Microseconds, int64_t(3600) * 5 * 1000000},
    {INT64_MAX / 1000, TIMEUNIT_Seconds, TIMEUNIT_Ticks, INT64_MAX},
    {INT64_MIN / 1000, TIMEUNIT_Seconds, TIMEUNIT_Ticks, INT64_MIN},
    {INT64_MAX / 10, TIMEUNIT_Hours, TIMEUNIT_Microseconds, INT64_MAX},
    // Infinite's value stays Infinite in every unit but Zero.
    {INT64_MAX, TIMEUNIT_Ticks, TIMEUNIT_Milliseconds, INT64_MAX},
    {INT64_MAX, TIMEUNIT_Ticks, TIMEUNIT_Days, INT64_MAX},
    {INT64_MAX, TIMEUNIT_Microseconds, TIMEUNIT_Hours, INT64_MAX},
    {INT64_MAX, TIMEUNIT_Milliseconds, TIMEUNIT_Ticks, INT64_MAX},
    {INT64_MAX, TIMEUNIT_Ticks, TIMEUNIT_Zero, 0},
};

TEST_F(TimeClock, ConvertUnitsTable) {
  for (const convcase_t& c : CONVERSIONS) {
    SCOPED_TRACE(testing::Message() << c.amount << " " << string_cstr(timeunit_to_str(c.from)) << " -> "
                                    << string_cstr(timeunit_to_str(c.to)));
    EXPECT_EQ(time_convert_units(c.amount, c.from, c.to), c.expected);
    // Rows with ticks on one side are run through the one-sided functions as well, which must
    // agree with the general conversion.
    if (c.to == TIMEUNIT_Ticks) {
      EXPECT_EQ(time_compute_ticks(c.amount, c.from), c.expected);
    }
    if (c.from == TIMEUNIT_Ticks) {
      EXPECT_EQ(time_compute_units(c.amount, c.to), c.expected);
    }
  }
}

TEST_F(TimeClock, ComputeUnitsInFloat) {
  // The fraction survives here: 1500000000 / F is 1.5, where the integer version would give 1.
  EXPECT_FLOAT_EQ(time_compute_unitsf(1500000000, TIMEUNIT_Seconds), 1.5f);
  EXPECT_FLOAT_EQ(time_compute_unitsf(1500, TIMEUNIT_Microseconds), 1.5f);
  EXPECT_FLOAT_EQ(time_compute_unitsf(F * 90, TIMEUNIT_Minutes), 1.5f);
  EXPECT_EQ(time_compute_unitsf(123, TIMEUNIT_Zero), 0.0f);
  EXPECT_EQ(time_compute_unitsf(123, TIMEUNIT_Infinite), FLT_MAX);
  // INT64_MAX ticks means Infinite, so it becomes FLT_MAX instead of being scaled to an ordinary
  // number of milliseconds.
  EXPECT_EQ(time_compute_unitsf(INT64_MAX, TIMEUNIT_Milliseconds), FLT_MAX);
}

TEST_F(TimeClock, UnitOutsideRangeAssertsAndGivesZero) {
  tltest::expect_asserts guard;
  const timeunit_t bad[] = {TIMEUNIT_Unknown, static_cast<timeunit_t>(-1), static_cast<timeunit_t>(42)};
  for (timeunit_t u : bad) {
    // Taken anew for each unit, so the ten asserts are checked for every bad unit and not just as
    // a sum.
    uint64_t before = debug_assert_count();
    EXPECT_EQ(time_compute_ticks(5, u), 0);
    EXPECT_EQ(time_compute_units(5, u), 0);
    EXPECT_EQ(time_compute_unitsf(5, u), 0.0f);
    EXPECT_EQ(time_convert_units(5, u, TIMEUNIT_Seconds), 0);
    EXPECT_EQ(time_convert_units(5, TIMEUNIT_Seconds, u), 0);
    // Equal units would normally hand the amount back, here 5; the range check has to come first.
    // Two bad units still raise one assert.
    EXPECT_EQ(time_convert_units(5, u, u), 0);
    datetime_t dt;
    datetime_init(dt);
    // A real date goes in first, so the zeros below come from the bad unit and not from an empty
    // date.
    datetime_set(dt, 1700000000, TIMEUNIT_Seconds);
    EXPECT_EQ(datetime_get(dt, u), 0);
    EXPECT_EQ(datetime_diff(dt, dt, u), 0);
    datetime_add(dt, 5, u);  // taken as 0
    EXPECT_EQ(datetime_get(dt, TIMEUNIT_Seconds), 1700000000);
    datetime_set(dt, 5, u);
    // A set with a bad unit does not keep the earlier date.
    EXPECT_FALSE(datetime_is_valid(dt));
    EXPECT_EQ(debug_assert_count() - before, 10u);
  }
}

struct printcase_t {
  int64_t amount;
  timeunit_t unit;
  const char* expected;
};

// The largest unit that fits is used and the rest is cut off: 3599 s prints as 59m. Hours are the
// largest, so 3 days print as 72h. Negative amounts stay in microseconds. Infinite is INT64_MAX
// microseconds, and divided by 3600000000 that is 2562047788 hours.
const printcase_t PRINTS[] = {
    {999, TIMEUNIT_Microseconds, "999us"},
    {1000, TIMEUNIT_Microseconds, "1ms"},
    {59999, TIMEUNIT_Milliseconds, "59s"},
    {60, TIMEUNIT_Seconds, "1m"},
    {3599, TIMEUNIT_Seconds, "59m"},
    {1, TIMEUNIT_Hours, "1h"},
    {3, TIMEUNIT_Days, "72h"},
    {5, TIMEUNIT_Zero, "0us"},
    {1999999, TIMEUNIT_Ticks, "1ms"},
    {-5, TIMEUNIT_Seconds, "-5000000us"},
    {1, TIMEUNIT_Infinite, "2562047788h"},
    {INT64_MAX, TIMEUNIT_Milliseconds, "2562047788h"},
};

TEST_F(TimeClock, PrintUnitsTable) {
  for (const printcase_t& c : PRINTS) {
    // The old text must be gone afterwards: time_print_units replaces the string, whereas
    // time_to_str below appends to it.
    string_t out = string_make("old text");
    time_print_units(c.amount, c.unit, out);
    EXPECT_EQ(str(out), c.expected) << c.amount << " " << string_cstr(timeunit_to_str(c.unit));
    string_term(out);
  }
}

// The day count appears only when it is not zero. The first row is 90061 s, one day plus 01:01:01,
// and 400 days print as 400 - 365 = 35.
const printcase_t CLOCK_PRINTS[] = {
    {86400 + 3600 + 60 + 1, TIMEUNIT_Seconds, "1 01:01:01"},
    {59, TIMEUNIT_Seconds, "00:00:59"},
    {1999, TIMEUNIT_Milliseconds, "00:00:01"},
    {23 * 3600 + 59 * 60, TIMEUNIT_Seconds, "23:59:00"},
    {400, TIMEUNIT_Days, "35 00:00:00"},  // only the days past the whole year
    {7, TIMEUNIT_Zero, "00:00:00"},
};

TEST_F(TimeClock, ToStrTableAppends) {
  for (const printcase_t& c : CLOCK_PRINTS) {
    string_t out = string_make("t=");
    time_to_str(c.amount, c.unit, out);
    EXPECT_EQ(str(out), std::string("t=") + c.expected) << c.amount;
    string_term(out);
  }
}

// The test main runs with TZ=UTC, so local time is UTC here.
TEST_F(TimeClock, DateFromCalendarFields) {
  datetime_t dt;
  datetime_init(dt);
  EXPECT_FALSE(datetime_is_valid(dt));
  datetime_set(dt, 2021, 3, 4, 5, 6, 7, 89123);
  ASSERT_TRUE(datetime_is_valid(dt));
  // 2021-03-04 00:00 UTC is 1614816000 s, and 05:06:07 adds 18367 s.
  EXPECT_EQ(dt.microseconds, int64_t(1614834367) * 1000000 + 89123);
  string_t out = string_make("at ");
  datetime_to_str(dt, out);
  // Milliseconds are cut, not rounded up, from the 89123 microseconds, and the text already in the
  // string stays in front.
  EXPECT_EQ(str(out), "at 20210304 05:06:07.089");

  // The same instant from its microseconds gives the same fields.
  datetime_t back;
  datetime_init(back);
  datetime_set(back, dt.microseconds, TIMEUNIT_Microseconds);
  EXPECT_TRUE(datetime_eq(dt, back));
  EXPECT_EQ(back.year, 2021);
  EXPECT_EQ(back.month, 3);
  EXPECT_EQ(back.day, 4);
  EXPECT_EQ(back.hour, 5);
  EXPECT_EQ(back.minute, 6);
  EXPECT_EQ(back.second, 7);
  EXPECT_EQ(back.microsecond, 89123);
  string_term(out);
}

TEST_F(TimeClock, DateAtEpochIsInvalidButFilled) {
  datetime_t dt;
  datetime_init(dt);
  datetime_set(dt, 0, TIMEUNIT_Seconds);
  // Instant 0 counts as no date, yet its calendar fields are still worked out.
  EXPECT_FALSE(datetime_is_valid(dt));
  EXPECT_EQ(dt.year, 1970);
  EXPECT_EQ(dt.month, 1);
  EXPECT_EQ(dt.day, 1);

  // Just before the epoch the calendar second is the one before.
  datetime_set(dt, -1, TIMEUNIT_Microseconds);
  EXPECT_EQ(dt.year, 1969);
  EXPECT_EQ(dt.month, 12);
  EXPECT_EQ(dt.day, 31);
  EXPECT_EQ(dt.second, 59);
  // The second is rounded down, so -1 microsecond is second -1 plus 999999. Cutting toward zero
  // would leave a negative microsecond field.
  EXPECT_EQ(dt.microsecond, 999999);
}

TEST_F(TimeClock, DateAddDiffAndCompare) {
  datetime_t a, b;
  datetime_init(a);
  datetime_init(b);
  datetime_set(a, 2024, 2, 28, 23, 30, 0, 0);
  b = a;
  datetime_add(b, 1, TIMEUNIT_Days);  // leap day
  EXPECT_EQ(b.month, 2);
  EXPECT_EQ(b.day, 29);
  EXPECT_EQ(b.hour, 23);
  // 23:30 plus 45 minutes crosses midnight on 29 February and carries into the month.
  datetime_add(b, 45, TIMEUNIT_Minutes);
  EXPECT_EQ(b.month, 3);
  EXPECT_EQ(b.day, 1);
  EXPECT_EQ(b.hour, 0);
  EXPECT_EQ(b.minute, 15);

  // The result is the second date minus the first, here one day and 45 minutes.
  EXPECT_EQ(datetime_diff(a, b, TIMEUNIT_Minutes), 24 * 60 + 45);
  // The exact value is -24.75 hours.
  EXPECT_EQ(datetime_diff(b, a, TIMEUNIT_Hours), -24);  // truncated toward zero
  EXPECT_EQ(datetime_diff(a, b, TIMEUNIT_Zero), 0);
  EXPECT_EQ(datetime_diff(a, b, TIMEUNIT_Infinite), INT64_MAX);
  EXPECT_TRUE(datetime_lt(a, b));
  EXPECT_FALSE(datetime_lt(b, a));
  EXPECT_TRUE(datetime_ne(a, b));
  EXPECT_FALSE(datetime_eq(a, b));

  // A real date in ticks: microseconds x F alone would leave 64 bits.
  EXPECT_EQ(datetime_get(a, TIMEUNIT_Ticks), a.microseconds * 1000);
  EXPECT_EQ(datetime_get(a, TIMEUNIT_Seconds), a.microseconds / 1000000);
  EXPECT_EQ(datetime_get(a, TIMEUNIT_Infinite), INT64_MAX);
  EXPECT_EQ(datetime_get(a, TIMEUNIT_Zero), 0);

  // Adding Infinite gives the Infinite instant, which stays Infinite.
  datetime_add(b, 1, TIMEUNIT_Infinite);
  EXPECT_EQ(b.microseconds, INT64_MAX);
  EXPECT_EQ(datetime_get(b, TIMEUNIT_Seconds), INT64_MAX);
  // A difference that reaches the Infinite instant is Infinite itself, not INT64_MAX less the
  // ordinary date.
  EXPECT_EQ(datetime_diff(a, b, TIMEUNIT_Milliseconds), INT64_MAX);
}

TEST_F(TimeClock, WallClockAndTestOffset) {
  // The readings before and after bracket the date: it must be at least a day past the first and
  // no later than the second, however slowly the test runs.
  int64_t before = time_usec();
  advance_usec(int64_t(86400) * 1000000);
  datetime_t now;
  datetime_init(now);
  datetime_set_now(now);
  int64_t after = time_usec();
  EXPECT_GE(now.microseconds, before + int64_t(86400) * 1000000);
  EXPECT_LE(now.microseconds, after);
  EXPECT_GE(time_msec(), before / 1000 + 86400000);

  int64_t t0 = time_counter();
  advance_ticks(F * 3600);
  EXPECT_GE(time_counter(), t0 + F * 3600);
}

TEST_F(TimeClock, TimerOfZeroExpiresAtFirstCheck) {
  // Qualified because the system headers declare a timer_t of their own, which the using directive
  // would make ambiguous.
  tl::timer_t t;
  timer_init(t);
  EXPECT_FALSE(timer_is_running(t));
  EXPECT_EQ(timer_remaining(t, TIMEUNIT_Milliseconds), 0);
  EXPECT_EQ(timer_elapsed(t, TIMEUNIT_Ticks), 0);

  EXPECT_EQ(timer_start(t, 0, TIMEUNIT_Milliseconds), 0);
  EXPECT_FALSE(timer_is_running(t));
  EXPECT_EQ(timer_elapsed(t, TIMEUNIT_Ticks), 0);
  EXPECT_EQ(t.start, 0);
}

TEST_F(TimeClock, TimerExpiresAtItsDuration) {
  tl::timer_t t;
  timer_init(t);
  // timer_start returns the duration converted to ticks.
  EXPECT_EQ(timer_start(t, 1, TIMEUNIT_Seconds), F);
  EXPECT_TRUE(timer_is_running(t));
  advance_ticks(F * 3 / 2);
  EXPECT_FALSE(timer_is_running(t));
  // Elapsed time stops at the duration: 1.5 seconds have passed, but 1000 ms are reported.
  EXPECT_EQ(timer_elapsed(t, TIMEUNIT_Milliseconds), 1000);
  EXPECT_FLOAT_EQ(timer_elapsedf(t, TIMEUNIT_Seconds), 1.0f);
  EXPECT_EQ(timer_remaining(t, TIMEUNIT_Milliseconds), 0);

  // Expiry found by elapsed or remaining is the same.
  timer_start(t, 1, TIMEUNIT_Seconds);
  advance_ticks(F * 2);
  // No timer_is_running call comes first here, so timer_elapsed has to notice the expiry by
  // itself.
  EXPECT_EQ(timer_elapsed(t, TIMEUNIT_Ticks), F);
  EXPECT_FALSE(timer_is_running(t));
  timer_start(t, 1, TIMEUNIT_Seconds);
  advance_ticks(F * 2);
  EXPECT_EQ(timer_remaining(t, TIMEUNIT_Ticks), 0);
  EXPECT_EQ(timer_elapsed(t, TIMEUNIT_Ticks), F);
}

TEST_F(TimeClock, TimerRemainingAndStop) {
  tl::timer_t t;
  timer_init(t);
  timer_start(t, 1, TIMEUNIT_Hours);
  advance_ticks(F * 600);
  // Real time passing while the test runs only makes these smaller.
  EXPECT_EQ(timer_remaining(t, TIMEUNIT_Minutes), 49);
  EXPECT_EQ(timer_elapsed(t, TIMEUNIT_Minutes), 10);
  EXPECT_TRUE(timer_is_running(t));

  int64_t elapsed = timer_stop(t);
  EXPECT_GE(elapsed, F * 600);
  EXPECT_LT(elapsed, F * 3600);
  EXPECT_FALSE(timer_is_running(t));
  // A stopped timer has nothing remaining, although 50 minutes of its hour were left.
  EXPECT_EQ(timer_remaining(t, TIMEUNIT_Minutes), 0);
  EXPECT_EQ(timer_elapsed(t, TIMEUNIT_Ticks), elapsed);
  // A second stop keeps the measurement rather than reporting the clock.
  advance_ticks(F * 600);
  EXPECT_EQ(timer_stop(t), elapsed);
}

TEST_F(TimeClock, InfiniteTimerNeverExpires) {
  // Infinite can come from the unit or from an amount of INT64_MAX in a finite unit.
  const struct {
    int64_t amount;
    timeunit_t unit;
  } infinite[] = {{1, TIMEUNIT_Infinite}, {INT64_MAX, TIMEUNIT_Milliseconds}, {INT64_MAX, TIMEUNIT_Days}};
  for (const auto& c : infinite) {
    tl::timer_t t;
    timer_init(t);
    EXPECT_EQ(timer_start(t, c.amount, c.unit), INT64_MAX);
    // A century is about 3.15 x 10^18 ticks, which still fits in 64 bits.
    advance_ticks(F * 3600 * 24 * 365 * 100);  // a century
    EXPECT_TRUE(timer_is_running(t));
    // Remaining time must not shrink to INT64_MAX less the elapsed ticks, and it reads the same in
    // each unit tried.
    EXPECT_EQ(timer_remaining(t, TIMEUNIT_Milliseconds), INT64_MAX);
    EXPECT_EQ(timer_remaining(t, TIMEUNIT_Microseconds), INT64_MAX);
    EXPECT_EQ(timer_remaining(t, TIMEUNIT_Ticks), INT64_MAX);
    EXPECT_GE(timer_elapsed(t, TIMEUNIT_Days), 36500);
    EXPECT_TRUE(timer_is_running(t));
    // Without the reset the third pass would reach 3 x 3.15 x 10^18 ticks, more than INT64_MAX.
    // The fixture's own sum has to go back as well, since advance_ticks builds on it.
    time_set_test_offset(0, 0);
    tick_offset_ = 0;
  }
}

}  // namespace
