// One photo's thumbnail pyramid: JPEG files on disk, one folder per level.
//
// Level L lives in "<cache folder>/L/<key>_L.jpeg". Level 0 is the photo
// fitted into the maximum size and the pixel bound and is written only for a
// photo larger than either; every further level halves the one before (bilinear), down to a level
// whose sides are both 65 pixels or less. Files are JPEG of quality 92 without
// EXIF data, written directly, and cached under their paths in the Image slot,
// so the images of the levels just made stay in memory. An existing level-1
// file marks a complete pyramid.
//
// A record belongs to one operation of one thread; what it pins outlives it in
// the resource cache until the token is taken over with unpin. The key comes
// from photo records and names files: its separators become '_' and the path
// goes through the path-safety join, so no key leaves the cache folder.
#pragma once

#include <cstdint>

#include "tl/core/file.h"
#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/image/image.h"
#include "tl/image/imageresource.h"

namespace tl {

constexpr unsigned CACHEDIMAGE_NUM_LEVELS = 9;
constexpr uint32_t CACHEDIMAGE_DEFAULT_MAX_SIZE = 4096;
// A level whose sides are both at most this is the last one.
constexpr uint32_t CACHEDIMAGE_MIN_SIZE = 65;
// The most pixels level 0 holds: every camera's photo keeps its own size, while
// a stitched panorama or a huge scan is not one texture of a gigabyte.
constexpr uint64_t CACHEDIMAGE_MAX_PIXELS = uint64_t(64) << 20;

struct cachedimage_t {
  dirname_t cache_dir;
  filename_t source;  // empty when built from an image in memory
  string_t key;
  uint32_t max_size;  // largest side of level 0
  // Entry 0 the decoded photo, entry 1 + L level L.
  imageresource_t images[1 + CACHEDIMAGE_NUM_LEVELS];
};

// The size of level 0 for a photo of width x height: the photo's own when it
// fits both the largest side (0: no bound) and the pixel bound, else fitted
// into them keeping its aspect; never below one pixel a side.
void cachedimage_level0_size(uint32_t width, uint32_t height, uint32_t max_size, uint32_t& width0, uint32_t& height0);

// The file of one level of the key's pyramid, "<cache folder>/L/<key>_L.jpeg";
// empty when the key names no plain file.
void cachedimage_level_path(filename_t& fn, const dirname_t& cache_dir, const string_t& key, unsigned level);

void cachedimage_init(cachedimage_t& pyramid);
void cachedimage_term(cachedimage_t& pyramid);
// Builds the pyramid from an image in memory, rewriting existing files.
void cachedimage_save(cachedimage_t& pyramid, const dirname_t& cache_dir, const image_t& image, const string_t& key,
                      uint32_t max_size);
// Opens the pyramid of a photo file, building it when the level-1 file is
// missing; false (with a Warning line) when the photo does not decode.
bool cachedimage_load(cachedimage_t& pyramid, const dirname_t& cache_dir, const filename_t& source, const string_t& key,
                      uint32_t max_size);
// The pin token of one level's image (0 to 8), decoding its file when needed;
// level 0 falls back to the photo. 0 when there is none.
uint64_t cachedimage_pin_texture(cachedimage_t& pyramid, int level);
// The pin token of level 1's histogram; 0 when it cannot be computed.
uint64_t cachedimage_pin_histogram(cachedimage_t& pyramid);

}  // namespace tl
