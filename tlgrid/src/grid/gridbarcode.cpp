// Grid barcode records.
#include "tl/grid/gridbarcode.h"

#include "tl/core/time.h"

namespace tl {

// Sets up and tears down a barcode record. Init stamps the current time into it as text, and term
// releases its four strings but leaves the photo and camera pointers untouched.
void gridbarcode_init(gridbarcode_t& b) {
  string_init(b.key);
  b.index = 0;
  b.is_hidden = false;
  string_init(b.text);
  string_init(b.display_text);
  string_init(b.created);
  datetime_t now;
  datetime_init(now);
  datetime_set_now(now);
  datetime_to_str(now, b.created);
  datetime_term(now);
  b.photo = nullptr;
  b.camera = nullptr;
}

void gridbarcode_term(gridbarcode_t& b) {
  string_term(b.key);
  string_term(b.text);
  string_term(b.display_text);
  string_term(b.created);
}

}  // namespace tl
