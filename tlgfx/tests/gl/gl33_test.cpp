// The OpenGL 3.3 backend in real windows under a virtual X server: pixels
// read back before the swap, probed within 2 levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfxtest.h"
#include "tl/gfx/gfx.h"
#include "tltest.h"

namespace {

// Draws textured, coloured quads through the OpenGL 3.3 backend and compares chosen pixels with
// the colours expected. Most drawing tests bind a view to a window, queue quads into it and let
// frame_and_read run the frame; the two-window test makes its own read-back requests, so that one
// frame serves both. A request has to be made before the gfx_frame that fills it. Positions are in
// pixels from the view's top left: the vertex shader turns x = 0 into -1 and y = 0 into +1.
const char* const k_vs = R"(#version 330 core
uniform vec4 u_viewTexel;
in vec2 a_position;
in vec2 a_texcoord0;
in vec4 a_color0;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_texcoord0;
  v_color = a_color0;
  gl_Position = vec4(2.0 * a_position.x * u_viewTexel.x - 1.0, 1.0 - 2.0 * a_position.y * u_viewTexel.y, 0.0, 1.0);
}
)";
// The texel times the vertex colour: over the white texture a quad shows its own colour, and with
// the vertex colour 0xFFFFFFFF it shows the texture unchanged.
const char* const k_fs = R"(#version 330 core
uniform sampler2D s_tex;
in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;
void main() { o_color = texture(s_tex, v_uv) * v_color; }
)";

// Copied byte for byte into the vertex pool, so the members must match layout(): four floats in
// bytes 0 to 15, then the colour at 16. On a little-endian machine the lowest byte of `abgr` comes
// first and is red, so 0xFF0000FF is opaque red.
struct vertex_t {
  float x, y, u, v;
  uint32_t abgr;
};

tl::gfxvertexlayout_t layout() {
  tl::gfxvertexlayout_t l;
  tl::gfxvertexlayout_begin(l);
  tl::gfxvertexlayout_add(l, tl::GFXATTRIB_Position, 2, tl::GFXATTRIBTYPE_Float, false);
  tl::gfxvertexlayout_add(l, tl::GFXATTRIB_TexCoord0, 2, tl::GFXATTRIBTYPE_Float, false);
  tl::gfxvertexlayout_add(l, tl::GFXATTRIB_Color0, 4, tl::GFXATTRIBTYPE_Uint8, true);
  tl::gfxvertexlayout_end(l);
  return l;
}

struct Gl33 : testing::Test {
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running on a layer that did not come up.
    ASSERT_TRUE(dev.ok);
    program = tl::gfx_create_program(k_vs, k_fs);
    ASSERT_TRUE(tl::gfx_is_valid(program));
    sampler = tl::gfx_create_uniform("s_tex", tl::GFXUNIFORM_Sampler, 1);
  }
  void TearDown() override { tl::gfx_destroy(program); }

  // Callers pass one window twice, as the target and for its pixel size. A touch lasts for one
  // frame, so a test that draws a second frame binds again.
  void bind(uint16_t view, QWindow& w, gfxtest::glwindow& gw) {
    tl::gfx_view_target(view, &w);
    tl::gfx_view_rect(view, 0, 0, uint16_t(gw.pixel_width()), uint16_t(gw.pixel_height()));
    // Clear colours are packed RGBA, unlike the vertices' ABGR: 0x000000FF is opaque black.
    tl::gfx_view_clear(view, tl::GFXCLEAR_Color | tl::GFXCLEAR_Depth, 0x000000FFu, 1.0f, 0);
    tl::gfx_touch(view);
  }

  // A quad over (x0, y0)-(x1, y1) in the view's pixels, texture corners 0..1.
  void quad(uint16_t view, tl::gfxtexture_t texture, float x0, float y0, float x1, float y1, uint32_t abgr,
            bool scissor = false, uint16_t sx = 0, uint16_t sy = 0, uint16_t sw = 0, uint16_t sh = 0) {
    const tl::gfxvertexlayout_t l = layout();
    tl::gfxtransientvb_t vb;
    tl::gfxtransientib_t ib;
    ASSERT_TRUE(tl::gfx_alloc_transient_vb(vb, 4, l));
    ASSERT_TRUE(tl::gfx_alloc_transient_ib(ib, 6));
    const vertex_t v[4] = {{x0, y0, 0, 0, abgr}, {x1, y0, 1, 0, abgr}, {x1, y1, 1, 1, abgr}, {x0, y1, 0, 1, abgr}};
    std::memcpy(vb.data, v, sizeof(v));
    // Two triangles that share the diagonal from corner 0 (top left) to corner 2 (bottom right).
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(ib.data, idx, sizeof(idx));
    tl::gfx_set_vertex_buffer(vb, 0, 4);
    tl::gfx_set_index_buffer(ib, 0, 6);
    tl::gfx_set_texture(0, sampler, texture, tl::GFX_SAMPLER_FROM_TEXTURE);
    tl::gfx_set_state(tl::GFX_STATE_WRITE_RGB | tl::GFX_STATE_WRITE_A | tl::GFX_STATE_BLEND_ALPHA);
    if (scissor) tl::gfx_set_scissor(sx, sy, sw, sh);
    tl::gfx_submit(view, program);
  }

  tl::gfxtexture_t white() {
    const uint8_t px[4] = {255, 255, 255, 255};
    // The pixels are copied because `px` ends with this call, while the layer may hold the memory
    // until the end of the next frame.
    return tl::gfx_create_texture_2d(1, 1, false, 1, tl::GFXFORMAT_RGBA8,
                                     tl::GFX_SAMPLER_U_CLAMP | tl::GFX_SAMPLER_V_CLAMP, tl::gfx_copy(px, 4));
  }

  // Built with the fixture before SetUp and destroyed after TearDown, so the program is both made
  // and destroyed while the layer is up.
  gfxtest::device dev{tl::GFXBACKEND_GL33};
  tl::gfxprogram_t program{};
  tl::gfxuniform_t sampler{};
};

TEST_F(Gl33, CapsOfTheSoftwareRenderer) {
  ASSERT_NE(tl::gfx_caps(), nullptr);
  EXPECT_TRUE(tl::gfx_caps()->multiwindow);
  EXPECT_GE(tl::gfx_caps()->max_texture_size, 8192u);
  EXPECT_STREQ(tl::gfx_renderer_name(), "OpenGL");
}

TEST_F(Gl33, ClearColourIsPackedRgba) {
  gfxtest::glwindow w(64, 48);
  tl::gfx_view_target(0, &w);
  tl::gfx_view_rect(0, 0, 0, uint16_t(w.pixel_width()), uint16_t(w.pixel_height()));
  // Nothing is drawn, so the pixels show the clear alone. Red is the highest byte: 0x33, then 0x66
  // green, 0x99 blue and 0xFF alpha.
  tl::gfx_view_clear(0, tl::GFXCLEAR_Color, 0x336699FFu, 1.0f, 0);
  tl::gfx_touch(0);
  const std::vector<uint8_t> px = gfxtest::frame_and_read(0, 0, 0, 8, 8);
  ASSERT_FALSE(px.empty());
  const gfxtest::rgba got = gfxtest::pixel_at(px, 8, 4, 4);
  EXPECT_TRUE(gfxtest::near(got, {0x33, 0x66, 0x99, 0xFF})) << gfxtest::to_string(got);
}

TEST_F(Gl33, OddWidthRgb8TextureAndUpdateInPlace) {
  gfxtest::glwindow w(64, 64);
  // 3 x 2 pixels of RGB8: rows of 9 bytes, unaligned.
  const uint8_t rgb[18] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 0, 255};
  // GL by default expects rows to start at multiples of 4 bytes, which would put the second row at
  // byte 12 instead of 9 and shift its colours. Point sampling makes each texel a flat block of 16
  // x 16 on the 48 x 32 quad.
  const tl::gfxtexture_t t = tl::gfx_create_texture_2d(
      3, 2, false, 1, tl::GFXFORMAT_RGB8,
      tl::GFX_SAMPLER_U_CLAMP | tl::GFX_SAMPLER_V_CLAMP | tl::GFX_SAMPLER_MIN_POINT | tl::GFX_SAMPLER_MAG_POINT,
      tl::gfx_copy(rgb, sizeof(rgb)));
  ASSERT_TRUE(tl::gfx_is_valid(t));
  bind(0, w, w);
  quad(0, t, 0, 0, 48, 32, 0xFFFFFFFFu);
  std::vector<uint8_t> px = gfxtest::frame_and_read(0, 0, 0, 48, 32);
  ASSERT_FALSE(px.empty());
  const gfxtest::rgba want[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                 {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
  for (int i = 0; i < 6; ++i) {
    // Probes the centre of each block: i = 4 is column 1 of row 1, so (24, 24), where cyan is
    // expected.
    const gfxtest::rgba got = gfxtest::pixel_at(px, 48, uint16_t(8 + 16 * (i % 3)), uint16_t(8 + 16 * (i / 3)));
    EXPECT_TRUE(gfxtest::near(got, want[i])) << i << ": " << gfxtest::to_string(got);
  }
  gfxtest::save_screenshot("gfx_rgb8_texture", px, 48, 32);
  // One pixel replaced in place: the middle of the top row turns white.
  const uint8_t white_px[3] = {255, 255, 255};
  tl::gfx_update_texture_2d(t, 0, 0, 1, 0, 1, 1, tl::gfx_copy(white_px, 3), UINT16_MAX);
  bind(0, w, w);
  quad(0, t, 0, 0, 48, 32, 0xFFFFFFFFu);
  px = gfxtest::frame_and_read(0, 0, 0, 48, 32);
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(px, 48, 24, 8), {255, 255, 255, 255}));
  // The neighbour on the left must still be red, which shows that the update touched only its one
  // texel.
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(px, 48, 8, 8), {255, 0, 0, 255}));
  tl::gfx_destroy(t);
}

TEST_F(Gl33, ScissorCountsFromTheTop) {
  gfxtest::glwindow w(64, 64);
  const tl::gfxtexture_t t = white();
  bind(0, w, w);
  // The whole view, clipped to the top-left 16 x 8 pixels.
  quad(0, t, 0, 0, 64, 64, 0xFF00FF00u, true, 0, 0, 16, 8);
  const std::vector<uint8_t> px = gfxtest::frame_and_read(0, 0, 0, 64, 64);
  ASSERT_FALSE(px.empty());
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(px, 64, 4, 4), {0, 255, 0, 255}));
  // Row 12 lies below the 8 rows of the scissor, so the clear colour shows.
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(px, 64, 4, 12), {0, 0, 0, 255}));
  // Counted from the bottom, the scissor would cover rows 56 to 63 and this pixel would be green.
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(px, 64, 4, 60), {0, 0, 0, 255}));
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(px, 64, 20, 4), {0, 0, 0, 255}));
  tl::gfx_destroy(t);
}

TEST_F(Gl33, TwoWindowsShareATexture) {
  gfxtest::glwindow a(40, 40), b(56, 32);
  const tl::gfxtexture_t t = white();
  bind(1, a, a);
  bind(4, b, b);
  quad(1, t, 0, 0, 40, 40, 0xFF0000FFu);  // red (ABGR)
  quad(4, t, 0, 0, 56, 32, 0xFFFF0000u);  // blue
  std::vector<uint8_t> pa(8 * 8 * 4), pb(8 * 8 * 4);
  // Both requests and their buffers must live until gfx_frame has filled them. The 8 x 8 square at
  // (10, 10) ends at 18 and so lies inside both windows.
  tl::gfxreadback_t ra{1, 10, 10, 8, 8, pa.data(), false}, rb{4, 10, 10, 8, 8, pb.data(), false};
  ASSERT_TRUE(tl::gfx_request_readback(&ra));
  ASSERT_TRUE(tl::gfx_request_readback(&rb));
  tl::gfx_frame();
  ASSERT_TRUE(ra.done && rb.done);
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(pa, 8, 2, 2), {255, 0, 0, 255}));
  EXPECT_TRUE(gfxtest::near(gfxtest::pixel_at(pb, 8, 2, 2), {0, 0, 255, 255}));
  tl::gfx_destroy(t);
}

}  // namespace
