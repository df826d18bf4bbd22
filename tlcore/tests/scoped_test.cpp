/*
 * Checks that a scoped value is initialised on entry and released when its scope ends, first with
 * a counting probe, then with a string's memory block.
 */
#include <gtest/gtest.h>

#include "tl/core/memory.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"

namespace {

int g_inits = 0, g_terms = 0;
struct probe_t {
  int n;
};
// Numbering probes by the running count shows a fresh init each pass: pass i reads i + 1.
void probe_init(probe_t& p) { p.n = ++g_inits; }
void probe_term(probe_t&) { ++g_terms; }

TEST(Scoped, InitOnEntryTermOnEveryExit) {
  g_inits = g_terms = 0;
  for (int i = 0; i < 3; ++i) {
    tl::scoped<probe_t, probe_init, probe_term> p;
    EXPECT_EQ(p->n, i + 1);
    if (i == 1) continue;  // an early exit releases too
  }
  EXPECT_EQ(g_inits, 3);
  EXPECT_EQ(g_terms, 3);
}

TEST(Scoped, StringScopeReleasesItsBlock) {
  const uint32_t before = tl::memory_stats().num_blocks;
  {
    tl::string_scope s;
    tl::string_set(s, "a text long enough to need a block of its own");
    EXPECT_STREQ(tl::string_cstr(s), "a text long enough to need a block of its own");
  }
  EXPECT_EQ(tl::memory_stats().num_blocks, before);
}

}  // namespace
