// [SECTION] Clocks
// [SECTION] Conversions
// [SECTION] Printing
// [SECTION] Dates
// [SECTION] Timers
#include "tl/core/time.h"

#include <atomic>
#include <cfloat>
#include <ctime>

#include "tl/core/debug.h"
#include "tl/core/string.h"

namespace tl {

TL_ENUM_DEFINE(timeunit, TIMEUNIT, TL_TIMEUNIT_LIST, Plain)

namespace {

using int128_t = __int128;

// Test-only shifts of the two clocks (see time_set_test_offset).
std::atomic<int64_t> g_tick_offset{0};
std::atomic<int64_t> g_usec_offset{0};
// Test-only frozen readings of the two clocks, 0 while they run (see time_set_test_frozen).
std::atomic<int64_t> g_frozen_ticks{0};
std::atomic<int64_t> g_frozen_usec{0};

int64_t saturate(int128_t v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// The cast turns a negative value into a large one, so a single comparison rejects both ends.
// Callers test this before they index TICK_RATIO or USEC_PER_UNIT; Ticks, Zero and Infinite must
// also be dealt with first, because the tables hold ratios for Microseconds to Days.
bool unit_is_valid(timeunit_t unit) {
  if (static_cast<unsigned>(unit) <= TIMEUNIT_Infinite) return true;
  TL_ASSERT(0);
  return false;
}

// ticks = F * amount * mul / div for the units Microseconds..Days.
struct tickratio_t {
  int64_t mul;
  int64_t div;
};
// Indexed by timeunit_t, so the rows must follow the order of the enum. At 1000000000 ticks per
// second, 5 milliseconds become 1000000000 * 5 * 1 / 1000 = 5000000 ticks.
constexpr tickratio_t TICK_RATIO[] = {
    {1, 1},        // Ticks (unused)
    {1, 1000000},  // Microseconds
    {1, 1000},     // Milliseconds
    {1, 1},        // Seconds
    {60, 1},       // Minutes
    {3600, 1},     // Hours
    {86400, 1},    // Days
};

// Microseconds per unit, for the exact ratios between Microseconds..Days.
constexpr int64_t USEC_PER_UNIT[] = {0, 1, 1000, 1000000, 60000000, 3600000000LL, 86400000000LL};

int64_t to_usec(int64_t amount, timeunit_t unit) { return time_convert_units(amount, unit, TIMEUNIT_Microseconds); }

// Expresses a clock reading in units of 1/per_second; per_second has to divide 1000000000 evenly.
// With 1000000, a reading of 2 s and 1500 ns gives 2000000 + 1500 / 1000 = 2000001, the rest being
// cut off.
int64_t timespec_read(clockid_t clock, int64_t per_second) {
  struct timespec ts {};
  clock_gettime(clock, &ts);
  return saturate(int128_t(ts.tv_sec) * per_second + int128_t(ts.tv_nsec) / (1000000000 / per_second));
}

int64_t add_offset(int64_t value, int64_t offset) { return saturate(int128_t(value) + offset); }

// Recomputes the calendar fields from microseconds; an instant the system
// cannot express in local time leaves the whole value invalid.
void datetime_fill(datetime_t& dt) {
  // Division truncates toward zero, so -1 microsecond gives secs 0 and rem -1, which the
  // correction turns into second -1 and microsecond 999999.
  int64_t secs = dt.microseconds / 1000000;
  int64_t rem = dt.microseconds % 1000000;
  if (rem < 0) {  // the calendar second is the one at or before the instant
    secs -= 1;
    rem += 1000000;
  }
  time_t tt = static_cast<time_t>(secs);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) {
    datetime_clear(dt);
    return;
  }
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  dt.second = tm.tm_sec;
  dt.microsecond = static_cast<int32_t>(rem);
}

// Pins elapsed to the duration, so a 10-tick timer first measured at tick 15 reports 10. The
// duration must be copied before it is zeroed, and start 0 is the mark of a stopped timer.
void timer_expire(timer_t& t) {
  t.elapsed = t.duration;
  t.start = 0;
  t.duration = 0;
}

// Measures a running timer; expires it once its duration has passed.
bool timer_measure(timer_t& t) {
  t.elapsed = saturate(int128_t(time_counter()) - t.start);
  if (t.elapsed < t.duration) return true;
  timer_expire(t);
  return false;
}

}  // namespace

// ---- [SECTION] Clocks ---------------------------------------------------------------------------

int64_t time_frequency() {
  // CLOCK_MONOTONIC counts nanoseconds: a timebase of 1/1.
  static const int64_t frequency = [] {
    const int64_t numer = 1, denom = 1;
    return int64_t(1000000000) * (denom / numer);
  }();
  return frequency;
}

// Monotonic time in nanosecond ticks, the base of the timers. The test offset is added to a frozen
// reading too, so a test can freeze the clock and then step it by exact amounts.
int64_t time_counter() {
  const int64_t frozen = g_frozen_ticks.load(std::memory_order_relaxed);
  return add_offset(frozen ? frozen : timespec_read(CLOCK_MONOTONIC, 1000000000),
                    g_tick_offset.load(std::memory_order_relaxed));
}

int64_t time_usec() {
  const int64_t frozen = g_frozen_usec.load(std::memory_order_relaxed);
  return add_offset(frozen ? frozen : timespec_read(CLOCK_REALTIME, 1000000),
                    g_usec_offset.load(std::memory_order_relaxed));
}

int64_t time_msec() { return time_usec() / 1000; }

void time_set_test_offset(int64_t tick_offset, int64_t usec_offset) {
  g_tick_offset.store(tick_offset, std::memory_order_relaxed);
  g_usec_offset.store(usec_offset, std::memory_order_relaxed);
}

void time_set_test_frozen(bool frozen) {
  // Captures the raw clocks rather than calling time_counter and time_usec, which would include
  // the offset now and add it again on each read.
  g_frozen_ticks.store(frozen ? timespec_read(CLOCK_MONOTONIC, 1000000000) : 0, std::memory_order_relaxed);
  g_frozen_usec.store(frozen ? timespec_read(CLOCK_REALTIME, 1000000) : 0, std::memory_order_relaxed);
}

// ---- [SECTION] Conversions ----------------------------------------------------------------------

int64_t time_compute_ticks(int64_t amount, timeunit_t unit) {
  if (!unit_is_valid(unit)) return 0;
  switch (unit) {
    case TIMEUNIT_Ticks: return amount;
    case TIMEUNIT_Zero: return 0;
    case TIMEUNIT_Infinite: return TIME_INFINITE;
    default: break;
  }
  if (amount == TIME_INFINITE) return TIME_INFINITE;
  const tickratio_t& r = TICK_RATIO[unit];
  // Multiplying before dividing keeps the result exact for small units: 1 microsecond is
  // 1000000000 * 1 / 1000000 = 1000 ticks. Even INT64_MAX days reach only about 8e32 here, which
  // fits in 128 bits, so saturate sees the true value.
  return saturate(int128_t(time_frequency()) * amount * r.mul / r.div);
}

int64_t time_compute_units(int64_t ticks, timeunit_t unit) {
  if (!unit_is_valid(unit)) return 0;
  switch (unit) {
    case TIMEUNIT_Ticks: return ticks;
    case TIMEUNIT_Zero: return 0;
    case TIMEUNIT_Infinite: return TIME_INFINITE;
    default: break;
  }
  if (ticks == TIME_INFINITE) return TIME_INFINITE;
  const tickratio_t& r = TICK_RATIO[unit];
  // The inverse of time_compute_ticks, truncated toward zero: 1999999 ticks are 1999999 * 1000 /
  // 1000000000 = 1 millisecond.
  return saturate(int128_t(ticks) * r.div / (int128_t(time_frequency()) * r.mul));
}

// Keeps the fraction that time_compute_units drops, so 1500000 ticks are 1.5 milliseconds. A float
// holds 24 significant bits, so tick counts above 16777216 may be rounded; infinity comes out as
// FLT_MAX.
float time_compute_unitsf(int64_t ticks, timeunit_t unit) {
  if (!unit_is_valid(unit)) return 0.0f;
  if (unit == TIMEUNIT_Zero) return 0.0f;
  if (unit == TIMEUNIT_Infinite || ticks == TIME_INFINITE) return FLT_MAX;
  float t = static_cast<float>(ticks);
  if (unit == TIMEUNIT_Ticks) return t;
  const tickratio_t& r = TICK_RATIO[unit];
  return t * static_cast<float>(r.div) / (static_cast<float>(time_frequency()) * static_cast<float>(r.mul));
}

int64_t time_convert_units(int64_t amount, timeunit_t from, timeunit_t to) {
  if (!unit_is_valid(from) || !unit_is_valid(to)) return 0;
  if (from == to) return amount;
  // Zero is tested before Infinite, so converting between the two gives 0 in either direction.
  if (from == TIMEUNIT_Zero || to == TIMEUNIT_Zero) return 0;
  if (from == TIMEUNIT_Infinite || to == TIMEUNIT_Infinite) return TIME_INFINITE;
  if (amount == TIME_INFINITE) return TIME_INFINITE;
  if (from == TIMEUNIT_Ticks) return time_compute_units(amount, to);
  if (to == TIMEUNIT_Ticks) return time_compute_ticks(amount, from);
  // From here both units lie in Microseconds..Days and differ, so the larger divides by the
  // smaller without remainder. 2 hours to minutes is 2 * 60 = 120; 90 seconds to minutes is 90 /
  // 60 = 1, truncated toward zero.
  int64_t f = USEC_PER_UNIT[from], t = USEC_PER_UNIT[to];
  if (f > t) return saturate(int128_t(amount) * (f / t));
  return amount / (t / f);
}

// ---- [SECTION] Printing -------------------------------------------------------------------------

void time_print_units(int64_t amount, timeunit_t unit, string_t& out) {
  long long u = to_usec(amount, unit);
  if (u < 1000)
    string_setf(out, "%lldus", u);
  else if (u < 1000000)
    string_setf(out, "%lldms", u / 1000);
  else if (u < 60000000)
    string_setf(out, "%llds", u / 1000000);
  else if (u < 3600000000LL)
    string_setf(out, "%lldm", u / 60000000);
  else
    string_setf(out, "%lldh", u / 3600000000LL);
}

// Treats the amount as seconds since the epoch in UTC, so gmtime_r splits it without any time zone
// shift. 90000 seconds give tm_yday 1 and hour 1, appended as "1 01:00:00".
void time_to_str(int64_t amount, timeunit_t unit, string_t& out) {
  time_t secs = static_cast<time_t>(to_usec(amount, unit) / 1000000);
  struct tm tm {};
  if (!gmtime_r(&secs, &tm)) return;
  if (tm.tm_yday > 0) string_appendf(out, "%d ", tm.tm_yday);
  string_appendf(out, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// ---- [SECTION] Dates ----------------------------------------------------------------------------

void datetime_init(datetime_t& dt) { dt = datetime_t{}; }
void datetime_term(datetime_t& dt) { dt = datetime_t{}; }
void datetime_clear(datetime_t& dt) { dt = datetime_t{}; }
bool datetime_is_valid(const datetime_t& dt) { return dt.microseconds != 0; }

void datetime_set_now(datetime_t& dt) {
  dt.microseconds = time_usec();
  datetime_fill(dt);
}

void datetime_set(datetime_t& dt, int64_t amount, timeunit_t unit) {
  dt.microseconds = to_usec(amount, unit);
  datetime_fill(dt);
}

void datetime_set(datetime_t& dt, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                  int32_t second, int32_t microsecond) {
  dt.year = year;
  dt.month = month;
  dt.day = day;
  dt.hour = hour;
  dt.minute = minute;
  dt.second = second;
  dt.microsecond = microsecond;
  int64_t tm_year = int64_t(year) - 1900;
  int64_t tm_mon = int64_t(month) - 1;
  struct tm tm {};
  tm.tm_wday = -1;  // mktime sets it on success; -1 is also a valid result
  time_t secs = -1;
  if (tm_year >= INT32_MIN && tm_mon >= INT32_MIN) {
    tm.tm_year = static_cast<int>(tm_year);
    tm.tm_mon = static_cast<int>(tm_mon);
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // the system decides daylight saving
    secs = mktime(&tm);
  }
  if (secs == -1 && tm.tm_wday == -1) {
    datetime_clear(dt);
    return;
  }
  dt.microseconds = saturate(int128_t(secs) * 1000000 + microsecond);
}

void datetime_add(datetime_t& dt, int64_t amount, timeunit_t unit) {
  int64_t delta = to_usec(amount, unit);
  dt.microseconds = delta == TIME_INFINITE ? TIME_INFINITE : saturate(int128_t(dt.microseconds) + delta);
  datetime_fill(dt);
}

int64_t datetime_get(const datetime_t& dt, timeunit_t unit) {
  return time_convert_units(dt.microseconds, TIMEUNIT_Microseconds, unit);
}

int64_t datetime_diff(const datetime_t& a, const datetime_t& b, timeunit_t unit) {
  // The result is b minus a, positive when b is later. An infinite b against a finite a stays
  // infinite, while two infinite dates differ by 0.
  int64_t delta = (b.microseconds == TIME_INFINITE && a.microseconds != TIME_INFINITE)
                      ? TIME_INFINITE
                      : saturate(int128_t(b.microseconds) - a.microseconds);
  return time_convert_units(delta, TIMEUNIT_Microseconds, unit);
}

void datetime_to_str(const datetime_t& dt, string_t& out) {
  string_appendf(out, "%04d%02d%02d %02d:%02d:%02d.%03d", dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second,
                 dt.microsecond / 1000);
}

// ---- [SECTION] Timers ---------------------------------------------------------------------------

void timer_init(timer_t& t) { t = timer_t{}; }
void timer_term(timer_t&) {}

// Also restarts a running timer, as all three fields are overwritten. The returned duration is in
// ticks, whatever the unit passed in: 5 milliseconds return 5000000.
int64_t timer_start(timer_t& t, int64_t amount, timeunit_t unit) {
  t.duration = time_compute_ticks(amount, unit);
  t.elapsed = 0;
  t.start = time_counter();
  return t.duration;
}

int64_t timer_stop(timer_t& t) {
  // A stopped timer keeps what it last measured.
  if (t.start == 0) return t.elapsed;
  // Measures directly and not through timer_measure, so a 10-tick timer stopped at tick 15, with
  // no query in between, returns 15 ticks instead of being pinned to 10.
  t.elapsed = saturate(int128_t(time_counter()) - t.start);
  t.start = 0;
  t.duration = 0;
  return t.elapsed;
}

bool timer_is_running(timer_t& t) { return t.start != 0 && timer_measure(t); }

int64_t timer_elapsed(timer_t& t, timeunit_t unit) {
  if (t.start != 0) timer_measure(t);
  return time_compute_units(t.elapsed, unit);
}

float timer_elapsedf(timer_t& t, timeunit_t unit) {
  if (t.start != 0) timer_measure(t);
  return time_compute_unitsf(t.elapsed, unit);
}

int64_t timer_remaining(timer_t& t, timeunit_t unit) {
  if (t.start == 0 || !timer_measure(t)) return 0;
  // An infinite timer does not count down, so elapsed is not subtracted.
  if (t.duration == TIME_INFINITE) return time_compute_units(TIME_INFINITE, unit);
  // timer_measure returned true, so elapsed is below duration and the difference is positive; it
  // can still truncate to 0 in a coarse unit, as 999 ticks do in microseconds.
  return time_compute_units(t.duration - t.elapsed, unit);
}

}  // namespace tl
