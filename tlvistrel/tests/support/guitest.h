// Helpers of the display's tests: a GPU device on a chosen backend installed
// as the application's, frames drawn with a test's own ImGui code, pinned test
// images, and a stand-in for the image thread's node on the test thread.
#pragma once

#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfxtest.h"
#include "gui/gpu/gpu.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"

namespace guitest {

tl::gfxinit_t recording_init();

// A gpu_t installed as the application's device for the test's lifetime;
// the one before it comes back afterwards.
struct device {
  explicit device(const tl::gfxinit_t& init = recording_init());
  ~device();
  gpu_t gpu;
  gpu_t* previous;
};

// A view on a plain window (never shown on the recording backend).
struct view {
  explicit view(gpu_t& gpu);
  ~view();
  gpu_t& gpu;
  QWindow window;
  gpuview_t v;
};

using drawfn = std::function<void()>;
// One frame of the view at width x height drawing `fn` inside it, then
// touched and replayed (gfx_frame).
void frame(view& v, uint16_t width, uint16_t height, const drawfn& fn, const gpuframe_t* frame = nullptr);
// The same with the window's input for the frame (its size included).
void frame(view& v, const displayinput_t& input, const drawfn& fn, const gpuframe_t* frame = nullptr);

// An image of that size and format pinned in the resource store; 0 on failure.
uint64_t pin_image(uint32_t width, uint32_t height, tl::pixelformat_t format = tl::PIXELFORMAT_RGBA_8888);

// Answers the tracker's DecodeImage requests on the test thread: each request
// is kept until the test replies with `reply` (pins by level, or a nack).
struct imagenode {
  imagenode();
  ~imagenode();
  uint32_t id() const;
  // Requests received and not yet answered, in order; each is a copy.
  size_t num_requests() const { return requests.size(); }
  // Levels asked for by request i (bit per LoadTexture field).
  uint32_t asked(size_t i) const;
  // Answers request i with the pins given per level (0: left out), or a nack.
  bool reply(size_t i, const std::vector<uint64_t>& pins, bool nack = false);
  tl::msgnode_t node;
  tl::msgbuilder_t builder;
  std::vector<std::vector<uint8_t>> requests;
  std::vector<bool> answered;
};
uint32_t imagenode_id(void* node);

// Pumps the test thread's channel, so replies reach their nodes.
void pump();

}  // namespace guitest
