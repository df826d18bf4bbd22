// The C locale, made once for the whole process: numbers are read and written
// in it whatever locale the process runs with (the GUI sets the user's, whose
// decimal separator may be a comma).
#pragma once

#include <locale.h>

#include <clocale>

namespace tl {

inline locale_t c_locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return loc;
}

}  // namespace tl
