// Clock, time units, dates and timers.
//
// Durations always travel as (amount, timeunit_t) so callers never mix units.
// Two clocks: the monotonic tick clock (time_counter, F = time_frequency ticks
// per second) for time-outs, timers and rates, and the wall clock (time_usec)
// for dates. Conversions work in 128-bit intermediates and saturate to the
// signed 64-bit range; TIME_INFINITE stays TIME_INFINITE through every
// conversion, so a timer or wait of Infinite never runs out. Divisions
// truncate toward zero.
#pragma once

#include <cstdint>

#include "tl/core/enum.h"

namespace tl {

struct string_t;

// clang-format off
#define TL_TIMEUNIT_LIST(X, P)                                                                       \
  X(P, Ticks, 0) X(P, Microseconds, 1) X(P, Milliseconds, 2) X(P, Seconds, 3) X(P, Minutes, 4)      \
  X(P, Hours, 5) X(P, Days, 6) X(P, Zero, 7) X(P, Infinite, 8) X(P, Unknown, 9)
// clang-format on
TL_ENUM_DECLARE(timeunit, TIMEUNIT, TL_TIMEUNIT_LIST)

constexpr int64_t TIME_INFINITE = INT64_MAX;

// Clocks.
int64_t time_counter();    // ticks, monotonic
int64_t time_frequency();  // ticks per second
int64_t time_usec();       // wall clock, microseconds since 1970-01-01 UTC
int64_t time_msec();       // the same in milliseconds

// Test only: shifts time_counter by tick_offset ticks and time_usec/time_msec by
// usec_offset microseconds, so timers and time-outs are tested without
// sleeping. Reset with (0, 0).
void time_set_test_offset(int64_t tick_offset, int64_t usec_offset);
// Test only: holds both clocks at their present readings (the offsets still
// apply) while frozen, so a test that moves time by its offsets alone sees no
// real time pass however slowly it runs. Released with false.
void time_set_test_frozen(bool frozen);

// Conversions. A unit outside Ticks..Infinite asserts and gives 0.
int64_t time_compute_ticks(int64_t amount, timeunit_t unit);
int64_t time_compute_units(int64_t ticks, timeunit_t unit);
float time_compute_unitsf(int64_t ticks, timeunit_t unit);
int64_t time_convert_units(int64_t amount, timeunit_t from, timeunit_t to);

// Replaces out with a short duration: "999us", "12ms", "59s", "3m", "2h".
void time_print_units(int64_t amount, timeunit_t unit, string_t& out);
// Appends a clock-style duration: "hh:mm:ss", preceded by "d " past a day.
void time_to_str(int64_t amount, timeunit_t unit, string_t& out);

// A wall-clock instant with its local calendar fields; microseconds 0 = no date.
struct datetime_t {
  int64_t microseconds;  // since 1970-01-01 00:00:00 UTC
  int32_t year;
  int32_t month;        // 1-12
  int32_t day;          // 1-31
  int32_t hour;         // 0-23
  int32_t minute;       // 0-59
  int32_t second;       // 0-60
  int32_t microsecond;  // 0-999999
};

void datetime_init(datetime_t& dt);
void datetime_term(datetime_t& dt);
void datetime_clear(datetime_t& dt);
bool datetime_is_valid(const datetime_t& dt);
void datetime_set_now(datetime_t& dt);
void datetime_set(datetime_t& dt, int64_t amount, timeunit_t unit);
// Stores the fields as given; microseconds from the local time they name.
void datetime_set(datetime_t& dt, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                  int32_t second, int32_t microsecond);
void datetime_add(datetime_t& dt, int64_t amount, timeunit_t unit);
int64_t datetime_get(const datetime_t& dt, timeunit_t unit);
// b - a in the unit.
int64_t datetime_diff(const datetime_t& a, const datetime_t& b, timeunit_t unit);
// Appends "yyyymmdd hh:mm:ss.mmm".
void datetime_to_str(const datetime_t& dt, string_t& out);
inline bool datetime_eq(const datetime_t& a, const datetime_t& b) { return a.microseconds == b.microseconds; }
inline bool datetime_ne(const datetime_t& a, const datetime_t& b) { return a.microseconds != b.microseconds; }
inline bool datetime_lt(const datetime_t& a, const datetime_t& b) { return a.microseconds < b.microseconds; }

// A countdown on the tick clock. When a check finds the duration passed, the
// timer expires: elapsed becomes exactly the duration and the timer stops.
struct timer_t {
  int64_t start;     // tick count when started; 0 = stopped
  int64_t duration;  // ticks
  int64_t elapsed;   // ticks at the last check, stop or expiry
};

void timer_init(timer_t& t);
void timer_term(timer_t& t);
int64_t timer_start(timer_t& t, int64_t amount, timeunit_t unit);  // the duration in ticks
int64_t timer_stop(timer_t& t);                                    // the elapsed ticks
bool timer_is_running(timer_t& t);
int64_t timer_elapsed(timer_t& t, timeunit_t unit);
float timer_elapsedf(timer_t& t, timeunit_t unit);
inline int64_t timer_start_ms(timer_t& t, int64_t ms) { return timer_start(t, ms, TIMEUNIT_Milliseconds); }
int64_t timer_remaining(timer_t& t, timeunit_t unit);

}  // namespace tl
