// The scene of a display through frames on the recording backend: the
// portrait and landscape counts, the filmstrip's least height, the current
// photo from the keys, the current camera, the windows' type menus and ">",
// the fonts and the review.
#include <gtest/gtest.h>

#include <QStandardItemModel>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "appcontext.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/gpu/gpuphoto.h"
#include "gui/gpu/gputexture.h"
#include "gui/gpu/gputracker.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenedock.h"
#include "gui/shell/actions.h"
#include "guitest.h"
#include "imgui.h"
#include "modeltest.h"
#include "options.h"
#include "scenetest.h"
#include "tl/core/time.h"
#include "tltest.h"

namespace {

using scenetest::liveview;
using scenetest::loaded_photo;
using scenetest::photolist;
using scenetest::rig;

// Counts the records read through it: what a frame walks.
struct countingmodel : FilteredPhotoModel {
  // Mutable because data() is const and still has to count.
  mutable int reads = 0;
  QVariant data(const QModelIndex& index, int role) const override {
    // Reads of other roles pass through uncounted; fetching the record is what stands for visiting
    // a row.
    if (role == MODELROLE_Record) ++reads;
    return FilteredPhotoModel::data(index, role);
  }
};

TEST(SceneCounts, RowsThatComeChangeOrGoAreCountedWithoutWalkingTheList) {
  photolist list(300);
  // Rows 0, 3, 6 and so on are portrait, which makes 100 of the 300.
  for (size_t i = 0; i < list.photos.size(); ++i) {
    list.photos[i]->photo.width = i % 3 == 0 ? 4000 : 6000;
    list.photos[i]->photo.height = i % 3 == 0 ? 6000 : 4000;
  }
  countingmodel counting;
  // The counting model sits directly on the source, so row numbers reported to the scene are the
  // source's row numbers.
  counting.setSourceModel(&list.source);
  rig r;
  r.options.refs.photoModel = &counting;
  scene_t scene;
  scene_init(scene, r.binding());
  // Reports a range of rows, both ends included. Additions and changes are reported once the row
  // holds its new state, removals while the row can still be read.
  auto rows = [&](int first, int last, bool gone) { scene_photorows(scene, r.options, first, last, gone); };
  r.frame(scene);
  EXPECT_EQ(scene.num_portrait, 100u);
  EXPECT_EQ(scene.num_landscape, 200u);

  // A new portrait photo at the end.
  tl::gridphoto_t* added = list.fx.photo("added", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  added->photo.width = 4000;
  added->photo.height = 6000;
  QStandardItem* item = new QStandardItem;
  item->setData(QVariant::fromValue(added), Qt::UserRole);
  list.source.appendRow(item);
  // The row is reported after the append, as its record has to be there to be counted.
  rows(300, 300, false);
  // A landscape photo turns out to be portrait; a portrait one goes.
  list.photos[1]->photo.width = 4000;
  list.photos[1]->photo.height = 6000;
  // The new size is already in the record, so the scene has to know by itself that this row was
  // counted as landscape before.
  rows(1, 1, false);
  // Reported before removeRow: afterwards row 0 would be a different photo. Photo 0 is portrait,
  // so this takes one off that count.
  rows(0, 0, true);
  list.source.removeRow(0);
  counting.reads = 0;
  r.frame(scene);
  // 100 portrait plus the added one, plus the one that changed, minus the one removed make 101;
  // landscape loses only the changed one.
  EXPECT_EQ(scene.num_portrait, 101u);
  EXPECT_EQ(scene.num_landscape, 199u);
  EXPECT_LT(counting.reads, 30) << "a frame after a change walks the whole list";

  // A reset of the list counts it all again.
  scene_adjustlayout(scene);
  r.frame(scene);
  EXPECT_EQ(scene.num_portrait, 101u);
  EXPECT_EQ(scene.num_landscape, 199u);
  scene_term(scene);
}

// The display as it is with every dock of the main window on: short and
// wide. The bottom strip still shows a row of thumbnails, cells of at least
// its least height, whatever its share of the display.
TEST(SceneFilmstrip, AShortDisplayStillShowsARowOfThumbnails) {
  for (const int height : {300, 200}) {
    SCOPED_TRACE(height);
    photolist list(64);
    for (tl::gridphoto_t* p : list.photos) {
      p->photo.width = 6000;
      p->photo.height = 4000;
    }
    rig r(1024, height);
    guitest::imagenode node;
    gputracker_t& tracker = gpu_tracker(r.dev.gpu);
    // Image requests go to the test's node, which records them and lets the loop below answer
    // them.
    tracker.imagenode = guitest::imagenode_id;
    tracker.imagenode_user = &node;
    r.options.refs.photoModel = list.proxy.get();
    scene_t scene;
    scene_init(scene, r.binding());
    // Every request answered with the levels it asks for.
    for (int i = 0; i < 6; ++i) {
      // Several rounds are needed because a frame asks for images, the pump delivers the requests,
      // and the replies reach the textures only after the second pump, in time for the next frame.
      r.frame(scene);
      guitest::pump();
      for (size_t k = 0; k < node.num_requests(); ++k) {
        // Requests stay in the node's list across rounds, so the ones already answered are passed
        // over.
        if (node.answered[k]) continue;
        std::vector<uint64_t> pins;
        // A reply has one entry per level; a level that was not asked for gets 0 in its place.
        for (int l = 0; l < GPUPHOTO_NUM_LEVELS; ++l)
          pins.push_back(node.asked(k) & (1u << l) ? guitest::pin_image(6, 4) : 0);
        ASSERT_TRUE(node.reply(k, pins));
      }
      guitest::pump();
    }
    const tl::rect_t strip = scene.dock.windows[1];
    // Both limits are two fifths of the display: 120 of 300 and 80 of 200.
    EXPECT_GE(tl::rect_height(strip), height > 250 ? 120.0f : 80.0f);
    // Photos whose textures the strip drew.
    std::set<tl::gridphoto_t*> shown;
    const ImDrawData* d = r.drawn();
    for (int l = 0; d && l < d->CmdListsCount; ++l)
      for (const ImDrawCmd& cmd : d->CmdLists[l]->CmdBuffer) {
        // ClipRect holds left, top, right and bottom in x, y, z and w. Commands clipped to an area
        // reaching above or below the strip belong to other windows; the half pixel allows for
        // rounding.
        if (cmd.ClipRect.y < strip.top || cmd.ClipRect.w > strip.bottom + 0.5f) continue;
        for (tl::gridphoto_t* p : list.photos) {
          gpuphoto_t* gp = gputracker_get_photo(tracker, p);
          // Whichever level the strip chose counts as the photo, and the set keeps a photo drawn
          // by several commands from counting twice.
          for (int level = 0; gp && level < GPUPHOTO_NUM_LEVELS; ++level)
            if (cmd.TextureId == gputexture_to_ImTextureID(&gp->textures[level])) shown.insert(p);
        }
      }
    // Eight cells across 1024 pixels are 128 pixels wide apiece.
    EXPECT_GE(shown.size(), 8u) << "a row of thumbnails across 1024 pixels";
    scene_term(scene);
  }
}

// The values index input.keysDown; the negative KEY_None stands for a frame without a key.
enum key_t { KEY_None = -1, KEY_Left = 1, KEY_Right = 2, KEY_Home = 7, KEY_End = 8 };

TEST(SceneKeys, StepFromTheCurrentPhotosRow) {
  struct step_t {
    int key;
    int view;      // photo viewed before the frame, -1 none
    int drop_row;  // source row removed before the frame, -1 none
    int want;      // current photo, -1 null
  };
  // The steps of a case share one scene and build on one another. In the refilter case photo 1 is
  // current when source row 0 goes, which moves it up to row 0. Right must then reach photo 2;
  // stepping from a remembered row 1 would give photo 3.
  struct case_t {
    const char* name;
    int rows;
    std::vector<step_t> steps;
  } cases[] = {
      {"the last row to start with", 4, {{KEY_None, -1, -1, 3}}},
      {"Right on the last row", 4, {{KEY_None, -1, -1, 3}, {KEY_Right, -1, -1, 3}}},
      {"Left on the first row", 4, {{KEY_Home, -1, -1, 0}, {KEY_Left, -1, -1, 0}}},
      {"End on an empty list", 0, {{KEY_End, -1, -1, -1}}},
      {"a view request wins over a key", 4, {{KEY_None, -1, -1, 3}, {KEY_Home, 1, -1, 1}}},
      {"Right after a review", 4, {{KEY_None, 1, -1, 1}, {KEY_Right, -1, -1, 2}}},
      {"Left after a review", 4, {{KEY_None, 2, -1, 2}, {KEY_Left, -1, -1, 1}}},
      {"a refilter between frames", 4, {{KEY_Home, -1, -1, 0}, {KEY_Right, -1, -1, 1}, {KEY_Right, -1, 0, 2}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    photolist list(c.rows);
    rig r;
    r.options.refs.photoModel = list.proxy.get();
    scene_t scene;
    scene_init(scene, r.binding());
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const step_t& s = c.steps[i];
      SCOPED_TRACE(i);
      // The view request and the key go into the same frame, which is what the case where both are
      // present depends on.
      if (s.view >= 0) scene_viewphoto(scene, list.photos[size_t(s.view)]);
      if (s.drop_row >= 0) list.source.removeRow(s.drop_row);
      if (s.key >= 0) r.input.keysDown[s.key] = true;
      r.frame(scene);
      // want indexes the photos as first created, so a removed source row does not shift it.
      EXPECT_EQ(scene.photo, s.want >= 0 ? list.photos[size_t(s.want)] : nullptr);
      if (s.view >= 0) {
        EXPECT_TRUE(scene.in_review);
      }
      // The key is let go, so the next press is a new one.
      if (s.key >= 0) r.frame(scene);
    }
    scene_term(scene);
  }
}

TEST(SceneCamera, SelectedThenThePhotosThenTheFirstConnected) {
  modeltest::gridfixture fx;
  tl::gridcamera_t* off = fx.camera("off", tl::CAMERASTATUS_Disconnected);
  tl::gridcamera_t* on = fx.camera("on", tl::CAMERASTATUS_Ready);
  tl::gridcamera_t* later = fx.camera("later", tl::CAMERASTATUS_Ready);
  tl::gridcamera_t* owner = fx.camera("owner", tl::CAMERASTATUS_Disconnected);
  tl::gridphoto_t* photo = fx.photo("of-owner", owner, tl::PHOTOLOCATION_LocalDisk, true);
  QStandardItemModel source;
  // The owner is left out of the list, so it can be picked only by way of its photo. The
  // disconnected camera comes first, so that taking the first row regardless of its status would
  // fail.
  for (tl::gridcamera_t* c : {off, on, later}) {
    QStandardItem* item = new QStandardItem;
    item->setData(QVariant::fromValue(c), Qt::UserRole);
    source.appendRow(item);
  }
  std::unique_ptr<FilteredCameraModel> cameras;
  {
    tltest::expect_asserts no_app;  // the proxy finds no application's table
    cameras.reset(new FilteredCameraModel);
  }
  cameras->setSourceModel(&source);
  displayoptions_t options;
  displayoptions_init(options);
  scene_t scene;
  scene_init(scene, scenebinding_t{nullptr, &fx.grid(), {}});
  Actions actions;
  gui_set_actions(&actions);

  EXPECT_EQ(scene_pickcamera(scene, options), nullptr) << "nothing to pick from";
  options.refs.cameraModel = cameras.get();
  EXPECT_EQ(scene_pickcamera(scene, options), on) << "the first connected row";
  scene.photo = photo;
  EXPECT_EQ(scene_pickcamera(scene, options), owner) << "the current photo's camera";
  // The photo is still set, so this shows which of the two wins.
  actions.selectCamera(later);
  EXPECT_EQ(scene_pickcamera(scene, options), later) << "the application's selection first";
  // With selection and photo cleared and this camera disconnected, the search has to go on to the
  // third row.
  on->camera.status = tl::CAMERASTATUS_Disconnected;
  actions.selectCamera(nullptr);
  scene.photo = nullptr;
  EXPECT_EQ(scene_pickcamera(scene, options), later);

  // The actions live on this function's stack, so the global pointer is cleared before they go
  // away.
  gui_set_actions(nullptr);
  scene_term(scene);
  displayoptions_term(options);
}

TEST(SceneWindows, TheArrowSwapsAWindowWithTheMainAreaAndTheTypesAreSaved) {
  modeltest::gridfixture fx;  // the options' layouts are saved by the test's own context
  rig r;
  scene_t scene;
  scene_init(scene, r.binding());
  // The width of the type menu and the frame height depend on the font, so they are measured and
  // not written as numbers.
  float combo = 0, fh = 0;
  r.measure_title(combo, fh);
  // A frame of the scene only, so the measuring window is gone.
  r.frame(scene);
  r.frame(scene);
  // The Loupe window's ">" beside its type menu, inside its padding.
  const tl::rect_t& loupe = scene.dock.windows[3];
  // From the window's left edge: 8 of padding, the menu, 8 of spacing, then half of the square
  // button.
  const int x = int(loupe.left + 8 + combo + 8 + fh / 2), y = int(loupe.top + 8 + fh / 2);
  r.click(scene, x, y);
  EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_Loupe);
  // The slot moves along with the type, so the loupe in the main area still uses the state at
  // index 3.
  EXPECT_EQ(scene.layout.windows[0].slot, 3u) << "the loupe keeps its zoom state";
  EXPECT_EQ(scene.layout.windows[3].type, SCENEWINDOWTYPE_Preview);
  EXPECT_EQ(scene.layout.windows[3].slot, 0u);
  scene_term(scene);

  // A second scene on the same binding stands in for a restart and has to find the swapped types.
  scene_t again;
  scene_init(again, r.binding());
  r.frame(again);
  EXPECT_EQ(again.layout.windows[0].type, SCENEWINDOWTYPE_Loupe);
  EXPECT_EQ(again.layout.windows[3].type, SCENEWINDOWTYPE_Preview);
  EXPECT_EQ(again.layout.windows[0].slot, 0u) << "after a restart each window's slot is its own";
  scene_term(again);
  appcontext_scope ctx;
  // Drops the layout stored during the test, so that a later scene reading these options does not
  // start with swapped windows.
  options_reset_scenelayouts(*appcontext_options(ctx));
}

// A first start without the view's dock settings (a new computer, a removed
// settings file) keeps the window types stored in the options.
TEST(SceneWindows, StoredTypesSurviveAMissingDockLayout) {
  modeltest::gridfixture fx;
  {
    // The context is confined to this block, so the types are already stored and the context
    // released when the scene starts.
    appcontext_scope ctx;
    tl::string_scope letters;
    tl::string_set(letters, "FBCDE");
    options_store_scenelayout(*appcontext_options(ctx), 0, letters);
  }
  // The expected types come from the same letters through scenelayout_from_str, so the test need
  // not know which letter stands for which window.
  scenelayout_t expected;
  scenelayout_init(expected);
  {
    tl::string_scope letters;
    tl::string_set(letters, "FBCDE");
    scenelayout_from_str(expected, letters);
  }
  rig r;
  scene_t scene;
  scene_init(scene, r.binding());
  r.frame(scene);
  for (uint32_t i = 0; i < SCENELAYOUT_NUM_WINDOWS; ++i)
    EXPECT_EQ(scene.layout.windows[i].type, expected.windows[i].type) << "window " << i;
  // A width above 0 shows that the windows were placed even though no dock layout had been stored.
  EXPECT_GT(tl::rect_width(scene.dock.windows[0]), 0) << "the dock layer has its default layout";
  scene_term(scene);
  scenelayout_term(expected);
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
}

TEST(SceneWindows, AWindowDockedLaterTakesTheMouse) {
  modeltest::gridfixture fx;
  rig r;
  // Without the tool panels window 3 is not docked at first, so the scene's early frames run
  // without it.
  r.options.showToolPanels = false;
  scene_t scene;
  scene_init(scene, r.binding());
  float combo = 0, fh = 0;
  r.measure_title(combo, fh);
  r.frame(scene);
  r.frame(scene);
  EXPECT_FALSE(scenedock_is_docked(scene.dock, 3));
  r.options.showToolPanels = true;  // the tool column's windows are made now
  r.frame(scene);
  r.frame(scene);
  ASSERT_TRUE(scenedock_is_docked(scene.dock, 3));
  // The rectangle is read after docking; earlier it would not describe a window on the screen.
  const tl::rect_t& loupe = scene.dock.windows[3];
  const int x = int(loupe.left + 8 + combo + 8 + fh / 2), y = int(loupe.top + 8 + fh / 2);
  r.click(scene, x, y);
  EXPECT_EQ(scene.layout.windows[0].type, SCENEWINDOWTYPE_Loupe);
  EXPECT_EQ(scene.layout.windows[3].type, SCENEWINDOWTYPE_Preview);
  scene_term(scene);
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
}

TEST(SceneWindows, DebugIsOfferedOnlyWhileShiftIsHeld) {
  modeltest::gridfixture fx;
  // The round with Shift comes second, since a Debug type saved by it could become the other
  // round's starting type.
  for (bool shift : {false, true}) {
    SCOPED_TRACE(shift);
    rig r;
    scene_t scene;
    scene_init(scene, r.binding());
    r.frame(scene);
    r.frame(scene);
    const tl::rect_t& main = scene.dock.windows[0];
    // Shift is held before the menu opens and stays down through the choice of the item.
    r.input.keyShift = shift;
    // The type menu, then its seventh item: each a text line and its spacing
    // below the menu, inside the list's padding.
    r.click(scene, int(main.left + 20), int(main.top + 19));
    const float line = 16 + 4, top = main.top + 8 + 22 + 8;
    // The list starts 38 pixels below the window's top and its lines are 20 high. The seventh lies
    // at 38 + 120 + 8 = 166, the middle of its 16 pixel text. Without Shift there is no such item,
    // and the click leaves Preview in place.
    r.click(scene, int(main.left + 20), int(top + 6 * line + line / 2 - 2));
    EXPECT_EQ(scene.layout.windows[0].type, shift ? SCENEWINDOWTYPE_Debug : SCENEWINDOWTYPE_Preview);
    r.input.keyShift = false;
    r.frame(scene);
    EXPECT_EQ(scene.layout.windows[0].type, shift ? SCENEWINDOWTYPE_Debug : SCENEWINDOWTYPE_Preview)
        << "a window set to Debug keeps it";
    scene_term(scene);
  }
  appcontext_scope ctx;
  options_reset_scenelayouts(*appcontext_options(ctx));
}

TEST(SceneFonts, ByPixelRatioAndFontSize) {
  guitest::device dev;
  guitest::view v(dev.gpu);
  // The ratio picks single or double size and switches at 1.5: 1.49 with size 16 stays at 16,
  // while 1.5 with size 12 gives 24, not 18. The large fonts are one and a half times the result,
  // so 24 goes with 36.
  struct case_t {
    float ratio;
    int size;
    gpufonttype_t font, icon, large, large_icon;
  } cases[] = {
      {1.0f, 16, GPUFONTTYPE_Regular16, GPUFONTTYPE_Icon16, GPUFONTTYPE_Regular24, GPUFONTTYPE_Icon24},
      {1.0f, 12, GPUFONTTYPE_Regular12, GPUFONTTYPE_Icon12, GPUFONTTYPE_Regular18, GPUFONTTYPE_Icon18},
      {1.49f, 16, GPUFONTTYPE_Regular16, GPUFONTTYPE_Icon16, GPUFONTTYPE_Regular24, GPUFONTTYPE_Icon24},
      {2.0f, 16, GPUFONTTYPE_Regular32, GPUFONTTYPE_Icon32, GPUFONTTYPE_Regular48, GPUFONTTYPE_Icon48},
      {1.5f, 12, GPUFONTTYPE_Regular24, GPUFONTTYPE_Icon24, GPUFONTTYPE_Regular36, GPUFONTTYPE_Icon36},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.ratio);
    SCOPED_TRACE(c.size);
    scene_t scene;
    // A device is enough for this scene, as no frame is drawn and only the choice of fonts is
    // checked.
    scene_init(scene, scenebinding_t{&dev.gpu, nullptr, {}});
    scene_pickfont(scene, c.ratio, c.size);
    EXPECT_EQ(scene.font, gpu_font(dev.gpu, c.font));
    EXPECT_EQ(scene.icon_font, gpu_font(dev.gpu, c.icon));
    EXPECT_EQ(scene.large_font, gpu_font(dev.gpu, c.large));
    EXPECT_EQ(scene.large_icon_font, gpu_font(dev.gpu, c.large_icon));
    EXPECT_EQ(scene.mono_font, gpu_font(dev.gpu, GPUFONTTYPE_Mono));
    scene_term(scene);
  }
}

TEST(SceneReview, CountsWholeSecondsOfTheReviewTime) {
  rig r(400, 300);
  liveview lv(r);
  tl::gridphoto_t* p = loaded_photo(r, lv, "review");
  scene_t scene;
  scene_init(scene, r.binding());
  // Viewing comes before the clock is moved, so the offsets below count from the start of the
  // review.
  scene_viewphoto(scene, p);
  struct step_t {
    int ms;
    bool in_review;
  } steps[] = {{0, true}, {1200, true}, {2500, true}, {3500, true}, {4000, false}};
  // Whole seconds count: 3500 ms is still 3 seconds and keeps the review, 4000 ms makes 4 and ends
  // it. Real time passing in the test only adds to the offset, so the last step cannot fall short,
  // and 3500 leaves half a second to spare.
  for (const step_t& s : steps) {
    SCOPED_TRACE(s.ms);
    tl::time_set_test_offset(tl::time_compute_ticks(s.ms, tl::TIMEUNIT_Milliseconds), 0);
    r.frame(scene);
    // The photo stays current when the review ends; only the flag changes.
    EXPECT_EQ(scene.photo, p);
    EXPECT_EQ(scene.in_review, s.in_review);
  }
  // The offset is not tied to this scene, so it is put back to 0 for whatever runs next.
  tl::time_set_test_offset(0, 0);
  scene_term(scene);
}

}  // namespace
