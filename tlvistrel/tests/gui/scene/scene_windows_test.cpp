// The Info, Filmstrip, Cameras and Debug windows on the recording backend:
// their geometry as tables, and clicks, double clicks, right clicks, the
// wheel and the Debug window's buttons through scripted input over real
// ImGui frames; the Cameras window's labels read back from the glyphs drawn.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "appcontext.h"
#include "desktoptest.h"
#include "gui/app/guiapplication.h"
#include "gui/gpu/gputracker.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenegeometry.h"
#include "gui/scene/scenewindows.h"
#include "gui/shell/actions.h"
#include "guitest.h"
#include "imagetest.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "modeltest.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/context.h"
#include "tl/core/json.h"
#include "tl/core/memory.h"
#include "tl/grid/gridlabel.h"
#include "tl/grid/gridliveview.h"
#include "tltest.h"

namespace {

// ---- Pure geometry ---------------------------------------------------------------------------------

struct stripcase_t {
  uint64_t n;
  float scroll;
  uint64_t first, end;
  float before, after;
};

// Cells 150 wide, spacing 10 (step 160), a 500-pixel view: 500/160 + 2 = 5
// cells after the first.
const stripcase_t k_strip[] = {
    {0, 0, 0, 0, 0, 0},
    {3, 0, 0, 3, 0, 0},
    {10000, 0, 0, 5, 0, 150.0f * 9995 + 10.0f * 9994},
    {10000, 160.0f * 5000, 5000, 5005, 150.0f * 5000 + 10.0f * 4999, 150.0f * 4995 + 10.0f * 4994},
    {10000, 160.0f * 9997, 9997, 10000, 150.0f * 9997 + 10.0f * 9996, 0},
};

TEST(SceneFilmstrip, VisibleRangeAndSpacersAsATable) {
  for (const stripcase_t& c : k_strip) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " scroll " + std::to_string(c.scroll));
    filmstripgeometry_t g;
    scenefilmstrip_geometry(c.n, 150, 10, c.scroll, 500, g);
    EXPECT_EQ(g.first, c.first);
    EXPECT_EQ(g.end, c.end);
    EXPECT_FLOAT_EQ(g.before_width, c.before);
    EXPECT_FLOAT_EQ(g.after_width, c.after);
    // The strip's whole width: n cells and n - 1 gaps.
    if (c.n > 0) {
      const float drawn = float(g.end - g.first) * 150 + float(g.end - g.first) * 10;
      const float gaps = (g.first > 0 ? 10.0f : 0.0f) + (g.after_width > 0 ? 10.0f : 0.0f);
      EXPECT_FLOAT_EQ(g.before_width + drawn - 10 + gaps + g.after_width, 150.0f * c.n + 10.0f * (c.n - 1));
    }
  }
}

TEST(SceneFilmstrip, CellWidthByOrientationsAndScrollTarget) {
  EXPECT_FLOAT_EQ(scenefilmstrip_cell_width(120, 0, 7), 180);  // all landscape
  EXPECT_FLOAT_EQ(scenefilmstrip_cell_width(120, 7, 0), 80);   // all portrait
  EXPECT_FLOAT_EQ(scenefilmstrip_cell_width(120, 3, 4), 120);  // mixed: squares
  EXPECT_FLOAT_EQ(scenefilmstrip_cell_width(120, 0, 0), 180);
  // Row i's middle at the view's middle (gaps counted), within the scroll range.
  EXPECT_FLOAT_EQ(scenefilmstrip_scroll_to(100, 150, 10, 500, 1e9f), 100 * 160 + 75 - 250);
  EXPECT_FLOAT_EQ(scenefilmstrip_scroll_to(1, 150, 10, 500, 1e9f), 0);
  EXPECT_FLOAT_EQ(scenefilmstrip_scroll_to(100, 150, 10, 500, 900), 900);
}

TEST(SceneCameras, GridSizesAsATable) {
  const struct {
    uint64_t n;
    int columns, rows;
  } cases[] = {{1, 1, 1}, {2, 2, 1},  {3, 2, 2},  {4, 2, 2},     {5, 3, 2},
               {8, 3, 3}, {10, 4, 3}, {17, 5, 4}, {128, 12, 11}, {0, 0, 0}};
  for (const auto& c : cases) {
    int columns = -1, rows = -1;
    scenecameras_grid(c.n, columns, rows);
    EXPECT_EQ(columns, c.columns) << c.n;
    EXPECT_EQ(rows, c.rows) << c.n;
  }
}

// ---- Over frames -----------------------------------------------------------------------------------

struct popup_t {
  void* menu = nullptr;
  void* record = nullptr;
  QPoint at;
  int count = 0;
};
popup_t g_photo_popup, g_camera_popup;
int g_reloads = 0, g_debug_cameras = 0;
bool g_frame_open = false;  // between the window's NewFrame and its Render

class SceneWindowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    g_photo_popup = popup_t();
    g_camera_popup = popup_t();
    g_reloads = g_debug_cameras = 0;
    const scenehooks_t hooks = {[](PhotoMenu* m, tl::gridphoto_t* p, const QPoint& at) {
                                  g_photo_popup.menu = m;
                                  g_photo_popup.record = p;
                                  g_photo_popup.at = at;
                                  ++g_photo_popup.count;
                                },
                                [](CameraMenu* m, tl::gridcamera_t* c, const QPoint& at) {
                                  g_camera_popup.menu = m;
                                  g_camera_popup.record = c;
                                  g_camera_popup.at = at;
                                  ++g_camera_popup.count;
                                },
                                [] {
                                  EXPECT_FALSE(g_frame_open) << "style sheet reloaded inside the frame";
                                  ++g_reloads;
                                },
                                [] {
                                  EXPECT_FALSE(g_frame_open) << "folder dialog opened inside the frame";
                                  ++g_debug_cameras;
                                }};
    scene_init(scene, scenebinding_t{&gpu.gpu, &grid.grid(), hooks});
    displayoptions_init(options);
    photos.reset(new FilteredPhotoModel);
    cameras.reset(new FilteredCameraModel);
    options.refs.photoModel = photos.get();
    options.refs.cameraModel = cameras.get();
    options.refs.window = &qwindow;
    options.refs.photoMenu = reinterpret_cast<PhotoMenu*>(&g_photo_popup);     // only compared
    options.refs.cameraMenu = reinterpret_cast<CameraMenu*>(&g_camera_popup);  // only compared
    displayinput_init(input);
    input.width = 800;
    input.height = 240;
    input.deltaTime = 1.0f / 30.0f;
  }
  void TearDown() override {
    scene_term(scene);
    displayoptions_term(options);
  }

  // One frame with the mouse at (x, y), drawing `fn` in a window that fills it.
  void frame(const std::function<void()>& fn, float x = -1, float y = -1, int button = -1, float wheel = 0) {
    input.mouseX = int32_t(x);
    input.mouseY = int32_t(y);
    for (int b = 0; b < 3; ++b) input.mouseDown[b] = b == button;
    input.mouseWheel = wheel;
    const gpuframe_t shown{options.backgroundColour, options.pulse};
    guitest::frame(
        view, input,
        [&] {
          g_frame_open = true;
          fn();
        },
        &shown);
    g_frame_open = false;
  }
  // A press and release at (x, y).
  void click(const std::function<void()>& fn, float x, float y, int button = 0) {
    frame(fn, x, y, button);
    frame(fn, x, y);
  }
  void filmstrip() { scene_drawfilmstrip(scene, options, scene.layout); }
  void cameraswindow() { scene_drawcameras(scene, options, scene.layout); }

  tl::gridphoto_t* photo(const std::string& key, tl::gridcamera_t* cam, tl::photolocation_t where, bool saved) {
    tl::gridphoto_t* p = grid.photo(key, cam, where, saved);
    p->node = grid.local();
    p->photo.width = 600;
    p->photo.height = 400;
    grid.updated(p);
    return p;
  }

  modeltest::gridfixture grid;
  modeltest::started_app app;
  guitest::device gpu;
  guitest::view view{gpu.gpu};
  QWindow qwindow;
  scene_t scene;
  displayoptions_t options;
  std::unique_ptr<FilteredPhotoModel> photos;
  std::unique_ptr<FilteredCameraModel> cameras;
  displayinput_t input;
};

TEST_F(SceneWindowFrames, FilmstripClickViewsDoubleClickDownloadsACardPhotoOnly) {
  tl::gridcamera_t* cam = grid.camera("fs", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridphoto_t* card = photo("card", cam, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* local = photo("local", cam, tl::PHOTOLOCATION_LocalDisk, true);
  ASSERT_EQ(photos->rowCount(), 2);
  scene.num_landscape = 2;
  auto strip = [&] { filmstrip(); };
  frame(strip);
  // Cells start after the window's padding and the child's border; the
  // first is 1.5 x the strip's height wide, far more than 40 pixels.
  const float y = 100;
  const size_t before = grid.received(tl::GRIDMSG_Download).size();
  click(strip, 40, y);
  EXPECT_EQ(scene.view_photo, photos->index(0, 0).data(Qt::UserRole).value<tl::gridphoto_t*>());
  tl::gridphoto_t* first = scene.view_photo;
  click(strip, 40, y);  // the second click within the double-click time
  const size_t after = grid.received(tl::GRIDMSG_Download).size();
  EXPECT_EQ(after - before, first == card ? 1u : 0u);
  // The other cell: a double click downloads only if it is the card photo.
  frame(strip);
  frame(strip);
  frame(strip);
  const float second_x = 40 + scenefilmstrip_cell_width(200, 0, 2) + 8;
  scene.view_photo = nullptr;
  click(strip, second_x, y);
  ASSERT_NE(scene.view_photo, nullptr);
  ASSERT_NE(scene.view_photo, first);
  click(strip, second_x, y);
  const size_t last = grid.received(tl::GRIDMSG_Download).size();
  EXPECT_EQ(last - after, scene.view_photo == card ? 1u : 0u);
  EXPECT_EQ(last - before, 1u) << "one download in all: the card photo's";
  (void)local;
}

TEST_F(SceneWindowFrames, FilmstripRightClickOpensThePhotoMenuAtTheWindowPoint) {
  qwindow.setPosition(300, 200);
  // Frame-buffer (201, 101) at pixel ratio 2 is the window point (100, 50).
  EXPECT_EQ(scene_global_point(&qwindow, 2.0, ImVec2(201, 101)), qwindow.mapToGlobal(QPoint(100, 50)));
  EXPECT_EQ(scene_global_point(nullptr, 2.0, ImVec2(201, 101)), QPoint(100, 50));

  tl::gridcamera_t* cam = grid.camera("rc", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridphoto_t* p = photo("rc", cam, tl::PHOTOLOCATION_LocalDisk, true);
  frame([&] { filmstrip(); });
  click([&] { filmstrip(); }, 41, 101, 1);
  ASSERT_EQ(g_photo_popup.count, 1);
  EXPECT_EQ(g_photo_popup.record, p);
  EXPECT_EQ(g_photo_popup.menu, &g_photo_popup);
  EXPECT_EQ(g_photo_popup.at, qwindow.mapToGlobal(QPoint(41, 101)));  // ratio 1 offscreen
  EXPECT_EQ(scene.view_photo, nullptr) << "a right click views nothing";
}

// The width of the strip in view, inside the current child.
float strip_view_width() {
  const ImGuiWindow* w = ImGui::GetCurrentWindow();
  return w->InnerRect.GetWidth() - 2.0f * w->WindowPadding.x;
}

TEST_F(SceneWindowFrames, FilmstripScrollsACurrentPhotoFarDownIntoView) {
  tl::gridcamera_t* cam = grid.camera("far", tl::CAMERASTATUS_Ready, grid.local());
  std::vector<tl::gridphoto_t*> all;
  for (int i = 0; i < 300; ++i) all.push_back(photo("far" + std::to_string(i), cam, tl::PHOTOLOCATION_LocalDisk, true));
  ASSERT_EQ(photos->rowCount(), 300);
  scene.num_landscape = 300;
  float scroll = -1, cell = 0, view_width = 0, spacing = 0;
  auto strip = [&] {
    filmstrip();
    ImGui::BeginChild("scrolling");  // the same child again: read its scroll and size
    scroll = ImGui::GetScrollX();
    view_width = strip_view_width();
    cell = scenefilmstrip_cell_width(ImGui::GetWindowContentRegionMax().y - ImGui::GetWindowContentRegionMin().y,
                                     scene.num_portrait, scene.num_landscape);
    spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::EndChild();
  };
  frame(strip);
  EXPECT_EQ(scroll, 0);
  const int row = 250;
  scene.photo = photos->index(row, 0).data(Qt::UserRole).value<tl::gridphoto_t*>();
  scene.photo_changed = true;
  frame(strip);
  scene.photo_changed = false;
  frame(strip);
  EXPECT_GT(scroll, 0);
  // Row 250's cell lies wholly inside the view, about its middle.
  const float left = float(row) * (cell + spacing) - scroll;
  EXPECT_GE(left, 0);
  EXPECT_LE(left + cell, view_width);
  EXPECT_NEAR(left + cell * 0.5f, view_width * 0.5f, cell * 0.5f);
  ASSERT_NE(scene.photo_index, nullptr);
  EXPECT_EQ(scene.photo_index->row(), row);
}

// A Shoot All of 128 cameras: the rows arrive in one tick, and the frame
// that draws them shows the current photo, the batch's last, at the middle.
TEST_F(SceneWindowFrames, FilmstripShowsTheCurrentPhotoInTheFrameOfItsBatch) {
  tl::gridcamera_t* cam = grid.camera("batch", tl::CAMERASTATUS_Ready, grid.local());
  for (int i = 0; i < 3; ++i) photo("before" + std::to_string(i), cam, tl::PHOTOLOCATION_LocalDisk, true);
  scene.num_landscape = 3;
  uint64_t first = 0, end = 0;
  float scroll = 0, cell = 0, view_width = 0, spacing = 0;
  auto strip = [&] {
    filmstrip();
    ImGui::BeginChild("scrolling");
    scroll = ImGui::GetScrollX();
    spacing = ImGui::GetStyle().ItemSpacing.x;
    view_width = strip_view_width();
    cell = scenefilmstrip_cell_width(ImGui::GetWindowContentRegionMax().y - ImGui::GetWindowContentRegionMin().y,
                                     scene.num_portrait, scene.num_landscape);
    filmstripgeometry_t g;
    scenefilmstrip_geometry(uint64_t(photos->rowCount()), cell, spacing, scroll, view_width, g);
    first = g.first;
    end = g.end;
    ImGui::EndChild();
  };
  frame(strip);
  frame(strip);
  for (int i = 0; i < 128; ++i) photo("batch" + std::to_string(i), cam, tl::PHOTOLOCATION_LocalDisk, true);
  ASSERT_EQ(photos->rowCount(), 131);
  scene.num_landscape = 131;
  scene.photo = photos->index(130, 0).data(Qt::UserRole).value<tl::gridphoto_t*>();
  scene.photo_changed = true;
  frame(strip);
  EXPECT_LE(first, 130u);
  EXPECT_GT(end, 130u) << "the batch's last row is among the cells drawn in this frame";
  const float left = 130.0f * (cell + spacing) - scroll;
  EXPECT_GE(left, 0);
  EXPECT_LE(left + cell, view_width + 0.5f);
}

// A strip that changes size (a dock shown or hidden beside the display, a
// splitter dragged, a moment squeezed to nothing while the window lays
// itself out) keeps the current photo's cell in view.
TEST_F(SceneWindowFrames, FilmstripKeepsTheCurrentPhotoInViewThroughAResize) {
  tl::gridcamera_t* cam = grid.camera("resize", tl::CAMERASTATUS_Ready, grid.local());
  for (int i = 0; i < 300; ++i) photo("resize" + std::to_string(i), cam, tl::PHOTOLOCATION_LocalDisk, true);
  scene.num_landscape = 300;
  const int row = 200;
  float scroll = 0, cell = 0, view_width = 0, spacing = 0;
  auto strip = [&] {
    filmstrip();
    ImGui::BeginChild("scrolling");
    scroll = ImGui::GetScrollX();
    view_width = strip_view_width();
    cell = scenefilmstrip_cell_width(ImGui::GetWindowContentRegionMax().y - ImGui::GetWindowContentRegionMin().y,
                                     scene.num_portrait, scene.num_landscape);
    spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::EndChild();
  };
  const struct case_t {
    const char* name;
    std::vector<std::pair<int, int>> sizes;  // the display's, frame after frame
  } cases[] = {
      {"taller: wider cells", {{800, 400}}},
      {"lower: narrower cells", {{800, 150}}},
      {"narrower view", {{500, 240}}},
      {"squeezed to nothing for a frame", {{800, 40}, {800, 240}}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    input.width = 800;
    input.height = 240;
    scene.photo = photos->index(row, 0).data(Qt::UserRole).value<tl::gridphoto_t*>();
    scene.photo_changed = true;
    frame(strip);
    scene.photo_changed = false;
    frame(strip);
    for (const auto& size : c.sizes) {
      input.width = size.first;
      input.height = size.second;
      frame(strip);
    }
    frame(strip);
    const float left = float(row) * (cell + spacing) - scroll;
    EXPECT_GE(left, 0);
    EXPECT_LE(left + cell, view_width + 0.5f);
  }
}

// Cells scrolled out of view keep their textures for the age limit: scrolling
// back asks the image thread for nothing; past the limit they go.
TEST_F(SceneWindowFrames, FilmstripCellsKeepTheirTexturesWithinTheAgeLimit) {
  guitest::imagenode node;
  gputracker_t& tracker = gpu_tracker(gpu.gpu);
  tracker.imagenode = guitest::imagenode_id;
  tracker.imagenode_user = &node;
  tl::gridcamera_t* cam = grid.camera("age", tl::CAMERASTATUS_Ready, grid.local());
  std::vector<tl::gridphoto_t*> all;
  // Photos of a camera's size: the cells draw a coarse level, never level 0.
  for (int i = 0; i < 40; ++i) {
    all.push_back(photo("age" + std::to_string(i), cam, tl::PHOTOLOCATION_LocalDisk, true));
    all.back()->photo.width = 6000;
    all.back()->photo.height = 4000;
  }
  scene.num_landscape = 40;
  auto strip = [&] { filmstrip(); };
  // Every request answered with the levels it asks for.
  auto answer = [&] {
    guitest::pump();
    for (size_t i = 0; i < node.num_requests(); ++i) {
      if (node.answered[i]) continue;
      std::vector<uint64_t> pins;
      for (int l = 0; l < GPUPHOTO_NUM_LEVELS; ++l)
        pins.push_back(node.asked(i) & (1u << l) ? guitest::pin_image(8, 8) : 0);
      ASSERT_TRUE(node.reply(i, pins));
    }
    guitest::pump();
  };
  auto show = [&](int row) {
    scene.photo = all[size_t(row)];
    scene.photo_changed = true;
    frame(strip);
    scene.photo_changed = false;
  };
  auto first_loaded = [&] {
    gpuphoto_t* gp = gputracker_get_photo(tracker, all[0]);
    return gp && (gp->loaded & ((1u << GPUPHOTO_NUM_LEVELS) - 1)) != 0;
  };
  show(0);
  answer();
  frame(strip);
  frame(strip);
  ASSERT_TRUE(first_loaded()) << "the first cell drew its thumbnail";
  show(39);
  answer();
  for (int i = 0; i < 3; ++i) frame(strip);
  EXPECT_TRUE(first_loaded()) << "out of view, within the age limit";
  const size_t asked = node.num_requests();
  show(0);
  frame(strip);
  EXPECT_EQ(node.num_requests(), asked) << "scrolling back decodes nothing";
  show(39);
  frame(strip);
  tl::time_set_test_offset(0, 11 * 1000000);  // past the default limit of 10 s
  frame(strip);
  tl::time_set_test_offset(0, 0);
  EXPECT_FALSE(first_loaded()) << "past the age limit the texture goes";
}

TEST(SceneFilmstripLabel, ByLocationAndLocalFlag) {
  tl::gridphoto_t p;
  tl::gridphoto_init(p);
  const struct {
    tl::photolocation_t where;
    bool saved;
    const char* label;
  } cases[] = {{tl::PHOTOLOCATION_Camera, false, "CARD"},
               {tl::PHOTOLOCATION_LocalDisk, true, "DISK"},
               {tl::PHOTOLOCATION_LocalDisk, false, "NETWORK"},
               {tl::PHOTOLOCATION_Orphaned, false, "DISK"},
               {tl::PHOTOLOCATION_Deleted, true, "DISK"}};
  for (const auto& c : cases) {
    p.photo.location = c.where;
    p.is_saved = c.saved;
    EXPECT_STREQ(scenefilmstrip_label(p), c.label);
  }
  tl::gridphoto_term(p);
}

// ---- Cameras -------------------------------------------------------------------------------------

TEST_F(SceneWindowFrames, CamerasPhotoChoice) {
  tl::gridcamera_t* a = grid.camera("ca", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridcamera_t* b = grid.camera("cb", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridcamera_t* none = grid.camera("cn", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridphoto_t* a1 = photo("a1", a, tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridphoto_t* a2 = photo("a2", a, tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridphoto_t* b1 = photo("b1", b, tl::PHOTOLOCATION_LocalDisk, true);
  EXPECT_EQ(scenecameras_photo(scene, a), a2) << "the newest";
  EXPECT_EQ(scenecameras_photo(scene, none), nullptr) << "none: live view";
  scene.photo = a1;  // reviewed
  EXPECT_EQ(scenecameras_photo(scene, a), a1);
  EXPECT_EQ(scenecameras_photo(scene, b), b1);
  scene.photo = b1;  // the scene moves on to another camera's photo
  EXPECT_EQ(scenecameras_photo(scene, a), a1) << "remembered";
  EXPECT_EQ(scenecameras_photo(scene, b), b1);
}

TEST_F(SceneWindowFrames, CamerasLeftClickMovesOnlyTheAnchorAndEmptyCellsTakeClicks) {
  tl::gridcamera_t* a = grid.camera("la", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridcamera_t* b = grid.camera("lb", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridcamera_t* c = grid.camera("lc", tl::CAMERASTATUS_Ready, grid.local());
  ASSERT_EQ(cameras->rowCount(), 3);
  Actions& actions = app.app().getActions();
  actions.selectAllCameras(a);
  const uint32_t mode = uint32_t(actions.cameraSelection().mode);
  auto window = [&] { cameraswindow(); };
  frame(window);
  // 3 cameras: 2 x 2, the fourth cell empty. Cell (1, 0) is the second row's first.
  tl::gridcamera_t* bottom_left = cameras->index(2, 0).data(Qt::UserRole).value<tl::gridcamera_t*>();
  click(window, 100, 200);
  EXPECT_EQ(actions.camera(), bottom_left) << "no photo, no live view: the empty cell took the click";
  EXPECT_EQ(uint32_t(actions.cameraSelection().mode), mode) << "only the anchor moves";
  tl::gridcamera_t* top_right = cameras->index(1, 0).data(Qt::UserRole).value<tl::gridcamera_t*>();
  click(window, 600, 40);
  EXPECT_EQ(actions.camera(), top_right);
  click(window, 600, 200);  // the empty fourth cell: no camera, nothing happens
  EXPECT_EQ(actions.camera(), top_right);
  click(window, 100, 40, 1);
  ASSERT_EQ(g_camera_popup.count, 1);
  EXPECT_EQ(g_camera_popup.record, cameras->index(0, 0).data(Qt::UserRole).value<tl::gridcamera_t*>());
  EXPECT_EQ(actions.camera(), top_right) << "a right click moves no anchor";
  (void)b;
  (void)c;
  actions.selectCamera(nullptr);
}

// The cells reuse the live-view drawing: the wheel over cell k's live view
// focuses camera k alone, not the application's selection nor the other cells.
TEST_F(SceneWindowFrames, CamerasWheelOverACellsLiveViewFocusesThatCamera) {
  std::vector<tl::gridcamera_t*> cams;
  const std::vector<uint8_t> jpeg = imagetest::make_jpeg(160, 120, 1);
  for (const char* key : {"wa", "wb"}) {
    tl::gridcamera_t* c = grid.camera(key, tl::CAMERASTATUS_Ready, grid.local());
    c->camera.liveview.is_enabled = true;
    c->camera.liveview.num_frames = 1;
    cams.push_back(c);
  }
  tl::grid_liveview_update(grid.grid());
  tl::buffer_scope frame_bytes;
  tl::buffer_setref(frame_bytes, jpeg.data(), jpeg.size());
  for (tl::gridcamera_t* c : cams) tl::grid_liveview_store(grid.grid(), c, frame_bytes);
  ASSERT_EQ(cameras->rowCount(), 2);
  Actions& actions = app.app().getActions();
  actions.selectAllCameras(cams[0]);
  options.mouseWheelFocus = true;
  auto window = [&] { cameraswindow(); };
  for (int i = 0; i < 4; ++i) frame(window);  // the frames become textures
  tl::gridcamera_t* right = cameras->index(1, 0).data(Qt::UserRole).value<tl::gridcamera_t*>();
  const size_t before = grid.received(tl::GRIDMSG_LiveviewFocus).size();
  frame(window, 600, 120, -1, 1.0f);
  const std::vector<gridtest::message_t> sent = grid.received(tl::GRIDMSG_LiveviewFocus);
  ASSERT_EQ(sent.size(), before + 1) << "one camera focused, not every cell's";
  EXPECT_EQ(gridtest::str_field(sent.back().data(), tl::CAMERAFIELD_CameraSelection), "Single");
  EXPECT_EQ(gridtest::str_field(sent.back().data(), tl::CAMERAFIELD_CameraKey), tltest::str(right->camera.key));
  actions.selectCamera(nullptr);
}

// 128 cameras in a low window (a main slot beside every dock): cells lower
// than a line of text still show each camera in live view by its frame, and
// each with nothing to show yet by its name in a cell of its own, before any
// photo.
TEST_F(SceneWindowFrames, CamerasCellsLowerThanALineShowEveryFrameAndEveryName) {
  const std::vector<uint8_t> jpeg = imagetest::make_jpeg(160, 120, 1);
  tl::buffer_scope frame_bytes;
  tl::buffer_setref(frame_bytes, jpeg.data(), jpeg.size());
  tl::grid_liveview_update(grid.grid());
  int live = 0;
  for (int i = 0; i < 128; ++i) {
    const std::string key = "t" + std::to_string(i);
    tl::gridcamera_t* c = grid.camera(key, tl::CAMERASTATUS_Ready, grid.local());
    tl::camerametadatarecord_set_name(c->camera.metadata, gridtest::text(key));
    if (i % 2 != 0) continue;
    c->camera.liveview.is_enabled = true;
    c->camera.liveview.num_frames = 1;
    tl::grid_liveview_store(grid.grid(), c, frame_bytes);
    ++live;
  }
  ASSERT_EQ(cameras->rowCount(), 128);
  input.height = 200;
  auto window = [&] { cameraswindow(); };
  for (int i = 0; i < 4; ++i) frame(window);  // the frames become textures
  ImGui::SetCurrentContext(view.v.imgui_ctx);
  const ImDrawData* d = ImGui::GetDrawData();
  const ImTextureID font = ImGui::GetIO().Fonts->TexID;
  const float fh = ImGui::GetFontSize() + 2.0f * ImGui::GetStyle().FramePadding.y;
  const ImU32 cell = ImGui::GetColorU32(ImGuiCol_FrameBg), text = ImGui::GetColorU32(ImGuiCol_Text);
  ImGui::SetCurrentContext(nullptr);
  int columns = 0, rows = 0;
  scenecameras_grid(128, columns, rows);
  ASSERT_LT(float(input.height) / float(rows), fh) << "cells lower than a line";
  std::vector<ImTextureID> frames;
  int filled = 0, lettered = 0;
  for (int l = 0; d && l < d->CmdListsCount; ++l) {
    const ImDrawList& list = *d->CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer)
      if (!cmd.UserCallback && cmd.TextureId && cmd.TextureId != font &&
          std::find(frames.begin(), frames.end(), cmd.TextureId) == frames.end())
        frames.push_back(cmd.TextureId);
    for (const ImDrawVert& v : list.VtxBuffer) {
      filled += v.col == cell;
      lettered += v.col == text;
    }
  }
  EXPECT_EQ(int(frames.size()), live) << "a live-view frame in each cell of a camera in live view";
  EXPECT_GE(filled, 4 * (128 - live)) << "a cell of its own for each camera with nothing to show";
  // The frames are drawn white (untinted) as the names are: four corners a
  // frame, at least one letter of four corners a name.
  EXPECT_GE(lettered, 4 * live + 4 * (128 - live)) << "each name in its cell";
}

// The texts a draw list draws in `colour`, read back from its glyph quads
// (each glyph's four corners in turn, as the font writes them), one text per
// run of glyphs, spaces left out as the font leaves them out; with the index
// of the text's first vertex and the point where it starts.
struct drawntext_t {
  std::string text;
  int first = 0;
  ImVec2 at;
};

std::vector<drawntext_t> drawn_texts(const ImDrawList& list, ImU32 colour) {
  std::vector<drawntext_t> out;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  auto glyph_at = [&](const ImDrawVert* v) -> const ImFontGlyph* {
    for (ImFont* font : atlas->Fonts)
      for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible && v[0].uv.x == g.U0 && v[0].uv.y == g.V0 && v[2].uv.x == g.U1 && v[2].uv.y == g.V1) return &g;
    return nullptr;
  };
  const ImVector<ImDrawVert>& vs = list.VtxBuffer;
  bool in_text = false;
  for (int i = 0; i < vs.Size;) {
    const ImFontGlyph* g = i + 4 <= vs.Size && vs[i].col == colour ? glyph_at(&vs[i]) : nullptr;
    if (!g) {
      in_text = false;
      ++i;
      continue;
    }
    if (!in_text) out.push_back(drawntext_t{std::string(), i, vs[i].pos});
    in_text = true;
    char utf8[5] = {};
    ImTextCharToUtf8(utf8, g->Codepoint);
    out.back().text += utf8;
    i += 4;
  }
  return out;
}

std::string without_spaces(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// 128 bodies of one model, half of them lost: each tile's label, cut by
// its tile, keeps its serial's tail (after what of the name fits, or alone
// in narrower tiles), so no two read alike; a lost camera's
// tile is faded and framed in red, the others not; hovering a tile shows its
// whole label, and "Lost" for a lost one.
TEST_F(SceneWindowFrames, CamerasLabelsOf128IdenticalBodiesStayApartAndLostOnesShowIt) {
  for (int i = 0; i < 128; ++i) {
    tl::gridcamera_t* c = grid.camera("id" + std::to_string(i), tl::CAMERASTATUS_Ready, grid.local());
    grid.rename(c, "D5300");
    tl::string_setf(c->camera.serial_number, "0_%d", i);
  }
  ASSERT_EQ(cameras->rowCount(), 128);
  std::vector<tl::gridcamera_t*> shown;
  std::vector<std::string> labels, tails;
  for (int r = 0; r < 128; ++r) {
    tl::gridcamera_t* c = cameras->index(r, 0).data(Qt::UserRole).value<tl::gridcamera_t*>();
    ASSERT_NE(c, nullptr);
    if (r % 2 != 0) c->camera.status = tl::CAMERASTATUS_Lost;
    shown.push_back(c);
    labels.push_back(cameras->label(c).toStdString());
    const size_t sep = labels.back().rfind(tl::GRIDLABEL_SEPARATOR);
    ASSERT_NE(sep, std::string::npos) << labels.back();
    tails.push_back(labels.back().substr(sep + std::strlen(tl::GRIDLABEL_SEPARATOR)));
  }
  input.width = 1024;
  input.height = 600;  // cells a little over two lines tall
  auto window = [&] { cameraswindow(); };
  frame(window);
  frame(window);
  ImGui::SetCurrentContext(view.v.imgui_ctx);
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 red = ImGui::ColorConvertFloat4ToU32(ImVec4(colour_red.red, colour_red.green, colour_red.blue, 1.0f));
  ImVec4 fade_colour = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
  fade_colour.w = 0.6f;
  const ImU32 fade = ImGui::ColorConvertFloat4ToU32(fade_colour);
  const ImDrawData* d = ImGui::GetDrawData();
  ASSERT_TRUE(d && d->CmdListsCount >= 1);
  const ImDrawList& list = *d->CmdLists[0];
  const std::vector<drawntext_t> texts = drawn_texts(list, text);
  ImGui::SetCurrentContext(nullptr);
  ASSERT_EQ(texts.size(), 128u) << "a label in each tile";
  std::set<std::string> distinct;
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    distinct.insert(texts[i].text);
    EXPECT_NE(texts[i].text, without_spaces(labels[i])) << "the tile is narrower than the label";
    EXPECT_EQ(texts[i].text.substr(0, 1), "D") << "as much of the name as fits";
    EXPECT_TRUE(texts[i].text.size() > tails[i].size() &&
                texts[i].text.compare(texts[i].text.size() - tails[i].size(), std::string::npos, tails[i]) == 0)
        << texts[i].text << " keeps " << tails[i];
    // What the tile draws up to the next tile's label: fade and frame for a
    // lost camera only.
    const int end = i + 1 < texts.size() ? texts[i + 1].first : list.VtxBuffer.Size;
    int framed = 0, faded = 0;
    for (int v = texts[i].first; v < end; ++v) framed += list.VtxBuffer[v].col == red;
    for (int v = i > 0 ? texts[i - 1].first : 0; v < texts[i].first; ++v) faded += list.VtxBuffer[v].col == fade;
    const bool lost = tl::gridcamera_is_lost(shown[i]);
    EXPECT_EQ(framed > 0, lost) << "framed in red";
    EXPECT_EQ(faded > 0, lost) << "faded";
  }
  EXPECT_EQ(distinct.size(), 128u) << "no two tiles read alike";

  // Narrower tiles, with no room for any of the name: the tails alone.
  input.width = 560;
  frame(window);
  frame(window);
  ImGui::SetCurrentContext(view.v.imgui_ctx);
  d = ImGui::GetDrawData();
  const std::vector<drawntext_t> narrow =
      d && d->CmdListsCount >= 1 ? drawn_texts(*d->CmdLists[0], text) : std::vector<drawntext_t>{};
  ImGui::SetCurrentContext(nullptr);
  ASSERT_EQ(narrow.size(), 128u);
  for (size_t i = 0; i < narrow.size(); ++i) EXPECT_EQ(narrow[i].text, tails[i]);
  input.width = 1024;

  // Hovering a tile (a lost one, then one connected) shows its whole label.
  for (int i : {5, 6}) {
    SCOPED_TRACE(labels[size_t(i)]);
    const ImVec2 at = texts[size_t(i)].at;
    frame(window, at.x + 2, at.y + 2);
    frame(window, at.x + 2, at.y + 2);
    ImGui::SetCurrentContext(view.v.imgui_ctx);
    std::vector<std::string> tip, tip_red;
    d = ImGui::GetDrawData();
    for (int l = 1; d && l < d->CmdListsCount; ++l) {
      for (const drawntext_t& t : drawn_texts(*d->CmdLists[l], text)) tip.push_back(t.text);
      for (const drawntext_t& t : drawn_texts(*d->CmdLists[l], red)) tip_red.push_back(t.text);
    }
    ImGui::SetCurrentContext(nullptr);
    EXPECT_EQ(tip, std::vector<std::string>{without_spaces(labels[size_t(i)])});
    EXPECT_EQ(tip_red, i % 2 != 0 ? std::vector<std::string>{"Lost"} : std::vector<std::string>{});
  }
}

// Tiles lower than a line (128 identical bodies in a low, narrow window)
// draw their serials' tails whole, underscores included ("0_17", never "017").
TEST_F(SceneWindowFrames, CamerasCellsLowerThanALineKeepTheirUnderscores) {
  for (int i = 0; i < 128; ++i) {
    tl::gridcamera_t* c = grid.camera("low" + std::to_string(i), tl::CAMERASTATUS_Ready, grid.local());
    grid.rename(c, "D5300");
    tl::string_setf(c->camera.serial_number, "%d_%d", i % 3, i);
  }
  ASSERT_EQ(cameras->rowCount(), 128);
  std::vector<std::string> tails;
  int underscored = 0;
  for (int r = 0; r < 128; ++r) {
    tl::gridcamera_t* c = cameras->index(r, 0).data(Qt::UserRole).value<tl::gridcamera_t*>();
    ASSERT_NE(c, nullptr);
    const std::string label = cameras->label(c).toStdString();
    const size_t sep = label.rfind(tl::GRIDLABEL_SEPARATOR);
    ASSERT_NE(sep, std::string::npos) << label;
    tails.push_back(label.substr(sep + std::strlen(tl::GRIDLABEL_SEPARATOR)));
    underscored += tails.back().find('_') != std::string::npos;
  }
  ASSERT_GT(underscored, 0) << "some tails hold an underscore";
  input.width = 560;
  input.height = 200;
  auto window = [&] { cameraswindow(); };
  frame(window);
  frame(window);
  ImGui::SetCurrentContext(view.v.imgui_ctx);
  const float fh = ImGui::GetFrameHeight();
  const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
  const ImDrawData* d = ImGui::GetDrawData();
  const std::vector<drawntext_t> texts =
      d && d->CmdListsCount >= 1 ? drawn_texts(*d->CmdLists[0], text) : std::vector<drawntext_t>{};
  ImGui::SetCurrentContext(nullptr);
  int columns = 0, rows = 0;
  scenecameras_grid(128, columns, rows);
  ASSERT_LT(float(input.height) / float(rows), fh) << "cells lower than a line";
  ASSERT_EQ(texts.size(), 128u);
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i].text, tails[i]);
}

// A label as it fits a width (here the width of a text, plus half a pixel):
// whole; cut in the name with the serial's tail kept; the tail alone; its end,
// never from a separator; a label without a separator cut in its middle.
TEST_F(SceneWindowFrames, CamerasLabelFitKeepsTheSerialsTail) {
  const std::string label = std::string("D5300") + tl::GRIDLABEL_SEPARATOR + "0_17";
  struct fitcase_t {
    std::string label, width, shown;
  };
  const fitcase_t table[] = {
      {label, label, label},
      {label, "D530...0_17", "D530...0_17"},
      {label, "D...0_17", "D...0_17"},
      {label, "...0_17", "0_17"},
      {label, "0_17", "0_17"},
      {label, "_17", "17"},
      {label, "7", "7"},
      {label, "", ""},
      {"Canon EOS R5 left", "Canon...left", "Canon...left"},
      {tl::GRIDLABEL_SEPARATOR + std::string("0_17"), "0_1", "17"},  // no name before the tail
  };
  frame([&] {
    for (const fitcase_t& c : table) {
      tl::string_scope in, out;
      tl::string_set(in, c.label.c_str());
      const float width = ImGui::CalcTextSize(c.width.c_str()).x + 0.5f;
      EXPECT_EQ(scenecameras_fit_label(in, width, out), c.label == c.shown) << c.width;
      EXPECT_EQ(tltest::str(out), c.shown) << "in the width of " << c.width;
    }
  });
}

// ---- Info ------------------------------------------------------------------------------------------

TEST_F(SceneWindowFrames, InfoWidthSwitchSizeLineAndHistogramOnlyForLocalPhotos) {
  tl::gridcamera_t* cam = grid.camera("info", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridphoto_t* p = photo("info", cam, tl::PHOTOLOCATION_LocalDisk, true);
  p->photo.format = tl::IMAGEFORMAT_JPEG;
  tl::string_scope line;
  sceneinfo_size_line(*p, false, line);
  EXPECT_EQ(tltest::str(line), "600 x 400 JPEG");
  sceneinfo_size_line(*p, true, line);
  EXPECT_EQ(tltest::str(line), "600 x 400\nJPEG");
  p->photo.format = tl::IMAGEFORMAT_Unknown;
  sceneinfo_size_line(*p, true, line);
  EXPECT_EQ(tltest::str(line), "600 x 400");
  tl::string_set(p->photo.name, "");
  tl::string_set(p->photo.computed_name, "100% crop");
  EXPECT_EQ(tltest::str(sceneinfo_name(*p)), "100% crop");

  bool wide_at_threshold = false, narrow_below = true;
  frame([&] {
    const ImGuiStyle& s = ImGui::GetStyle();
    const float threshold =
        2 * ImGui::CalcTextSize("SHUTTER SPEED").x + 2 * s.WindowPadding.x + 2 * s.ItemSpacing.x + s.ScrollbarSize;
    wide_at_threshold = sceneinfo_is_wide(threshold);
    narrow_below = !sceneinfo_is_wide(threshold - 1);
  });
  EXPECT_TRUE(wide_at_threshold);
  EXPECT_TRUE(narrow_below);

  // A name longer than its line gives up its middle, never a byte of a
  // character; one that fits stays whole.
  frame([&] {
    auto width_of = [](const std::string& t) { return ImGui::CalcTextSize(t.c_str(), t.c_str() + t.size()).x; };
    tl::string_scope out;
    for (const std::string& name : {std::string("VLP_11259_front_left_0017.jpg"),
                                    std::string("\xc3\x85se_\xc3\x98stby_\xc3\x85\xc3\x85\xc3\x85_0017.jpg")}) {
      SCOPED_TRACE(name);
      const float whole = width_of(name);
      EXPECT_TRUE(sceneinfo_fit_name(tltest::text(name), whole, out));
      EXPECT_EQ(tltest::str(out), name);
      const std::string first = name.substr(0, name[0] & 0x80 ? 2 : 1);
      for (float width : {whole - 1, whole / 2, width_of(first + "...g")}) {
        EXPECT_FALSE(sceneinfo_fit_name(tltest::text(name), width, out)) << width;
        const std::string shown = tltest::str(out);
        EXPECT_LE(width_of(shown), width);
        EXPECT_EQ(shown.compare(0, first.size(), first), 0) << shown;
        EXPECT_EQ(shown.back(), 'g') << shown;
        EXPECT_NE(shown.find("..."), std::string::npos) << shown;
        EXPECT_TRUE(tl::utf8_is_valid(shown.data(), shown.size())) << shown;
      }
      EXPECT_FALSE(sceneinfo_fit_name(tltest::text(name), 0, out));
      EXPECT_EQ(tltest::str(out), "...");
    }
    // The names of a session differ at their number: it stays with its
    // extension while the line has room for that much.
    const std::string name = "VLP_front_left_8006.jpg";
    for (float width : {width_of(name) - 1, width_of("VLP...8006.jpg"), width_of("...8006.jpg")}) {
      EXPECT_FALSE(sceneinfo_fit_name(tltest::text(name), width, out)) << width;
      const std::string shown = tltest::str(out);
      EXPECT_LE(width_of(shown), width);
      EXPECT_EQ(shown.substr(shown.size() - 11), "...8006.jpg") << shown;
    }
  });

  // The histogram is asked for (a texture record made) only for a photo on
  // this computer with the option on.
  tl::gridphoto_t* away = photo("away", cam, tl::PHOTOLOCATION_LocalDisk, false);
  const struct {
    tl::gridphoto_t* photo;
    bool option;
    bool asked;
  } cases[] = {{away, true, false}, {p, false, false}, {p, true, true}};
  gputracker_t& tracker = gpu_tracker(gpu.gpu);
  for (const auto& c : cases) {
    options.showHistogram = c.option;
    frame([&] { scene_drawinfo(scene, options, scene.layout, c.photo); });
    const bool asked =
        tl::array_size(tracker.photos) > c.photo->index && tl::array_get(tracker.photos, c.photo->index) != nullptr;
    EXPECT_EQ(asked, c.asked) << c.photo->index << " " << c.option;
  }
  frame([&] { scene_drawinfo(scene, options, scene.layout, nullptr); });  // draws nothing, no fault
}

// ---- Debug -------------------------------------------------------------------------------------------

// Where the Debug window's items lie: five buttons, a separator, eight
// lines, "Dump memory", a separator, six lines, a separator, then (in this
// Debug build) "FORCE CRASH" and "FORCE ASSERT", each on its own line.
struct debuglayout_t {
  float pad, fh, sy, line;
  float force_assert_y = -1;  // read from the frame: the build type decides what stands above it
  float button(int i) const { return pad + float(i) * (fh + sy) + fh * 0.5f; }
  float dump() const { return pad + 5 * (fh + sy) + (1 + sy) + 8 * (line + sy) + fh * 0.5f; }
};

class SceneDebug : public SceneWindowFrames {
 protected:
  void SetUp() override {
    SceneWindowFrames::SetUp();
    input.height = 700;
    frame([&] {
      at.pad = ImGui::GetStyle().WindowPadding.y;
      at.fh = ImGui::GetFrameHeight();
      at.sy = ImGui::GetStyle().ItemSpacing.y;
      at.line = ImGui::GetTextLineHeight();
      window();
      // The window's last item, with no other window of it open.
      if (ImGui::GetItemID() == ImGui::GetID("FORCE ASSERT"))
        at.force_assert_y = (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) * 0.5f;
    });
  }
  void window() { scene_drawdebug(scene, scene.layout); }
  void press(float y) {
    click([&] { window(); }, 30, y);
  }
  debuglayout_t at;
};

TEST_F(SceneDebug, QtActionsStartAfterTheFrameEnds) {
  press(at.button(0));  // "Reload QT stylesheet"
  EXPECT_EQ(g_reloads, 0) << "queued, not run inside the frame";
  desktoptest::process_events();
  EXPECT_EQ(g_reloads, 1);
  press(at.button(4));  // "Enable debug camera"
  EXPECT_EQ(g_debug_cameras, 0);
  desktoptest::process_events();
  EXPECT_EQ(g_debug_cameras, 1);
  press(at.button(1));  // "Show ImGui style editor"
  EXPECT_TRUE(scene.show_style_editor);
  EXPECT_FALSE(scene.show_demo);
}

TEST_F(SceneDebug, TheDemoButtonFocusesTheDemoWindow) {
  std::string focused;
  auto window_and_focus = [&] {
    window();
    const ImGuiWindow* nav = GImGui->NavWindow;
    focused = nav ? nav->Name : "";
  };
  click(window_and_focus, 30, at.button(2));  // "Show ImGui demo window": it opens
  frame(window_and_focus);
  ASSERT_TRUE(scene.show_demo);
  click(window_and_focus, 30, at.button(0));  // the test's window takes the focus
  frame(window_and_focus);
  ASSERT_NE(focused, "Dear ImGui Demo");
  click(window_and_focus, 30, at.button(2));
  frame(window_and_focus);
  EXPECT_EQ(focused, "Dear ImGui Demo");
  desktoptest::process_events();
}

TEST_F(SceneDebug, TwoDumpsLeaveOneFileHoldingTheSecond) {
  tl::string_scope path;
  scenedebug_memdump_file(path);
  EXPECT_EQ(tltest::str(path), std::string(tl::dirname_cstr(tl::get_datadir())) + "/vistrel4_memdump.csv");
  std::remove(tl::string_cstr(path));
  press(at.dump());
  EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(tl::string_cstr(path)))) << "the dump waits for the frame's end";
  desktoptest::process_events();
  const std::string first = tltest::read_file(tl::string_cstr(path));
  ASSERT_FALSE(first.empty());
  std::vector<char> grow(1 << 20, 'x');  // a live block the second dump lists and the first did not
  press(at.dump());
  desktoptest::process_events();
  const std::string second = tltest::read_file(tl::string_cstr(path));
  EXPECT_NE(second, first);
  const QStringList dumps =
      QDir(QString::fromUtf8(tl::dirname_cstr(tl::get_datadir()))).entryList({QStringLiteral("*memdump*")});
  EXPECT_EQ(dumps.size(), 1) << "replaced, not added beside";
  std::remove(tl::string_cstr(path));
}

TEST_F(SceneDebug, ASavedStyleHoldsTheStyleNotTheDisplaysPushedBackground) {
  float builtin_red = -1;
  auto pushed = [&] {
    builtin_red = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x;
    // What the scene pushes around its windows: the display's background.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.9f, 0.1f, 0.1f, 1.0f));
    window();
    ImGui::PopStyleColor();
  };
  frame(pushed);
  click(pushed, 30, at.button(3));  // "Save ImGui style"
  desktoptest::process_events();
  const std::string file = std::string(tl::dirname_cstr(tl::get_datadir())) + "/vistrel4_imguistyle.json";
  tltest::text t(tltest::read_file(file));
  tl::json_scope doc;
  ASSERT_TRUE(tl::json_load(doc, t)) << tltest::read_file(file);
  const tl::jsonvalue_t* bg = tl::jsonvalue_member(tl::json_root(doc), "WindowBg");
  ASSERT_NE(bg, nullptr);
  EXPECT_FLOAT_EQ(tl::jsonvalue_float(tl::jsonvalue_member(bg, "red")), builtin_red);
  EXPECT_NE(tl::jsonvalue_float(tl::jsonvalue_member(bg, "red")), 0.9f);
  std::remove(file.c_str());
}

TEST_F(SceneDebug, ForceAssertLogsOneErrorAndTheNextFrameDraws) {
  tltest::log_capture log;
  {
    tltest::expect_asserts asserts;
    ASSERT_GT(at.force_assert_y, 0.0f) << "the frame drew FORCE ASSERT last";
    press(at.force_assert_y);
    EXPECT_EQ(asserts.count(), 1u);
  }
  int errors = 0;
  for (const std::string& line : log.lines())
    errors += line.find("Error") != std::string::npos && line.find("ASSERT: 0") != std::string::npos;
  EXPECT_EQ(errors, 1);
  bool drew = false;
  frame([&] {
    window();
    drew = true;
  });
  EXPECT_TRUE(drew);
}

}  // namespace
