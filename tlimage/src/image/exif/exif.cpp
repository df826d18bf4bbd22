// EXIF reading (libexif) and the formatting of RAW shooting data.
#include "tl/image/exif.h"

#include <libexif/exif-data.h>
#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <numeric>

#include "tl/core/debug.h"
#include "tl/core/time.h"

namespace tl {

namespace {

// libexif's display texts and our "%.1f" texts must not follow the user's
// locale: a decimal comma would turn "5,6" into "56" in the clean-up below.
// The C locale is set for the calling thread only, for the length of a call.
struct clocale_scope {
  locale_t c;
  locale_t previous;
  clocale_scope() : c(newlocale(LC_ALL_MASK, "C", locale_t(0))), previous(locale_t(0)) {
    if (c != locale_t(0)) previous = uselocale(c);
  }
  ~clocale_scope() {
    if (c == locale_t(0)) return;
    uselocale(previous);
    freelocale(c);
  }
  clocale_scope(const clocale_scope&) = delete;
  clocale_scope& operator=(const clocale_scope&) = delete;
};

// The clean-up works on bytes: the kept characters are all ASCII, and every
// byte of a multi-byte character is a non-digit, which is what the rules ask
// of characters beyond 255. Malformed text is cleaned the same way.
bool byte_is_digit(char c) { return c >= '0' && c <= '9'; }

size_t trim_to_digits(char* text, size_t n) {
  size_t first = 0;
  while (first < n && !byte_is_digit(text[first])) ++first;
  size_t last = n;
  while (last > first && !byte_is_digit(text[last - 1])) --last;
  std::memmove(text, text + first, last - first);
  return last - first;
}

template <typename Keep>
size_t keep_only(char* text, size_t n, Keep keep) {
  size_t w = 0;
  for (size_t i = 0; i < n; ++i) {
    if (keep(text[i])) text[w++] = text[i];
  }
  return w;
}

bool tag_from_number(unsigned number, exiftag_t& tag) {
  switch (number) {
    case EXIF_TAG_IMAGE_WIDTH: tag = EXIFTAG_Width; return true;
    case EXIF_TAG_IMAGE_LENGTH: tag = EXIFTAG_Height; return true;
    case EXIF_TAG_ORIENTATION: tag = EXIFTAG_Orientation; return true;
    case EXIF_TAG_DATE_TIME: tag = EXIFTAG_DateCaptured; return true;
    case EXIF_TAG_EXPOSURE_TIME: tag = EXIFTAG_ShutterSpeed; return true;
    case EXIF_TAG_FNUMBER: tag = EXIFTAG_Aperture; return true;
    case EXIF_TAG_ISO_SPEED_RATINGS: tag = EXIFTAG_ISO; return true;
    case EXIF_TAG_FOCAL_LENGTH: tag = EXIFTAG_FocalLength; return true;
    default: return false;
  }
}

// The first value of an integer entry, in the data's byte order. The bytes
// come from outside and may give a tag any type: false for an entry that is
// not an integer, or that holds no whole value.
bool entry_integer(const ExifEntry* e, ExifByteOrder order, uint32_t& value) {
  value = 0;
  switch (e->format) {
    case EXIF_FORMAT_BYTE:
    case EXIF_FORMAT_SBYTE:
    case EXIF_FORMAT_SHORT:
    case EXIF_FORMAT_SSHORT:
    case EXIF_FORMAT_LONG:
    case EXIF_FORMAT_SLONG: break;
    default: return false;
  }
  // The library drops entries whose data it cannot hold, but an entry is read
  // only as far as it reaches.
  if (e->data == nullptr || e->size < exif_format_get_size(e->format)) return false;
  switch (e->format) {
    case EXIF_FORMAT_BYTE: value = e->data[0]; break;
    case EXIF_FORMAT_SBYTE: value = uint32_t(int32_t(int8_t(e->data[0]))); break;
    case EXIF_FORMAT_SHORT: value = exif_get_short(e->data, order); break;
    case EXIF_FORMAT_SSHORT: value = uint32_t(int32_t(exif_get_sshort(e->data, order))); break;
    case EXIF_FORMAT_LONG: value = exif_get_long(e->data, order); break;
    case EXIF_FORMAT_SLONG: value = uint32_t(exif_get_slong(e->data, order)); break;
    default: return false;
  }
  return true;
}

struct walk_t {
  exif_t* exif;
  ExifByteOrder order;
};

void visit_entry(ExifEntry* e, void* context) {
  walk_t& walk = *static_cast<walk_t*>(context);
  exif_t& exif = *walk.exif;
  exiftag_t tag = EXIFTAG_Unknown;
  if (e == nullptr || !tag_from_number(e->tag, tag)) return;
  // A size or orientation that is no integer counts as absent.
  uint32_t number = 0;
  const bool integral = tag == EXIFTAG_Width || tag == EXIFTAG_Height || tag == EXIFTAG_Orientation;
  if (integral && !entry_integer(e, walk.order, number)) return;

  char text[1024];
  text[0] = 0;
  const char* shown = exif_entry_get_value(e, text, sizeof(text));
  size_t n = shown == text ? strnlen(text, sizeof(text) - 1) : 0;
  text[n] = 0;

  string_t* field = nullptr;
  switch (tag) {
    case EXIFTAG_Width: exif.width = number; break;
    case EXIFTAG_Height: exif.height = number; break;
    case EXIFTAG_Orientation: exif.orientation = orientation_from_exif(number); break;
    case EXIFTAG_DateCaptured: field = &exif.date_captured; break;
    case EXIFTAG_Aperture:
    case EXIFTAG_FocalLength:
      n = trim_to_digits(text, n);
      n = keep_only(text, n, [](char c) { return byte_is_digit(c) || c == '.'; });
      field = tag == EXIFTAG_Aperture ? &exif.aperture : &exif.focal_length;
      break;
    case EXIFTAG_ShutterSpeed:
      n = trim_to_digits(text, n);
      n = keep_only(text, n, [](char c) { return byte_is_digit(c) || c == '.' || c == '/' || c == ' '; });
      field = &exif.shutter_speed;
      break;
    case EXIFTAG_ISO:
      n = keep_only(text, n, byte_is_digit);
      field = &exif.iso;
      break;
    default: return;
  }
  text[n] = 0;

  exifdata_t entry;
  exifdata_init(entry);
  entry.tag = tag;
  const char* name = exif_tag_get_name_in_ifd(e->tag, exif_content_get_ifd(e->parent));
  string_set(entry.name, name != nullptr ? name : "");
  string_set(entry.value, text, n);
  if (field != nullptr) string_set(*field, entry.value);
  if (!array_append(exif.tags, entry)) exifdata_term(entry);
}

void visit_content(ExifContent* content, void* context) { exif_content_foreach_entry(content, visit_entry, context); }

void exifdata_release_all(array_t<exifdata_t>& tags) {
  for (uint64_t i = 0; i < array_size(tags); ++i) exifdata_term(array_get(tags, i));
}

// "%.1f" of the value, or "%u" of its nearest integer when it is within 0.09 of it.
void set_short_number(string_t& out, float value) {
  const float nearest = std::round(value);
  if (std::fabs(value - nearest) > 0.09f) {
    string_setf(out, "%.1f", double(value));
  } else {
    string_setf(out, "%u", unsigned(nearest));
  }
}

// Shooting numbers from RAW metadata may be anything: keep them where the
// integer conversions are defined.
float clamp_unsigned(float value) {
  if (!std::isfinite(value) || value < 0.0f) return 0.0f;
  if (value >= 4294967040.0f) return 4294967040.0f;  // the largest float below 2^32
  return value;
}

void set_shutter_speed(string_t& out, float seconds) {
  if (seconds >= 1.0f) {
    set_short_number(out, seconds);
    return;
  }
  const uint32_t d0 = 100000000u;
  const uint32_t n0 = uint32_t(seconds * float(d0));
  // No shutter time (or one too short to count) shows as no text.
  if (n0 == 0) {
    string_clear(out);
    return;
  }
  const uint32_t g = std::gcd(n0, d0);
  const uint32_t n = n0 / g;
  const uint32_t d = d0 / g;
  if (n == 1) {
    string_setf(out, "%u/%u", 1u, d);
    return;
  }
  const double q = double(d) / double(n);
  const double r = std::round(q);
  if (std::fabs(q - r) < 0.01) {
    string_setf(out, "%u/%u", 1u, unsigned(r));
  } else {
    string_setf(out, "1/%.1f", double(float(d) / float(n)));
  }
}

}  // namespace

void exifdata_init(exifdata_t& d) {
  d.tag = EXIFTAG_Unknown;
  string_init(d.name);
  string_init(d.value);
}

void exifdata_term(exifdata_t& d) {
  string_term(d.name);
  string_term(d.value);
  d.tag = EXIFTAG_Unknown;
}

void exif_init(exif_t& exif) {
  exif.valid = false;
  array_init(exif.tags);
  exif.width = 0;
  exif.height = 0;
  exif.orientation = ORIENTATION_Unknown;
  string_init(exif.date_captured);
  string_init(exif.aperture);
  string_init(exif.shutter_speed);
  string_init(exif.iso);
  string_init(exif.focal_length);
}

void exif_term(exif_t& exif) {
  exifdata_release_all(exif.tags);
  array_term(exif.tags);
  string_term(exif.date_captured);
  string_term(exif.aperture);
  string_term(exif.shutter_speed);
  string_term(exif.iso);
  string_term(exif.focal_length);
  exif.valid = false;
  exif.width = 0;
  exif.height = 0;
  exif.orientation = ORIENTATION_Unknown;
}

void exif_clear(exif_t& exif) {
  exifdata_release_all(exif.tags);
  array_clear(exif.tags);
  exif.valid = false;
  exif.width = 0;
  exif.height = 0;
  exif.orientation = ORIENTATION_Unknown;
  string_clear(exif.date_captured);
  string_clear(exif.aperture);
  string_clear(exif.shutter_speed);
  string_clear(exif.iso);
  string_clear(exif.focal_length);
}

bool exif_parse(exif_t& exif, const buffer_t& bytes) {
  exif_clear(exif);
  if (buffer_is_empty(bytes)) return false;
  exif.valid = exif_parse_internal(exif, bytes);
  return exif.valid;
}

bool exif_parse_internal(exif_t& exif, const buffer_t& bytes) {
  clocale_scope locale;
  ExifData* data = exif_data_new();
  if (data == nullptr) return false;
  // Load the file's own entries: with FOLLOW_SPECIFICATION on, loading
  // adds default entries and drops some of IFD 1. Tags the library does not
  // know in their IFD are still skipped.
  exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_set_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
  const uint64_t n = buffer_num_bytes(bytes);
  const unsigned int length = n > UINT32_MAX ? UINT32_MAX : unsigned(n);
  if (length != 0) exif_data_load_data(data, buffer_ptr(bytes), length);

  walk_t walk{&exif, exif_data_get_byte_order(data)};
  exif_data_foreach_content(data, visit_content, &walk);
  exif_data_unref(data);
  return true;
}

void exif_set(exif_t& exif, uint32_t width, uint32_t height, orientation_t orientation, int64_t capture_time,
              float aperture, float shutter_time, float iso, float focal_length) {
  clocale_scope locale;
  exif_clear(exif);
  exif.valid = true;
  exif.width = width;
  exif.height = height;
  exif.orientation = orientation;

  datetime_t dt;
  datetime_init(dt);
  datetime_set(dt, capture_time, TIMEUNIT_Seconds);
  datetime_to_str(dt, exif.date_captured);
  datetime_term(dt);

  TL_ASSERT(!(aperture < 0.0f));
  set_short_number(exif.aperture, clamp_unsigned(aperture));
  TL_ASSERT(!(shutter_time < 0.0f));
  set_shutter_speed(exif.shutter_speed, clamp_unsigned(shutter_time));
  string_setf(exif.iso, "%u", unsigned(clamp_unsigned(iso)));
  string_setf(exif.focal_length, "%.1f", double(focal_length));
}

orientation_t orientation_from_exif(uint32_t value) {
  switch (value) {
    case 1: return ORIENTATION_None;
    case 2: return ORIENTATION_FlipX;
    case 3: return ORIENTATION_Rotate180;
    case 4: return ORIENTATION_FlipY;
    case 5: return ORIENTATION_Transpose;
    case 6: return ORIENTATION_Rotate90;
    case 7: return ORIENTATION_InverseTranspose;
    case 8: return ORIENTATION_Rotate270;
    default: return ORIENTATION_Unknown;
  }
}

}  // namespace tl
