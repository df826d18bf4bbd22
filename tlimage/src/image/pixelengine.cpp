// The per-thread pixel engine over the OpenCV and CPU blitters.
#include "tl/image/pixelengine.h"

#include "image/blitter.h"
#include "image/pixelregion.h"
#include "tl/core/context.h"
#include "tl/core/memory.h"

namespace tl {

struct pixelengineimpl_t {
  cpublitter_t cpu;
  ocvblitter_t ocv;
};

namespace {

// Null when memory runs out; the engine then holds a null pointer and its blit and histogram calls
// return false.
void* engine_alloc() {
  auto* impl = static_cast<pixelengineimpl_t*>(
      memory_alloc(sizeof(pixelengineimpl_t), alignof(pixelengineimpl_t), PIXELBUFFER_TAG, MEMFLAG_ZeroClear));
  if (!impl) return nullptr;
  cpublitter_init(impl->cpu);
  ocvblitter_init(impl->ocv);
  return impl;
}

void engine_free(void* obj) {
  auto* impl = static_cast<pixelengineimpl_t*>(obj);
  ocvblitter_term(impl->ocv);
  cpublitter_term(impl->cpu);
  memory_decref(impl);
}

}  // namespace

void pixelengine_init(pixelengine_t& engine) {
  engine.impl = static_cast<pixelengineimpl_t*>(register_tls(TLSSLOT_PixelEngine, engine_alloc, engine_free));
}

// Only the pointer is dropped: the blitters belong to the thread's slot, and engine_free tears
// them down.
void pixelengine_term(pixelengine_t& engine) { engine.impl = nullptr; }

bool pixelengine_blit(pixelengine_t& engine, const pixelbuffer_t& src, pixelbuffer_t& dst, filtermode_t filter,
                      const rect_t* src_rect, const rect_t* dst_rect) {
  if (!engine.impl) return false;
  pixelregion_t sr, dr;
  // Whole-pixel sizes decide what is empty: a rectangle 0.6 wide truncates to width 0 and is
  // refused below.
  if (!pixelregion_make(src, src_rect, sr) || !pixelregion_make(dst, dst_rect, dr)) return false;
  // A region without a whole row or column has nothing to resize from or into.
  if (pixelregion_is_empty(sr) || pixelregion_is_empty(dr)) return false;
  // OpenCV goes first. Whenever it declines, as it does for differing source and destination
  // formats, the CPU blitter gets the same rectangles but with Nearest in place of the requested
  // filter. A true result therefore doesn't prove that the requested filter was used.
  if (ocvblitter_blit(engine.impl->ocv, src, dst, filter, src_rect, dst_rect)) return true;
  return cpublitter_blit(engine.impl->cpu, src, dst, FILTERMODE_Nearest, src_rect, dst_rect);
}

bool pixelengine_histogram(pixelengine_t& engine, const pixelbuffer_t& pixels, histogram_t& histogram) {
  if (!engine.impl) return false;
  return cpublitter_histogram(engine.impl->cpu, pixels, histogram);
}

}  // namespace tl
