// Name tables of the imaging enumerations.
//
// Pixel formats, source image formats, orientations, resize filters, the kept
// EXIF tags and the rectangle alignment flags. Their names are what messages,
// files and the log show, so they are generated from one list each (enum.h).
#pragma once

#include "tl/core/enum.h"

namespace tl {

#define TL_PIXELFORMAT_LIST(X, P) X(P, RGB_888, 0) X(P, RGBA_8888, 1) X(P, ABGR_8888, 2) X(P, L_8, 3) X(P, Unknown, 4)
TL_ENUM_DECLARE(pixelformat, PIXELFORMAT, TL_PIXELFORMAT_LIST)

#define TL_IMAGEFORMAT_LIST(X, P) X(P, JPEG, 0) X(P, PNG, 1) X(P, Raw, 2) X(P, TGA, 3) X(P, TIFF, 4) X(P, Unknown, 5)
TL_ENUM_DECLARE(imageformat, IMAGEFORMAT, TL_IMAGEFORMAT_LIST)

// Bits 0-1 count quarter turns, bit 2 marks a mirror (orientation.h).
// clang-format off
#define TL_ORIENTATION_LIST(X, P)                                                                              \
  X(P, None, 0) X(P, Rotate270, 1) X(P, Rotate180, 2) X(P, Rotate90, 3) X(P, FlipY, 4) X(P, InverseTranspose, 5) \
  X(P, FlipX, 6) X(P, Transpose, 7) X(P, Unknown, 8)
// clang-format on
TL_ENUM_DECLARE(orientation, ORIENTATION, TL_ORIENTATION_LIST)

#define TL_FILTERMODE_LIST(X, P) X(P, Nearest, 0) X(P, Bilinear, 1) X(P, Lanczos, 2) X(P, Adaptive, 3) X(P, Unknown, 4)
TL_ENUM_DECLARE(filtermode, FILTERMODE, TL_FILTERMODE_LIST)

// clang-format off
#define TL_EXIFTAG_LIST(X, P)                                                                                    \
  X(P, Width, 0) X(P, Height, 1) X(P, Orientation, 2) X(P, DateCaptured, 3) X(P, Aperture, 4) X(P, ShutterSpeed, 5) \
  X(P, ISO, 6) X(P, FocalLength, 7) X(P, Unknown, 8)
// clang-format on
TL_ENUM_DECLARE(exiftag, EXIFTAG, TL_EXIFTAG_LIST)

// A flag set: only the single flags have names; Left/Right place x, Top/Bottom place y.
#define TL_RECTALIGN_LIST(X, P) X(P, None, 0) X(P, Center, 1) X(P, Top, 2) X(P, Left, 4) X(P, Bottom, 8) X(P, Right, 16)
TL_ENUM_DECLARE(rectalign, RECTALIGN, TL_RECTALIGN_LIST)

// Bytes per pixel; 0 for any value that is not a real format.
uint32_t pixelformat_bpp(pixelformat_t format);

}  // namespace tl
