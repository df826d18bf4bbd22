// Checked regular expressions: POSIX extended syntax over outside text.
//
// Patterns arrive from peers and API clients (the barcode camera filter, file
// name checks), and the C library's compiler is not safe with every short
// text: it writes bounded repetitions and '+' out copy by copy, so
// "(.*){1,32000}[bc]" overflows the stack and "(.*){1,10000}" takes most of a
// minute and several gigabytes; a repetition of a part that can match nothing
// makes its closure computation exponential ("(a**|b**)" repeated to 250
// bytes runs for more than a minute); a back-reference makes matching
// exponential. regexp_compile reads the text first and refuses, with an Error
// line, a text longer than REGEXP_MAX_TEXT_BYTES, a repetition bound above
// REGEXP_MAX_BOUND, a bounded repetition inside another, a repetition of a
// part that can match the empty text, a back-reference, and a pattern that
// its repetitions expand to more than REGEXP_MAX_EXPANSION parts. What passes
// compiles and matches a name of a few hundred bytes in well under a second,
// ordinary filters in microseconds.
//
// A regexp_t holds a reference to its compiled expression; it is a plain
// record (one pointer) that its owner initialises and terminates, and
// regexp_set shares the expression instead of copying it, so a reader can
// match outside the lock that guards the owner's record. Threads may match
// one expression at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tl/core/string.h"

namespace tl {

constexpr size_t REGEXP_MAX_TEXT_BYTES = 256;
constexpr uint32_t REGEXP_MAX_BOUND = 255;
// Parts (characters, bracket expressions, operators) after every bounded
// repetition and every '+' is written out.
constexpr uint32_t REGEXP_MAX_EXPANSION = 1024;

struct regexpimpl_t;

struct regexp_t {
  regexpimpl_t* impl;  // null while nothing is compiled
};

void regexp_init(regexp_t& re);
void regexp_term(regexp_t& re);
bool regexp_is_valid(const regexp_t& re);
void regexp_swap(regexp_t& a, regexp_t& b);
// re refers to the expression of other (none when other is empty).
void regexp_set(regexp_t& re, const regexp_t& other);

// The text check alone: false, with a short reason, for a text that
// regexp_compile does not hand to the compiler. refused tells a text declined
// for what it would cost (length, bounds, nesting, repetitions of the empty
// text, back-references, expansion) from a malformed one, which the compiler
// would reject as well.
bool regexp_check(const string_t& pattern, const char*& reason, bool& refused);
// Replaces re with the compiled pattern (POSIX extended, case-sensitive).
// False, with an Error line, when the check or the compiler rejects it; re is
// then empty, and refused is set as by regexp_check (false when the compiler
// rejected it).
bool regexp_compile(regexp_t& re, const string_t& pattern, bool& refused);
bool regexp_compile(regexp_t& re, const string_t& pattern);
// The pattern as log lines show it: cut after REGEXP_MAX_TEXT_BYTES (with
// "..."), control bytes escaped.
void regexp_log_text(string_t& out, const string_t& pattern);
// True when the whole text matches, not only a part of it; false for an
// empty record.
bool regexp_match_whole(const regexp_t& re, const string_t& text);

}  // namespace tl
