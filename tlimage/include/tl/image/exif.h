// A photo's shooting summary: size, orientation, capture date and the four
// exposure texts shown with it and stored in its photo record.
//
// Filled either by parsing an EXIF block (exif_parse, through libexif) or, for
// RAW files, from the numbers the RAW reader reports (exif_set), which writes
// them as the same short texts. Parsed texts keep the library's digits
// ("f/11.0" becomes "11.0"); exif_set drops a zero fraction ("8").
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/buffer.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/image/enums.h"

namespace tl {

// One kept EXIF entry.
struct exifdata_t {
  exiftag_t tag;
  string_t name;   // the EXIF library's name of the tag in its IFD
  string_t value;  // the display text after the clean-up of its tag
};

void exifdata_init(exifdata_t& d);
void exifdata_term(exifdata_t& d);
inline exiftag_t exifdata_tag(const exifdata_t& d) { return d.tag; }
inline const string_t& exifdata_name(const exifdata_t& d) { return d.name; }
inline const string_t& exifdata_value(const exifdata_t& d) { return d.value; }

struct exif_t {
  bool valid;
  array_t<exifdata_t> tags;  // in the order met
  uint32_t width;
  uint32_t height;
  orientation_t orientation;
  string_t date_captured;
  string_t aperture;
  string_t shutter_speed;
  string_t iso;
  string_t focal_length;
};

void exif_init(exif_t& exif);
void exif_term(exif_t& exif);
using exif_scope = scoped<exif_t, exif_init, exif_term>;
void exif_clear(exif_t& exif);
inline bool exif_is_valid(const exif_t& exif) { return exif.valid; }

// Clears the record, then parses; false for an empty buffer or when the
// library cannot build its data. Bytes without an EXIF block parse as valid
// and empty.
bool exif_parse(exif_t& exif, const buffer_t& bytes);
// Adds to the record without clearing it.
bool exif_parse_internal(exif_t& exif, const buffer_t& bytes);
// From RAW metadata: capture time in seconds since the epoch, f-number,
// shutter time in seconds, ISO speed, focal length in millimetres.
void exif_set(exif_t& exif, uint32_t width, uint32_t height, orientation_t orientation, int64_t capture_time,
              float aperture, float shutter_time, float iso, float focal_length);

inline const array_t<exifdata_t>& exif_tags(const exif_t& exif) { return exif.tags; }
inline uint32_t exif_image_width(const exif_t& exif) { return exif.width; }
inline uint32_t exif_image_height(const exif_t& exif) { return exif.height; }
inline orientation_t exif_image_orientation(const exif_t& exif) { return exif.orientation; }
inline const string_t& exif_date_captured(const exif_t& exif) { return exif.date_captured; }
inline const string_t& exif_aperture(const exif_t& exif) { return exif.aperture; }
inline const string_t& exif_shutter_speed(const exif_t& exif) { return exif.shutter_speed; }
inline const string_t& exif_iso(const exif_t& exif) { return exif.iso; }
inline const string_t& exif_focal_length(const exif_t& exif) { return exif.focal_length; }

// The EXIF Orientation number (1-8) as an orientation; anything else Unknown.
orientation_t orientation_from_exif(uint32_t value);

}  // namespace tl
