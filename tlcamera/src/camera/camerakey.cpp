// Camera identity texts.
#include "tl/camera/camerakey.h"

namespace tl {

namespace {

// Normalises serial numbers and joins make, model and serial into the one text that keys a camera.
bool is_zero(uint32_t code) { return code == '0'; }

}  // namespace

void trim_serial_number(string_t& s) {
  string_trim(s, is_whitespace);
  string_trimleft(s, is_zero);
  // A serial of 0000 trims to nothing and ends as 0, as does a blank one.
  if (string_is_empty(s)) string_set(s, "0");
}

bool compute_camera_key(string_t& out, const string_t& serial, const string_t& make, const string_t& model) {
  if (string_is_empty(serial) || string_is_empty(make) || string_is_empty(model)) return false;
  string_setf(out, "%s|%s|%s", string_cstr(make), string_cstr(model), string_cstr(serial));
  return true;
}

}  // namespace tl
