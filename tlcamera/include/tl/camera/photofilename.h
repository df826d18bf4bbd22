// The filename expression: a photo's data turned into its computed name, a
// relative path.
//
// The camera context names every new photo with it; the grid and the options
// dialog show what an expression gives. The substituted values come from
// cameras, barcodes and peers, so each is made safe before it is placed: path
// separators, NUL and control bytes become '_', and only the expression's own
// text can make folders; a "." or ".." component becomes "_" or "__", and the
// last component always has a stem.
#pragma once

#include <cstdint>

#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/core/vcard.h"

namespace tl {

// Widths in a filename expression are clamped to +-32.
constexpr int FILENAME_MAX_WIDTH = 32;

// The filename expression at the local time now.
void compute_photo_filename(string_t& out, const string_t& expression, const string_t& application_name,
                            const string_t& session_name, const string_t& unique_tag, const string_t& barcode,
                            const string_t& camera_name, const string_t& serial_number, const string_t& group,
                            const string_t& original_name, const string_t& extension, uint32_t session_num,
                            uint32_t sequence_num, uint32_t batch_num, const vcard_t& vcard);
// The same at a given local date and time.
void compute_photo_filename(string_t& out, const datetime_t& when, const string_t& expression,
                            const string_t& application_name, const string_t& session_name, const string_t& unique_tag,
                            const string_t& barcode, const string_t& camera_name, const string_t& serial_number,
                            const string_t& group, const string_t& original_name, const string_t& extension,
                            uint32_t session_num, uint32_t sequence_num, uint32_t batch_num, const vcard_t& vcard);

// A name or path without the numbering suffix a unique save adds to its last
// component ("dir/VLP_7_2.jpg" gives "dir/VLP_7.jpg"); false when it has none.
bool photo_filename_unnumbered(const string_t& path, string_t& out);

}  // namespace tl
