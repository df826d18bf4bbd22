// The ImGui renderer: a frame's draw lists into the GPU layer, with the two
// render-state markers of the scene (highlight 1, brightness 2).
#include <algorithm>
#include <cmath>

#include "gui/gpu/gpu.h"
#include "tl/core/debug.h"

namespace {

constexpr uint64_t k_state =
    tl::GFX_STATE_WRITE_RGB | tl::GFX_STATE_WRITE_A | tl::GFX_STATE_BLEND_ALPHA | tl::GFX_STATE_MSAA;

// A clip edge clamped into 0..limit (no NaN reaches an integer).
uint16_t clamp_edge(float v, float limit) {
  // The negated test also catches NaN, which compares false with everything, and turns it into 0
  // like a negative edge. Other edges are truncated: 10.7 becomes 10.
  if (!(v > 0.0f)) return 0;
  return uint16_t(std::min(v, limit));
}

}  // namespace

// The marker values are kept in params, so a highlight or brightness holds for the draws after it,
// across lists too, until another marker changes it.
void gpu_render(gpu_t& obj, gpuview_t& view, const ImDrawData* data, gpuparams_t& params) {
  if (!data || !tl::gfx_is_valid(obj.program)) return;
  const uint16_t id = gpuview_id(view);
  // Capped at 65535 because clip edges become 16-bit integers.
  const float fb_width = std::min(65535.0f, std::max(0.0f, data->DisplaySize.x));
  const float fb_height = std::min(65535.0f, std::max(0.0f, data->DisplaySize.y));
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    const uint32_t num_vertices = uint32_t(list->VtxBuffer.Size);
    const uint32_t num_indices = uint32_t(list->IdxBuffer.Size);
    // A list that does not fit ends this frame's drawing; the next starts afresh.
    if (!tl::gfx_transient_fits(num_vertices, obj.vertex_decl, num_indices)) break;
    tl::gfxtransientvb_t vb;
    tl::gfxtransientib_t ib;
    if (num_vertices == 0 || num_indices == 0) continue;
    if (!tl::gfx_alloc_transient_vb(vb, num_vertices, obj.vertex_decl) || !tl::gfx_alloc_transient_ib(ib, num_indices))
      break;
    std::copy_n(reinterpret_cast<const uint8_t*>(list->VtxBuffer.Data), num_vertices * sizeof(ImDrawVert), vb.data);
    std::copy_n(reinterpret_cast<const uint8_t*>(list->IdxBuffer.Data), num_indices * sizeof(ImDrawIdx), ib.data);
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      const intptr_t callback = reinterpret_cast<intptr_t>(cmd.UserCallback);
      if (cmd.UserCallback == ImDrawCallback_ResetRenderState) continue;  // every draw sets its whole state
      // A marker is a small integer in the place of a function pointer, so both must be caught
      // before the callback call below, which would jump to that number.
      if (callback == DRAWMARKER_Highlight) {
        params.v[1] = cmd.UserCallbackData != nullptr ? 1.0f : 0.0f;
        continue;
      }
      if (callback == DRAWMARKER_Brightness) {
        // The data pointer carries the number itself, not an address: 255 gives 1.0 and 51 gives
        // 0.2.
        params.v[2] = float(reinterpret_cast<uintptr_t>(cmd.UserCallbackData)) / 255.0f;
        continue;
      }
      if (cmd.UserCallback) {
        cmd.UserCallback(list, &cmd);
        continue;
      }
      if (cmd.ElemCount == 0) continue;
      tl::gfxtexture_t texture = obj.font_texture;
      if (cmd.TextureId) {
        gputexture_t* t = gputexture_from_ImTextureID(cmd.TextureId);
        if (!gputexture_is_loaded(*t)) continue;
        texture = gputexture_handle(*t);
        // One count and one used_textures entry per draw, so a texture drawn three times is listed
        // three times. While the count is above zero gputexture_is_idle is false and no purge
        // destroys the handle.
        ++t->view_refcount;
        tl::array_append(view.used_textures, t);
      }
      const uint16_t x = clamp_edge(cmd.ClipRect.x, fb_width), y = clamp_edge(cmd.ClipRect.y, fb_height);
      const uint16_t x2 = clamp_edge(cmd.ClipRect.z, fb_width), y2 = clamp_edge(cmd.ClipRect.w, fb_height);
      // Skips empty clips and keeps the subtractions below from going negative. Edges 100.5 and
      // 300.2 on a 200 pixel wide display become 100 and 200, a width of 100.
      if (x2 <= x || y2 <= y) continue;
      tl::gfx_set_state(k_state);
      tl::gfx_set_scissor(x, y, uint16_t(x2 - x), uint16_t(y2 - y));
      tl::gfx_set_texture(0, obj.sampler_uniform, texture, tl::GFX_SAMPLER_FROM_TEXTURE);
      tl::gfx_set_uniform(obj.params_uniform, params.v);
      // The command's indices count from its VtxOffset: with 1000 vertices and an offset of 600,
      // the draw binds the remaining 400.
      tl::gfx_set_vertex_buffer(vb, cmd.VtxOffset, num_vertices - cmd.VtxOffset);
      tl::gfx_set_index_buffer(ib, cmd.IdxOffset, cmd.ElemCount);
      tl::gfx_submit(id, obj.program);
    }
  }
}
