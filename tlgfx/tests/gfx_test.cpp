// The GPU layer's front on the recording backend: argument checks, handles,
// transient pools, what a frame records, and when handed-in memory is released.
#include <gtest/gtest.h>

#include <vector>

#include "tl/gfx/gfx.h"
#include "tltest.h"

namespace {

// Checks the GPU layer's public calls without a GPU, by reading what the recording backend kept of
// the last frame. recording() builds the init settings, with small transient pools and a texture
// limit of 256 that a case can exceed cheaply, and count_release counts how often handed-in memory
// is given back. Tests on the GfxRecording fixture start with the layer up; one that needs other
// settings shuts it down and initialises it again, leaving the last shutdown to TearDown.
// Submitted draws can be queried only after gfx_frame has passed them to the backend.
tl::gfxinit_t recording(uint32_t vb = 1u << 16, uint32_t ib = 1u << 14) {
  tl::gfxinit_t init;
  tl::gfxinit_defaults(init);
  init.backend = tl::GFXBACKEND_Recording;
  init.transient_vb_bytes = vb;
  init.transient_ib_bytes = ib;
  init.vsync = false;
  init.recording_max_texture_size = 256;
  return init;
}

struct released_t {
  int count = 0;
};
// `user` is the released_t given to gfx_make_ref, so that object has to live until the release has
// happened.
void count_release(void*, void* user) { ++static_cast<released_t*>(user)->count; }

// The order of the adds sets the offsets: two floats at 0, two floats at 8 and four normalised
// bytes at 16, which makes 20 bytes a vertex. The pool sizes further down are chosen for that
// stride.
tl::gfxvertexlayout_t quad_layout() {
  tl::gfxvertexlayout_t layout;
  tl::gfxvertexlayout_begin(layout);
  tl::gfxvertexlayout_add(layout, tl::GFXATTRIB_Position, 2, tl::GFXATTRIBTYPE_Float, false);
  tl::gfxvertexlayout_add(layout, tl::GFXATTRIB_TexCoord0, 2, tl::GFXATTRIBTYPE_Float, false);
  tl::gfxvertexlayout_add(layout, tl::GFXATTRIB_Color0, 4, tl::GFXATTRIBTYPE_Uint8, true);
  tl::gfxvertexlayout_end(layout);
  return layout;
}

struct GfxRecording : testing::Test {
  void SetUp() override { ASSERT_TRUE(tl::gfx_init(recording())); }
  void TearDown() override { tl::gfx_shutdown(); }
};

// Runs without the fixture, because it has to see the layer before any gfx_init.
TEST(GfxDevice, DownUntilInitAndAfterShutdown) {
  EXPECT_FALSE(tl::gfx_is_initialised());
  EXPECT_EQ(tl::gfx_caps(), nullptr);
  EXPECT_STREQ(tl::gfx_renderer_name(), "None");
  EXPECT_EQ(tl::gfx_frame(), 0u);
  tl::gfxinit_t init = recording();
  // With this off rec_init reports that it has no capabilities, so gfx_caps stays null although
  // the layer is up.
  init.recording_caps = false;
  ASSERT_TRUE(tl::gfx_init(init));
  EXPECT_STREQ(tl::gfx_renderer_name(), "Recording");
  EXPECT_EQ(tl::gfx_caps(), nullptr);
  tl::gfx_shutdown();
  EXPECT_FALSE(tl::gfx_is_initialised());
}

TEST(GfxDevice, GlWithoutAGuiApplicationIsAnError) {
  // Has to exist before gfx_init runs, since the message looked for is logged in that call.
  tltest::log_capture log;
  tl::gfxinit_t init = recording();
  init.backend = tl::GFXBACKEND_GL33;
  EXPECT_FALSE(tl::gfx_init(init));
  EXPECT_TRUE(log.contains("no OpenGL 3.3 core context: no GUI application"));
  EXPECT_FALSE(tl::gfx_is_initialised());
}

TEST_F(GfxRecording, VertexLayoutOfTheImGuiVertex) {
  const tl::gfxvertexlayout_t layout = quad_layout();
  EXPECT_EQ(layout.stride, 20u);
  EXPECT_EQ(layout.num_attribs, 3u);
  EXPECT_EQ(layout.attribs[2].offset, 16u);
}

TEST_F(GfxRecording, TexturesRefusedForBadArgumentsStillReleaseTheirMemory) {
  std::vector<uint8_t> pixels(16 * 16 * 4);
  // `size` is the number of bytes handed over. The short case gives 1023 where 16 x 16 x 4 = 1024
  // are needed, the RGB8 case has unpadded rows and so 3 x 5 x 3 = 45, and 257 is one more than
  // the largest side set by recording().
  struct case_t {
    const char* name;
    uint16_t w, h;
    tl::gfxtextureformat_t format;
    uint32_t size;
    bool ok;
  } cases[] = {
      {"fits", 16, 16, tl::GFXFORMAT_RGBA8, 16 * 16 * 4, true},
      {"zero width", 0, 16, tl::GFXFORMAT_RGBA8, 0, false},
      {"beyond the largest side", 257, 1, tl::GFXFORMAT_RGBA8, 257 * 4, false},
      {"unknown format", 16, 16, tl::GFXFORMAT_Unknown, 16 * 16 * 4, false},
      {"short memory", 16, 16, tl::GFXFORMAT_RGBA8, 16 * 16 * 4 - 1, false},
      {"odd-width RGB8", 3, 5, tl::GFXFORMAT_RGB8, 3 * 5 * 3, true},
  };
  tltest::expect_asserts quiet;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    released_t released;
    // The reference points at `released`, a local of this pass, so the frame that releases the
    // memory must run before the pass ends.
    const tl::gfxmemory_t* mem = tl::gfx_make_ref(pixels.data(), c.size, count_release, &released);
    const tl::gfxtexture_t t = tl::gfx_create_texture_2d(c.w, c.h, false, 1, c.format, 0, mem);
    EXPECT_EQ(tl::gfx_is_valid(t), c.ok);
    // The memory stays with the layer until the end of the next frame.
    EXPECT_EQ(released.count, 0);
    tl::gfx_frame();
    EXPECT_EQ(released.count, 1);
    // For the refused cases `t` is an invalid handle; the count of 0 after the loop covers both
    // kinds.
    tl::gfx_destroy(t);
  }
  EXPECT_EQ(tl::gfx_num_textures(), 0u);
}

TEST_F(GfxRecording, ShutdownReleasesPendingMemory) {
  std::vector<uint8_t> pixels(4);
  released_t released;
  const tl::gfxtexture_t t = tl::gfx_create_texture_2d(1, 1, false, 1, tl::GFXFORMAT_RGBA8, 0,
                                                       tl::gfx_make_ref(pixels.data(), 4, count_release, &released));
  EXPECT_TRUE(tl::gfx_is_valid(t));
  // No frame has run since the texture was created, so the shutdown itself has to give the memory
  // back.
  tl::gfx_shutdown();
  EXPECT_EQ(released.count, 1);
  // Brought up again so that the shutdown in TearDown has a matching init.
  ASSERT_TRUE(tl::gfx_init(recording()));
}

TEST_F(GfxRecording, AStaleHandleIsRefusedOnceItsSlotHoldsANewerTexture) {
  std::vector<uint8_t> pixels(4);
  const tl::gfxuniform_t sampler = tl::gfx_create_uniform("s_tex", tl::GFXUNIFORM_Sampler, 1);
  const tl::gfxprogram_t program = tl::gfx_create_program("vs", "fs");
  const tl::gfxtexture_t stale =
      tl::gfx_create_texture_2d(1, 1, false, 1, tl::GFXFORMAT_RGBA8, 0, tl::gfx_copy(pixels.data(), 4));
  tl::gfx_destroy(stale);
  // The freed slot is the first free one: the next texture takes it.
  const tl::gfxtexture_t newer =
      tl::gfx_create_texture_2d(1, 1, false, 1, tl::GFXFORMAT_RGBA8, 0, tl::gfx_copy(pixels.data(), 4));
  ASSERT_TRUE(tl::gfx_is_valid(newer));
  // Both handles name the same slot, so a comparison of slots alone would not tell them apart.
  EXPECT_FALSE(newer == stale);
  EXPECT_FALSE(tl::gfx_texture_is_live(stale));
  EXPECT_TRUE(tl::gfx_texture_is_live(newer));
  {
    tltest::expect_asserts refused;
    // Drawn with the stale handle: nothing is drawn, least of all the newer texture.
    tl::gfxtransientvb_t vb;
    tl::gfxtransientib_t ib;
    ASSERT_TRUE(tl::gfx_alloc_transient_vb(vb, 4, quad_layout()));
    ASSERT_TRUE(tl::gfx_alloc_transient_ib(ib, 6));
    tl::gfx_set_texture(0, sampler, stale, tl::GFX_SAMPLER_FROM_TEXTURE);
    tl::gfx_set_vertex_buffer(vb, 0, 4);
    tl::gfx_set_index_buffer(ib, 0, 6);
    tl::gfx_submit(0, program);
    tl::gfx_frame();
    EXPECT_EQ(tl::gfx_recorded_num_draws(), 0u);
    // Destroyed again through the stale handle: the newer texture stays.
    tl::gfx_destroy(stale);
    EXPECT_TRUE(tl::gfx_texture_is_live(newer));
    EXPECT_EQ(tl::gfx_num_textures(), 1u);
    // The two uses of the stale handle, in the draw and in the second destroy, account for one
    // assertion each.
    EXPECT_EQ(refused.count(), 2u);
  }
  tl::gfx_destroy(newer);
  // However often one slot is taken again, each handle is valid and not its
  // predecessor's.
  tl::gfxtexture_t last = newer;
  for (int i = 0; i < 20; ++i) {
    const tl::gfxtexture_t t =
        tl::gfx_create_texture_2d(1, 1, false, 1, tl::GFXFORMAT_RGBA8, 0, tl::gfx_copy(pixels.data(), 4));
    ASSERT_TRUE(tl::gfx_texture_is_live(t));
    EXPECT_FALSE(t == last);
    EXPECT_FALSE(tl::gfx_texture_is_live(last));
    tl::gfx_destroy(t);
    last = t;
  }
  EXPECT_EQ(tl::gfx_num_textures(), 0u);
  tl::gfx_frame();
  tl::gfx_destroy(program);
}

TEST_F(GfxRecording, TransientPoolsFitThenRefuseThenStartAfresh) {
  tl::gfx_shutdown();
  // 200 bytes hold 10 vertices of 20 bytes and 40 bytes hold 20 indices of 2 bytes, so one vertex
  // or one index more must not fit.
  ASSERT_TRUE(tl::gfx_init(recording(200, 40)));
  const tl::gfxvertexlayout_t layout = quad_layout();
  EXPECT_TRUE(tl::gfx_transient_fits(10, layout, 20));
  EXPECT_FALSE(tl::gfx_transient_fits(11, layout, 20));
  EXPECT_FALSE(tl::gfx_transient_fits(10, layout, 21));
  tl::gfxtransientvb_t vb;
  tl::gfxtransientib_t ib;
  ASSERT_TRUE(tl::gfx_alloc_transient_vb(vb, 6, layout));
  ASSERT_TRUE(tl::gfx_alloc_transient_ib(ib, 12));
  EXPECT_EQ(vb.start_vertex, 0u);
  // Asked for 10, the pool offers what is left: 10 - 6 = 4.
  EXPECT_EQ(tl::gfx_transient_vb_available(10, layout), 4u);
  tl::gfxtransientvb_t vb2;
  ASSERT_TRUE(tl::gfx_alloc_transient_vb(vb2, 4, layout));
  // start_vertex counts in vertices from the start of the pool, so the second block begins after
  // the first six.
  EXPECT_EQ(vb2.start_vertex, 6u);
  // The pool is full now, 6 + 4 = 10. The refused call must also clear vb2.data, or a caller could
  // go on writing into the block vb2 held before.
  EXPECT_FALSE(tl::gfx_alloc_transient_vb(vb2, 1, layout));
  EXPECT_EQ(vb2.data, nullptr);
  tl::gfx_frame();
  EXPECT_TRUE(tl::gfx_transient_fits(10, layout, 20));
}

TEST_F(GfxRecording, FrameRecordsDrawsPerTouchedViewInIdOrder) {
  const tl::gfxvertexlayout_t layout = quad_layout();
  const tl::gfxuniform_t params = tl::gfx_create_uniform("u_params", tl::GFXUNIFORM_Vec4, 1);
  const tl::gfxuniform_t sampler = tl::gfx_create_uniform("s_tex", tl::GFXUNIFORM_Sampler, 1);
  // Creating a uniform again under the same name gives the one that exists.
  EXPECT_EQ(tl::gfx_create_uniform("u_params", tl::GFXUNIFORM_Vec4, 1).idx, params.idx);
  const tl::gfxprogram_t program = tl::gfx_create_program("vs", "fs");
  ASSERT_TRUE(tl::gfx_is_valid(program));
  std::vector<uint8_t> pixels(4);
  const tl::gfxtexture_t texture =
      tl::gfx_create_texture_2d(1, 1, false, 1, tl::GFXFORMAT_RGBA8, 0, tl::gfx_copy(pixels.data(), 4));
  tl::gfxtransientvb_t vb;
  tl::gfxtransientib_t ib;
  ASSERT_TRUE(tl::gfx_alloc_transient_vb(vb, 8, layout));
  ASSERT_TRUE(tl::gfx_alloc_transient_ib(ib, 12));
  tl::gfx_view_clear(5, tl::GFXCLEAR_Color, 0x11223344u, 1.0f, 0);
  // View 5 gets no draw; the touch alone puts it in the frame's order, and its clear is recorded.
  tl::gfx_touch(5);
  // Submitted as 3 and then 1, so the recorded order 1, 3, 5 can only come from sorting by id.
  for (uint16_t view : {uint16_t(3), uint16_t(1)}) {
    // The view's id travels in the first component, which shows below that each draw kept its own
    // uniform value: draw 0 belongs to view 1 and must hold 1.0.
    const float value[4] = {float(view), 0, 1, 0};
    tl::gfx_set_uniform(params, value);
    tl::gfx_set_texture(0, sampler, texture, tl::GFX_SAMPLER_FROM_TEXTURE);
    tl::gfx_set_scissor(1, 2, 3, 4);
    // Starts at vertex 4 of 8, and the indices at 6 of 12, so that the recorded offsets differ
    // from zero. The block itself starts at vertex 0, hence a base_vertex of 0 + 4.
    tl::gfx_set_vertex_buffer(vb, 4, 4);
    tl::gfx_set_index_buffer(ib, 6, 6);
    tl::gfx_set_state(tl::GFX_STATE_WRITE_RGB | tl::GFX_STATE_BLEND_ALPHA);
    tl::gfx_submit(view, program);
  }
  // Without a program, nothing is recorded.
  tl::gfx_set_vertex_buffer(vb, 0, 4);
  tl::gfx_set_index_buffer(ib, 0, 6);
  // The refused submit must not bring view 2 into the frame either: three views are expected, not
  // four.
  tl::gfx_submit(2, tl::GFX_INVALID_PROGRAM);
  tl::gfx_frame();
  ASSERT_EQ(tl::gfx_recorded_num_views(), 3u);
  EXPECT_EQ(tl::gfx_recorded_view_id(0), 1u);
  EXPECT_EQ(tl::gfx_recorded_view_id(1), 3u);
  EXPECT_EQ(tl::gfx_recorded_view_id(2), 5u);
  EXPECT_EQ(tl::gfx_recorded_view(5)->clear_rgba, 0x11223344u);
  ASSERT_EQ(tl::gfx_recorded_num_draws(), 2u);
  // Refers into the recording's own list, which the next gfx_frame clears, so `d` may be read only
  // up to there.
  const tl::gfxdraw_t& d = *tl::gfx_recorded_draw(0);
  EXPECT_EQ(d.view, 1u);
  EXPECT_EQ(d.uniforms[params.idx][0], 1.0f);
  EXPECT_TRUE(d.uniform_mask & (1u << params.idx));
  EXPECT_EQ(d.texture.idx, texture.idx);
  EXPECT_EQ(d.base_vertex, 4);
  EXPECT_EQ(d.first_index, 6u);
  EXPECT_EQ(d.num_indices, 6u);
  EXPECT_EQ(d.scissor[3], 4u);
  EXPECT_EQ(tl::gfx_recorded_draw(1)->view, 3u);
  // The next frame starts empty, views no longer touched.
  tl::gfx_frame();
  EXPECT_EQ(tl::gfx_recorded_num_draws(), 0u);
  EXPECT_EQ(tl::gfx_recorded_num_views(), 0u);
  tl::gfx_destroy(texture);
  tl::gfx_destroy(program);
}

TEST_F(GfxRecording, NoProgramsOnADeviceWithout) {
  tl::gfx_shutdown();
  tl::gfxinit_t init = recording();
  // rec_create_program returns this flag, so the device comes up and only program creation fails.
  init.recording_program = false;
  ASSERT_TRUE(tl::gfx_init(init));
  EXPECT_FALSE(tl::gfx_is_valid(tl::gfx_create_program("vs", "fs")));
}

TEST_F(GfxRecording, ReadBackNeedsAGpu) {
  uint8_t pixel[4];
  // Asks for a single pixel and has room for its 4 bytes, so the buffer's size is no ground for
  // the refusal.
  tl::gfxreadback_t r{0, 0, 0, 1, 1, pixel, false};
  EXPECT_FALSE(tl::gfx_request_readback(&r));
}

}  // namespace
