// Scratch strings: each thread's pool of reusable strings.
//
// A function that needs a temporary string takes the next one of the calling
// thread's pool and gives it back before it returns, so the pool works as a
// stack and a hot path allocates nothing once the pool has grown. A taken
// string keeps the text and capacity it had: the taker overwrites it. The
// process context keeps the pools (context.cpp); the guard below is the way to
// take one.
#pragma once

#include "tl/core/string.h"

namespace tl {

string_t& pop_str();
void push_str();

// Scope guard for one scratch string: pops on construction, pushes on scope exit.
struct scratch_t {
  string_t& str;
  scratch_t() : str(pop_str()) {}
  ~scratch_t() { push_str(); }
  scratch_t(const scratch_t&) = delete;
  scratch_t& operator=(const scratch_t&) = delete;
  operator string_t&() { return str; }
};

}  // namespace tl
