// Name tables of the imaging enumerations.
#include "tl/image/enums.h"

#include "tl/core/string.h"

namespace tl {

// Defines the enumerations' tables from their list macros, with rectalign as the one Flag kind,
// and maps each pixel format to its bytes per pixel.
TL_ENUM_DEFINE(pixelformat, PIXELFORMAT, TL_PIXELFORMAT_LIST, Plain)
TL_ENUM_DEFINE(imageformat, IMAGEFORMAT, TL_IMAGEFORMAT_LIST, Plain)
TL_ENUM_DEFINE(orientation, ORIENTATION, TL_ORIENTATION_LIST, Plain)
TL_ENUM_DEFINE(filtermode, FILTERMODE, TL_FILTERMODE_LIST, Plain)
TL_ENUM_DEFINE(exiftag, EXIFTAG, TL_EXIFTAG_LIST, Plain)
TL_ENUM_DEFINE(rectalign, RECTALIGN, TL_RECTALIGN_LIST, Flag)

uint32_t pixelformat_bpp(pixelformat_t format) {
  switch (format) {
    case PIXELFORMAT_RGB_888: return 3;
    case PIXELFORMAT_RGBA_8888: return 4;
    case PIXELFORMAT_ABGR_8888: return 4;
    case PIXELFORMAT_L_8: return 1;
    // Any other value gives 0, so check the result before dividing by it.
    default: return 0;
  }
}

}  // namespace tl
