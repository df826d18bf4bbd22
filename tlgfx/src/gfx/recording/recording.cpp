// The recording backend: no GPU. Each frame's views and draws are kept until
// the next frame, for tests that check what the display submitted.
#include <cstring>
#include <vector>

#include "gfx/backend.h"

namespace tl {

namespace {

// Stands in for a GPU by copying what the front hands to rec_frame into one file-wide record,
// which the gfx_recorded_* functions read. rec_init takes the capabilities it reports and the
// outcome of program creation from the init settings, so a test can pose as a lesser device. Each
// rec_frame replaces the record of the frame before, so a pointer from gfx_recorded_draw must not
// be kept across a frame or a shutdown.
struct recorded_t {
  std::vector<gfxdraw_t> draws;
  gfxviewstate_t views[GFX_MAX_VIEWS];
  std::vector<uint16_t> order;
  bool program_ok = true;
};
recorded_t r;

bool rec_init(const gfxinit_t& init, gfxcaps_t& caps, bool& has_caps) {
  has_caps = init.recording_caps;
  caps.multiwindow = init.recording_multiwindow;
  caps.max_texture_size = init.recording_max_texture_size;
  r.program_ok = init.recording_program;
  r.draws.clear();
  r.order.clear();
  // The views are zeroed here because rec_shutdown empties only the two lists.
  std::memset(r.views, 0, sizeof(r.views));
  return true;
}

void rec_shutdown() {
  r.draws.clear();
  r.order.clear();
}

bool rec_create_texture(uint16_t, uint16_t, uint16_t, gfxtextureformat_t, uint32_t, const void*) { return true; }
void rec_update_texture(uint16_t, gfxtextureformat_t, uint16_t, uint16_t, uint16_t, uint16_t, const void*, uint32_t) {}
void rec_destroy_texture(uint16_t) {}
bool rec_create_program(uint16_t, const char*, const char*) { return r.program_ok; }
void rec_destroy_program(uint16_t) {}

void rec_frame(const gfxbackend::frame_t& frame) {
  r.draws.clear();
  for (uint32_t i = 0; i < frame.num_draws; ++i) r.draws.push_back(frame.draws[i].d);
  // Copies all GFX_MAX_VIEWS view states, touched or not; `order` tells which of them took part in
  // the frame.
  std::memcpy(r.views, frame.views, sizeof(r.views));
  r.order.assign(frame.order, frame.order + frame.num_order);
}

const gfxbackend::backend_t k_recording = {"Recording",
                                           rec_init,
                                           rec_shutdown,
                                           rec_create_texture,
                                           rec_update_texture,
                                           rec_destroy_texture,
                                           rec_create_program,
                                           rec_destroy_program,
                                           rec_frame,
                                           false,
                                           nullptr};

}  // namespace

namespace gfxbackend {
const backend_t* recording() { return &k_recording; }
}  // namespace gfxbackend

uint32_t gfx_recorded_num_draws() { return uint32_t(r.draws.size()); }
const gfxdraw_t* gfx_recorded_draw(uint32_t index) { return index < r.draws.size() ? &r.draws[index] : nullptr; }
// Bounded by the array, not by the frame: a view missing from `order` still gives its state.
const gfxviewstate_t* gfx_recorded_view(uint16_t view) { return view < GFX_MAX_VIEWS ? &r.views[view] : nullptr; }
uint32_t gfx_recorded_num_views() { return uint32_t(r.order.size()); }
uint16_t gfx_recorded_view_id(uint32_t index) { return index < r.order.size() ? r.order[index] : GFX_INVALID_HANDLE; }

}  // namespace tl
