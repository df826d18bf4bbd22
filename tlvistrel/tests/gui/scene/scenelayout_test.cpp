// The scene's window types as five letters in the options, per view.
#include <gtest/gtest.h>

#include <string>

#include "appcontext.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenelayout.h"
#include "options.h"
#include "tltest.h"

namespace {

// Turns scene layouts into strings of one letter per window and back, and checks what the options
// keep for each view. Layouts are set from a string or loaded by index; letters() shows the layout
// in memory and stored() the options' own entry, so the two sides are compared separately. The
// options are shared between tests, so a test that writes them first declares a layouts_scope.
std::string letters(const scenelayout_t& layout) {
  tl::string_scope out;
  scenelayout_to_str(layout, out);
  return tl::string_cstr(out);
}

options_t& options() {
  appcontext_scope ctx;
  return *appcontext_options(ctx);
}

std::string stored(uint32_t index) {
  tl::string_scope out;
  options_fetch_scenelayout(options(), index, out);
  return tl::string_cstr(out);
}

// Empties the saved layouts on entry and again on exit, also when a test returns early.
struct layouts_scope {
  layouts_scope() { options_reset_scenelayouts(options()); }
  ~layouts_scope() { options_reset_scenelayouts(options()); }
};

TEST(SceneLayout, StringsSetTheTypesTheyName) {
  struct case_t {
    const char* name;
    const char* text;
    const char* types;
  } cases[] = {
      {"defaults", "", "ABCDE"},
      {"Cameras in the main area", "FBCDE", "FBCDE"},
      {"two letters change two windows", "DA", "DACDE"},
      {"a question mark leaves its window", "A?CDG", "ABCDG"},
      {"seven letters use five", "EDCBAFF", "EDCBA"},
      {"no type past Debug, none before A", "H@`a", "ABCDE"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    scenelayout_t layout;
    scenelayout_init(layout);
    // A letter's position picks the window and the letter its type. A character outside A to G is
    // skipped but still uses up its position: in "A?CDG" the second window stays B and the fifth
    // becomes G.
    scenelayout_from_str(layout, tl::string_make(c.text));
    EXPECT_EQ(letters(layout), c.types);
    for (uint32_t i = 0; i < SCENELAYOUT_NUM_WINDOWS; ++i) {
      EXPECT_EQ(layout.windows[i].slot, i) << "slots are never stored";
      EXPECT_EQ(std::string(tl::string_cstr(layout.windows[i].name)), "WINDOW " + std::to_string(i));
    }
    scenelayout_term(layout);
  }
}

TEST(SceneLayout, SavedPerViewAndLoadedBack) {
  layouts_scope clean;
  scenelayout_t layout;
  scenelayout_init(layout);
  scenelayout_from_str(layout, tl::string_make("FB"));
  scenelayout_save(layout, 0);
  scenelayout_from_str(layout, tl::string_make("EDCBA"));
  scenelayout_save(layout, 3);
  EXPECT_EQ(stored(0), "FBCDE");
  EXPECT_EQ(stored(1), "") << "saving index 3 over one entry pads with empties";
  EXPECT_EQ(stored(2), "");
  EXPECT_EQ(stored(3), "EDCBA");

  scenelayout_t loaded;
  scenelayout_init(loaded);
  scenelayout_load(loaded, 7);
  EXPECT_EQ(letters(loaded), "ABCDE") << "an index beyond the list loads nothing";
  scenelayout_load(loaded, 0);
  EXPECT_EQ(letters(loaded), "FBCDE");
  // Loaded over FBCDE and not over the defaults, so that a fall back to ABCDE would show.
  scenelayout_load(loaded, 1);
  EXPECT_EQ(letters(loaded), "FBCDE") << "an empty entry changes nothing";
  scenelayout_term(loaded);
  scenelayout_term(layout);
}

TEST(SceneLayout, ASceneThatNeverDrewSavesNothing) {
  layouts_scope clean;
  // FGFGF differs from the default ABCDE in each position, so a save made by scene_term would
  // show.
  options_store_scenelayout(options(), 0, tl::string_make("FGFGF"));
  scene_t scene;
  scene_init(scene, scenebinding_t{nullptr, nullptr, {}});
  scene_term(scene);
  EXPECT_EQ(stored(0), "FGFGF") << "the main display's saved layout stays";
}

}  // namespace
