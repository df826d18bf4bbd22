// A scanned barcode as the grid knows it.
//
// Keys are random UUID texts; the display text is set whenever the barcode
// is published. Records live until the grid ends.
#pragma once

#include <cstdint>

#include "tl/core/string.h"

namespace tl {

struct gridcamera_t;
struct gridphoto_t;

struct gridbarcode_t {
  string_t key;
  uint64_t index;  // position in the grid's barcode list
  bool is_hidden;
  string_t text;  // as decoded
  string_t display_text;
  string_t created;      // local date-time text of the record's creation
  gridphoto_t* photo;    // it was read from, or null
  gridcamera_t* camera;  // it came from, or null
};

inline const string_t& key_of(const gridbarcode_t& b) { return b.key; }

void gridbarcode_init(gridbarcode_t& barcode);
void gridbarcode_term(gridbarcode_t& barcode);

}  // namespace tl
