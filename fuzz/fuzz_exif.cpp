// Any bytes as EXIF data (a bare "Exif" block or a JPEG carrying one): parse,
// then read every kept entry and text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support.h"
#include "tl/image/exif.h"

namespace {

void touch(const tl::string_t& s) {
  if (std::strlen(tl::string_cstr(s)) != tl::string_length(s)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tl;
  tlfuzz::input bytes(data, size);
  exif_t exif;
  exif_init(exif);
  const bool ok = exif_parse(exif, bytes);
  if (ok != exif_is_valid(exif) || (size == 0 && ok)) std::abort();
  const array_t<exifdata_t>& tags = exif_tags(exif);
  for (uint64_t i = 0; i < array_size(tags); ++i) {
    const exifdata_t& d = array_get(tags, i);
    if (!exiftag_is_valid(exifdata_tag(d))) std::abort();
    touch(exifdata_name(d));
    touch(exifdata_value(d));
  }
  if (int(exif_image_orientation(exif)) > int(ORIENTATION_Unknown)) std::abort();
  touch(exif_date_captured(exif));
  touch(exif_aperture(exif));
  touch(exif_shutter_speed(exif));
  touch(exif_iso(exif));
  touch(exif_focal_length(exif));
  exif_term(exif);
  return 0;
}
