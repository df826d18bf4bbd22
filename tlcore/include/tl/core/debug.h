// Non-stopping assertions and debugger helpers.
//
// A failed check prints its text, logs it as an Error, flushes the log and lets
// execution continue; the code after it must still take a safe path. The text
// ("path:line: ASSERT: expr\n") is a literal built at compile time.
// Tests observe assertions through a process-wide counter and an optional hook.
#pragma once

#include <cstdint>

namespace tl {

struct string_t;

void debug_assert(const string_t& text);
void debug_assert(const char* text);
void debug_print(const string_t& text);
void debug_print(const char* text);
[[noreturn]] void debug_break();
void debug_enable_minidump(const string_t& path);
const string_t& debug_minidump_path();
void debug_enable_msvc(bool on);
bool debug_is_attached();

// Number of failed assertions since the process started.
uint64_t debug_assert_count();
// Called after each failed assertion with its text (tests install one).
using debug_assert_hook_t = void (*)(const char* text, void* context);
void debug_set_assert_hook(debug_assert_hook_t hook, void* context);

// Process-wide debug context (crash-dump path); set up by init, cleared by term.
void debug_context_init();
void debug_context_term();

}  // namespace tl

#define TL_STRINGIFY2_(x) #x
#define TL_STRINGIFY_(x) TL_STRINGIFY2_(x)
#define TL_ASSERT_TEXT(text) __FILE__ ":" TL_STRINGIFY_(__LINE__) ": ASSERT: " text "\n"

// Evaluates to the truth of the expression, so callers can branch on it:
//   if (!TL_ASSERT(index < size)) return false;
#define TL_ASSERT(expr) ((expr) ? true : (::tl::debug_assert(TL_ASSERT_TEXT(#expr)), false))
// Asserts with a given text in place of the expression.
#define TL_ASSERT_MSG(expr, text) ((expr) ? true : (::tl::debug_assert(TL_ASSERT_TEXT(text)), false))
