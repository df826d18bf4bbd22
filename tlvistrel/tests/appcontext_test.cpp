// The application context: one record for every handle, its services
// created and released in their fixed order, and the process ending when a
// handle is unbound or the record cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appcontextimpl.h"
#include "tl/core/runtime.h"
#include "tltest.h"

namespace {

TEST(AppContext, EveryHandleReachesTheSameRecord) {
  appcontext_t a, b;
  appcontext_init(a);
  tl::grid_t* grid = appcontext_grid(a);
  options_t* options = appcontext_options(a);
  logic_t* logic = appcontext_logic(a);
  appcontext_term(a);
  EXPECT_EQ(a.impl, nullptr);
  appcontext_init(b);
  EXPECT_EQ(appcontext_grid(b), grid);
  EXPECT_EQ(appcontext_options(b), options);
  EXPECT_EQ(appcontext_logic(b), logic);
  // Closing a handle left every service as it was.
  EXPECT_TRUE(tl::msgnode_id(appcontext_barcode(b)->node) != 0);
  EXPECT_TRUE(tl::version_is_valid(appcontext_presets(b)->version));
  EXPECT_TRUE(tl::version_is_valid(appcontext_options(b)->version));
  appcontext_term(b);
}

struct step_t {
  std::string name;
  bool init;
  bool crash_reporting;  // the crash reporter was on when the step began
  bool grid_made;        // the grid's local node existed
  bool options_made;     // the options had their version
};

void record(const char* name, bool init, appcontextimpl_t& impl, void* user) {
  static_cast<std::vector<step_t>*>(user)->push_back(
      {name, init, impl.bugsplat.enabled, impl.grid.local_node != nullptr, tl::version_is_valid(impl.options.version)});
}

TEST(AppContext, ServicesInTheirFixedOrder) {
  std::vector<step_t> steps;
  appcontextimpl_t* impl = appcontextimpl_alloc_watched(record, &steps);
  ASSERT_NE(impl, nullptr);
  appcontextimpl_free_watched(impl, record, &steps);

  const std::vector<std::string> order = {"product version",   "grid",         "barcode jobs",      "discovery",
                                          "internal API",      "External API", "application logic", "network",
                                          "Lightroom link",    "options",      "camera presets",    "icon set",
                                          "script parameters", "updater"};
  std::vector<std::string> created, released;
  for (const step_t& s : steps) (s.init ? created : released).push_back(s.name);
  std::vector<std::string> expect_created = {"crash reporter"};
  expect_created.insert(expect_created.end(), order.begin(), order.end());
  std::vector<std::string> expect_released = order;
  expect_released.push_back("crash reporter");
  EXPECT_EQ(created, expect_created);
  EXPECT_EQ(released, expect_released);

  // Crash reporting runs before the grid and the options exist.
  ASSERT_GE(steps.size(), 3u);
  EXPECT_FALSE(steps[0].crash_reporting);
  EXPECT_TRUE(steps[1].crash_reporting);
  EXPECT_FALSE(steps[1].grid_made);
  EXPECT_FALSE(steps[1].options_made);
  EXPECT_TRUE(steps[3].grid_made);
  // At release the crash reporter still watches the last of them.
  EXPECT_TRUE(steps.back().crash_reporting);
  EXPECT_FALSE(steps.back().options_made);
}

TEST(AppContextDeathTest, UnboundHandleEndsTheProcess) {
  const appcontext_t unbound{nullptr};
  EXPECT_DEATH(appcontext_options(unbound),
               "application context used through an unbound handle \\(appcontext_options\\)");
  EXPECT_DEATH(appcontext_grid(unbound), "unbound handle \\(appcontext_grid\\)");
}

TEST(AppContextDeathTest, NoRecordEndsWithExitCode1) {
  // Without the runtime the slot cannot hold a record.
  EXPECT_EXIT(
      {
        tltest::expect_asserts expected;
        tl::term();
        appcontext_t ctx;
        appcontext_init(ctx);
      },
      testing::ExitedWithCode(1), "failed to create the application context");
}

}  // namespace
