// Thumbnail pyramids.
//
// Only level 0 uses the costly Lanczos filter on the full photo; each further
// level halves the image of the level before, which stays in memory in its
// handle instead of being read back, so a level costs about a quarter of the
// one before.
#include "tl/image/cachedimage.h"

#include <cmath>
#include <cstring>
#include <string>

#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/pathsafe.h"
#include "tl/core/time.h"
#include "tl/image/pixelengine.h"

namespace tl {

namespace {

constexpr unsigned PHOTO_ENTRY = 0;

// The maximum comes from outside (a setting anyone can set): below this a
// level 0 would be the last level, level 1 would never be written, and the
// pyramid would never count as complete and be rebuilt on every load.
constexpr uint32_t MIN_MAX_SIZE = CACHEDIMAGE_MIN_SIZE + 1;

inline unsigned level_entry(unsigned level) { return 1 + level; }

// Keys come from other computers and API requests. The program's own keys are
// UUID texts, so only a single plain file-name component is accepted; anything
// else (separators, control bytes, "." or "..", over-long) names no file at all.
bool key_is_safe(const string_t& key) {
  const size_t n = string_length(key);
  if (n == 0 || n > 200) return false;
  const char* k = string_cstr(key);
  if (std::strcmp(k, ".") == 0 || std::strcmp(k, "..") == 0) return false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = uint8_t(k[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

void level_path(filename_t& fn, const cachedimage_t& pyramid, unsigned level) {
  cachedimage_level_path(fn, pyramid.cache_dir, pyramid.key, level);
}

bool refuse_key(const cachedimage_t& pyramid) {
  if (key_is_safe(pyramid.key)) return false;
  log_writef(LOGLEVEL_Error, LOGMODULE_Image, "thumbnail key refused (%llu bytes): not a plain file name",
             (unsigned long long)string_length(pyramid.key));
  return true;
}

bool holds_photo(const cachedimage_t& pyramid) {
  const imageresource_t& h = pyramid.images[PHOTO_ENTRY];
  return imageresource_is_valid(h) && filename_is_valid(pyramid.source) &&
         string_eq(imageresource_name(h), filename_str(pyramid.source));
}

void clear_levels(cachedimage_t& pyramid) {
  for (unsigned level = 0; level < CACHEDIMAGE_NUM_LEVELS; ++level)
    imageresource_clear(pyramid.images[level_entry(level)]);
}

void store_args(cachedimage_t& pyramid, const dirname_t& cache_dir, const string_t& key, uint32_t max_size) {
  dirname_set(pyramid.cache_dir, cache_dir);
  string_set(pyramid.key, key);
  pyramid.max_size = max_size;
  // Levels of an earlier use of the record belong to another photo or size.
  clear_levels(pyramid);
}

// One level: the pixels resized into a new buffer of their format and
// orientation, then written and published under the level's path. The handle
// keeps the image even when the write fails.
void resize_level(cachedimage_t& pyramid, const pixelbuffer_t& src, uint32_t width, uint32_t height,
                  filtermode_t filter, unsigned level) {
  const surface_t& s = pixelbuffer_surface(src);
  pixelbuffer_scope dst;
  if (!pixelbuffer_alloc(dst, width, height, s.format, s.orientation)) return;
  pixelengine_scope engine;
  if (!pixelengine_blit(engine, src, dst, filter)) return;
  filename_scope fn;
  level_path(fn, pyramid, level);
  imageresource_encode(pyramid.images[level_entry(level)], fn, FILEFLAG_CreateDir, IMAGEFORMAT_JPEG, dst);
}

void compute_levels(cachedimage_t& pyramid, const image_t& photo) {
  timer_t timer;
  timer_init(timer);
  timer_start(timer, 0, TIMEUNIT_Infinite);

  const surface_t& s = image_surface(photo);
  const uint32_t w = s.width, h = s.height;
  const uint32_t m = pyramid.max_size < MIN_MAX_SIZE ? MIN_MAX_SIZE : pyramid.max_size;
  uint32_t prev_w = w, prev_h = h;
  unsigned prev_entry = PHOTO_ENTRY;
  uint32_t w0 = w, h0 = h;
  cachedimage_level0_size(w, h, m, w0, h0);
  if (w0 != w || h0 != h) {
    resize_level(pyramid, image_buffer(photo), w0, h0, FILTERMODE_Lanczos, 0);
    prev_w = w0;
    prev_h = h0;
    prev_entry = level_entry(0);
  }

  for (unsigned level = 1; level < CACHEDIMAGE_NUM_LEVELS; ++level) {
    const imageresource_t& prev = pyramid.images[prev_entry];
    bool prev_held = imageresource_is_valid(prev);
    if (level >= 2 && !prev_held) break;  // the level before could not be made
    if (prev_w <= CACHEDIMAGE_MIN_SIZE && prev_h <= CACHEDIMAGE_MIN_SIZE) break;
    uint32_t next_w = prev_w >> 1, next_h = prev_h >> 1;
    // A very elongated photo reaches a side of one pixel before the other
    // side is small: a level without rows or columns cannot be made.
    if (next_w == 0 || next_h == 0) break;
    const pixelbuffer_t& src = prev_held ? image_buffer(imageresource_obj(prev)) : image_buffer(photo);
    resize_level(pyramid, src, next_w, next_h, FILTERMODE_Bilinear, level);
    prev_w = next_w;
    prev_h = next_h;
    prev_entry = level_entry(level);
  }

  log_writef(LOGLEVEL_Verbose, LOGMODULE_Image, "computed %ux%u image thumbnails in: %.2f ms", w, h,
             double(timer_elapsedf(timer, TIMEUNIT_Milliseconds)));
}

// Decodes the source photo into entry 0 unless it holds it already.
bool decode_photo(cachedimage_t& pyramid) {
  if (holds_photo(pyramid)) return true;
  return imageresource_decode(pyramid.images[PHOTO_ENTRY], pyramid.source);
}

}  // namespace

void cachedimage_level_path(filename_t& fn, const dirname_t& cache_dir, const string_t& key, unsigned level) {
  filename_clear(fn);
  if (!key_is_safe(key)) return;
  scratch_t rel, full;
  string_setf(rel.str, "%u/%s_%u.jpeg", level, string_cstr(key), level);
  if (pathsafe_join(full.str, dirname_str(cache_dir), rel.str)) filename_set(fn, full.str);
}

void cachedimage_level0_size(uint32_t w, uint32_t h, uint32_t m, uint32_t& w0, uint32_t& h0) {
  w0 = w;
  h0 = h;
  if (m > 0 && (w > m || h > m)) {
    if (w < h) {
      h0 = m;
      w0 = uint32_t(float(w) * (float(m) / float(h)));
    } else {
      w0 = m;
      h0 = uint32_t(float(h) * (float(m) / float(w)));
    }
  }
  const uint64_t pixels = uint64_t(w0) * uint64_t(h0);
  if (pixels > CACHEDIMAGE_MAX_PIXELS) {
    const double k = std::sqrt(double(CACHEDIMAGE_MAX_PIXELS) / double(pixels));
    w0 = uint32_t(double(w0) * k);
    h0 = uint32_t(double(h0) * k);
  }
  // A photo far narrower than the bound would fit into no whole pixel.
  if (w0 == 0) w0 = 1;
  if (h0 == 0) h0 = 1;
}

void cachedimage_init(cachedimage_t& pyramid) {
  dirname_init(pyramid.cache_dir);
  filename_init(pyramid.source);
  string_init(pyramid.key);
  pyramid.max_size = CACHEDIMAGE_DEFAULT_MAX_SIZE;
  for (imageresource_t& h : pyramid.images) imageresource_init(h);
}

void cachedimage_term(cachedimage_t& pyramid) {
  for (imageresource_t& h : pyramid.images) imageresource_term(h);
  string_term(pyramid.key);
  filename_term(pyramid.source);
  dirname_term(pyramid.cache_dir);
}

void cachedimage_save(cachedimage_t& pyramid, const dirname_t& cache_dir, const image_t& image, const string_t& key,
                      uint32_t max_size) {
  store_args(pyramid, cache_dir, key, max_size);
  filename_clear(pyramid.source);
  imageresource_clear(pyramid.images[PHOTO_ENTRY]);
  if (refuse_key(pyramid)) return;
  {
    filename_scope fn;
    level_path(fn, pyramid, 1);
    TL_ASSERT_MSG(filesys_exists(fn) == false, "filesys_exists(fn) == false");
  }
  compute_levels(pyramid, image);
}

bool cachedimage_load(cachedimage_t& pyramid, const dirname_t& cache_dir, const filename_t& source, const string_t& key,
                      uint32_t max_size) {
  store_args(pyramid, cache_dir, key, max_size);
  filename_set(pyramid.source, source);
  if (refuse_key(pyramid)) return false;
  filename_scope fn;
  level_path(fn, pyramid, 1);
  if (filesys_exists(fn)) return true;
  if (!decode_photo(pyramid)) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Image, "failed to decode image: %s", filename_cstr(pyramid.source));
    return false;
  }
  compute_levels(pyramid, imageresource_obj(pyramid.images[PHOTO_ENTRY]));
  return true;
}

uint64_t cachedimage_pin_texture(cachedimage_t& pyramid, int level) {
  if (!TL_ASSERT(level >= 0 && level < int(CACHEDIMAGE_NUM_LEVELS))) return 0;
  imageresource_t& h = pyramid.images[level_entry(unsigned(level))];
  if (!imageresource_is_valid(h)) {
    filename_scope fn;
    level_path(fn, pyramid, unsigned(level));
    imageresource_decode(h, fn);
  }
  if (imageresource_is_valid(h)) return imageresource_pin(h);
  if (level != 0) return 0;
  // Level 0 exists only for photos larger than the maximum: else the photo is it.
  if (!decode_photo(pyramid)) return 0;
  return imageresource_pin(pyramid.images[PHOTO_ENTRY]);
}

uint64_t cachedimage_pin_histogram(cachedimage_t& pyramid) {
  timer_t timer;
  timer_init(timer);
  timer_start(timer, 0, TIMEUNIT_Infinite);
  filename_scope fn;
  level_path(fn, pyramid, 1);
  // This thread's own read of level 1 would block the decode's lock when the
  // file must be read again; the handle takes the slot's image back after.
  imageresource_t& level1 = pyramid.images[level_entry(1)];
  bool held = imageresource_is_valid(level1);
  if (held) imageresource_release(level1);
  histogramresource_scope hist;
  bool ok = histogramresource_compute(hist, fn);
  if (held) imageresource_acquire(level1);
  uint64_t token = 0;
  if (!ok) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Image, "failed to compute image histogram: %s",
               filename_cstr(pyramid.source));
  } else {
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Image, "computed image histogram in: %.2f ms",
               double(timer_elapsedf(timer, TIMEUNIT_Milliseconds)));
    token = histogramresource_pin(hist);
  }
  return token;
}

}  // namespace tl
