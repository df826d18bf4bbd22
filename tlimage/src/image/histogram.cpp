// Shared histogram blocks.
#include "tl/image/histogram.h"

#include <cstring>

#include "tl/core/debug.h"
#include "tl/image/pixelengine.h"

namespace tl {

namespace {

// Keeps histograms in reference-counted blocks that handles share until one of them is to be
// written. Setting a handle adds a reference, and histogram_lock first replaces a shared block
// with a private copy. A handle without a block holds null, which histogram_lock turns into zeroed
// counts.
histogramdata_t* new_block() {
  return static_cast<histogramdata_t*>(
      memory_alloc(sizeof(histogramdata_t), alignof(histogramdata_t), HISTOGRAM_TAG, MEMFLAG_ZeroClear));
}

}  // namespace

void histogram_init(histogram_t& h) { h.data = nullptr; }

void histogram_term(histogram_t& h) { histogram_clear(h); }

void histogram_clear(histogram_t& h) {
  if (h.data) memory_decref(h.data);
  h.data = nullptr;
}

void histogram_set(histogram_t& dst, const histogram_t& src) {
  if (dst.data == src.data) return;
  // The new reference is taken before the old block is let go.
  if (src.data) memory_incref(src.data);
  histogram_clear(dst);
  dst.data = src.data;
}

const histogramdata_t& histogram_data(const histogram_t& h) {
  static const histogramdata_t empty = {};
  if (!TL_ASSERT(histogram_is_valid(h))) return empty;
  return *h.data;
}

bool histogram_compute(histogram_t& h, const pixelbuffer_t& pixels) {
  // Dropping the block first leaves the counts of other handles that share it alone.
  histogram_clear(h);
  pixelengine_scope engine;
  bool ok = pixelengine_histogram(engine, pixels, h);
  // Zeroed counts of a failed count must not pass for a histogram.
  if (!ok) histogram_clear(h);
  return ok;
}

bool histogram_lock(histogram_t& h, histogramdata_t*& data) {
  data = nullptr;
  if (!h.data) {
    h.data = new_block();
    if (!h.data) return false;
  } else if (memory_refcount(h.data) > 1) {
    // Another handle (perhaps on another thread) reads this block.
    histogramdata_t* copy = new_block();
    // h keeps its shared block here, and data stays null.
    if (!copy) return false;
    std::memcpy(copy, h.data, sizeof(*copy));
    // This must follow the copy: the other handles may have let go meanwhile, and then this was
    // the last reference.
    memory_decref(h.data);
    h.data = copy;
  }
  data = h.data;
  return true;
}

}  // namespace tl
