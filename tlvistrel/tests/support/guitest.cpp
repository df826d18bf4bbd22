/*
 * Drives the GPU layer and the message system from the test thread without the application's own
 * display or image thread. A device must outlive the views made on it, and frame() carries a view
 * through one complete draw and submit, wrapping the test's ImGui code in a full-size window. An
 * imagenode stores copies of incoming requests until the test inspects them with asked() and
 * answers with reply(), typically using pins from pin_image(); pump() then moves the messages
 * along.
 */
#include "guitest.h"

#include <gtest/gtest.h>

#include <cstring>

#include "appenums.h"
#include "desktoptest.h"
#include "imgui.h"
#include "tl/core/msg.h"
#include "tl/image/imageresource.h"
#include "tl/image/pixelbuffer.h"

namespace guitest {

namespace {
const bool g_desktop_app = desktoptest::install_app_hooks();
}

tl::gfxinit_t recording_init() {
  tl::gfxinit_t init = gfxtest::test_init(tl::GFXBACKEND_Recording);
  return init;
}

// `previous` is read before the new device is installed, and the device is initialised before
// others can find it. Nested devices must therefore end in reverse order.
device::device(const tl::gfxinit_t& init) : previous(gpu_instance()) {
  gpu_init(gpu, &init);
  gpu_set_instance(&gpu);
}

device::~device() {
  // Restored first, so the instance never points at a device that is already terminated.
  gpu_set_instance(previous);
  gpu_term(gpu);
}

view::view(gpu_t& g) : gpu(g) {
  gpuview_init(v);
  window.resize(320, 240);
  gpu_createview(gpu, v, &window, 320, 240);
}

view::~view() {
  // The window is a member and outlives this body, so the view is destroyed while its window still
  // exists.
  gpu_destroyview(gpu, v);
  gpuview_term(v);
}

namespace {
struct drawctx_t {
  const drawfn* fn;
};
void draw_trampoline(void* user, uint32_t) {
  const drawfn& fn = *static_cast<drawctx_t*>(user)->fn;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  // NoSavedSettings keeps this window out of ImGui's ini data, so one test's layout cannot carry
  // over into another.
  ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  fn();
  ImGui::End();
}
}  // namespace

void frame(view& v, uint16_t width, uint16_t height, const drawfn& fn, const gpuframe_t* frame) {
  displayinput_t input;
  displayinput_init(input);
  input.width = width;
  input.height = height;
  // A fixed step makes animations advance equally on each call, however long the test really
  // takes.
  input.deltaTime = 1.0f / 30.0f;
  guitest::frame(v, input, fn, frame);
}

void frame(view& v, const displayinput_t& input, const drawfn& fn, const gpuframe_t* frame) {
  const uint16_t width = uint16_t(input.width);
  const uint16_t height = uint16_t(input.height);
  const gpuframe_t own{};
  drawctx_t ctx{&fn};
  gpudraw_t draw{draw_trampoline, &ctx};
  // A negative view_id skips the rectangle and the touch, but the frame is still drawn and
  // advanced.
  if (v.v.view_id >= 0) tl::gfx_view_rect(uint16_t(v.v.view_id), 0, 0, width, height);
  gpu_drawframe(v.gpu, v.v, &draw, input, frame ? *frame : own);
  if (v.v.view_id >= 0) tl::gfx_touch(uint16_t(v.v.view_id));
  tl::gfx_frame();
}

uint64_t pin_image(uint32_t width, uint32_t height, tl::pixelformat_t format) {
  tl::imageresource_t h;
  tl::imageresource_init(h);
  uint64_t pin = 0;
  tl::image_t* image = nullptr;
  int64_t timestamp = 0;
  tl::version_t version;
  tl::version_init(version);
  // Numbers the resource names, so each call resolves its own image instead of overwriting an
  // earlier one.
  static int counter = 0;
  char name[64];
  std::snprintf(name, sizeof(name), "guitest-image-%d", ++counter);
  if (tl::resource_resolve(h.resource, tl::string_make(name)) && tl::imageresource_lock(h, image, timestamp, version)) {
    tl::pixelbuffer_t& pb = image->buffer;
    tl::surface_set(pb.surface, width, height, format, tl::ORIENTATION_None);
    // Formats other than RGB_888 are filled as 4 bytes per pixel: 4 x 2 takes 24 bytes in RGB_888
    // and 32 otherwise.
    const uint32_t bpp = format == tl::PIXELFORMAT_RGB_888 ? 3 : 4;
    std::vector<uint8_t> bytes(size_t(width) * height * bpp, 0x80);
    tl::buffer_clear(pb.bytes);
    tl::buffer_append(pb.bytes, bytes.data(), bytes.size());
    tl::version_t v;
    tl::version_init(v);
    tl::version_set(v, version);
    // Pinned only once the unlock has accepted the pixels; on any failure the result stays 0.
    if (tl::imageresource_unlock(h, image, 1, v)) pin = tl::imageresource_pin(h);
    tl::version_term(v);
  }
  tl::version_term(version);
  tl::imageresource_term(h);
  return pin;
}

namespace {
void imagenode_handle(tl::msgnode_t&, const tl::msg_t* msg, void* user) {
  imagenode& n = *static_cast<imagenode*>(user);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(msg);
  // Copied whole, so the request can be answered after this handler returns. `requests` and
  // `answered` grow together and share indexes.
  n.requests.emplace_back(bytes, bytes + tl::msg_num_bytes(msg));
  n.answered.push_back(false);
}
}  // namespace

imagenode::imagenode() {
  tl::msgnode_init(node);
  tl::msgbuilder_init(builder);
  // Attached last, when node and builder are ready. The handler keeps `this`, so the object must
  // stay at its address.
  tl::msgnode_attach(node, imagenode_handle, this);
}

imagenode::~imagenode() {
  tl::msgnode_detach(node);
  tl::msgbuilder_term(builder);
  tl::msgnode_term(node);
}

uint32_t imagenode::id() const { return tl::msgnode_id(node); }
uint32_t imagenode_id(void* node) { return static_cast<imagenode*>(node)->id(); }

// Levels 0 to 8 use bits 0 to 8 and the histogram bit 9: levels 0 and 2 with a histogram give 1 +
// 4 + 512 = 517.
uint32_t imagenode::asked(size_t i) const {
  const tl::msg_t* msg = reinterpret_cast<const tl::msg_t*>(requests[i].data());
  uint32_t bits = 0;
  for (int level = 0; level < 9; ++level) {
    bool on = false;
    if (tl::msgdata_get(tl::msg_data(msg), nullptr, uint16_t(IMAGEFIELD_LoadTexture0 + level), on) && on)
      bits |= 1u << level;
  }
  bool histogram = false;
  if (tl::msgdata_get(tl::msg_data(msg), nullptr, IMAGEFIELD_GenerateHistogram, histogram) && histogram)
    bits |= 1u << 9;
  return bits;
}

bool imagenode::reply(size_t i, const std::vector<uint64_t>& pins, bool nack) {
  const tl::msg_t* request = reinterpret_cast<const tl::msg_t*>(requests[i].data());
  tl::msgbuilder_lock(builder);
  bool ok = tl::msgbuilder_begin(builder, IMAGEMSG_DecodeImage, tl::MSGDATATYPE_Object);
  // The position in `pins` selects the field and zeros are skipped: {0, 7} adds only TextureID0 +
  // 1. The first failed add ends the loop.
  for (size_t level = 0; ok && level < pins.size(); ++level)
    if (pins[level])
      ok = tl::msgbuilder_add(builder, uint16_t(IMAGEFIELD_TextureID0 + level), (unsigned long long)pins[level]);
  tl::msg_t* reply = nullptr;
  ok = ok && tl::msgbuilder_end(builder, &reply) &&
       (nack ? tl::msgnode_sendnack(node, request, reply) : tl::msgnode_sendack(node, request, reply));
  tl::msgbuilder_unlock(builder);
  answered[i] = true;
  return ok;
}

void pump() {
  // The zero timeout never waits; repeated rounds let messages sent while handling others arrive
  // too.
  for (int i = 0; i < 4; ++i) tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
}

}  // namespace guitest
