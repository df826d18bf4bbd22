// The capture context: what every camera of this computer shares when photos
// are numbered and named.
//
// One process-wide record (context slot CaptureContext) holds the capture
// options last received, the next sequence and batch numbers (both from 1)
// and the compiled barcode camera filter. It is reached from the camera
// thread and every download worker; one mutex is held for the whole of each
// operation, except that the filter is compiled (when the options change its
// text) and matched outside it. The filter goes through the checked compile
// (tl/core/regexp.h): a text it refuses matches no camera name, a text that
// does not compile lets no camera through. cameracontext_t is a handle on it.
//
// compute_photo_filename turns a photo's data into its computed name, a
// relative path. The substituted values come from cameras, barcodes and
// peers, so each is made safe before it is placed: path separators, NUL and
// control bytes become '_', and only the expression's own text can make
// folders; a "." or ".." component becomes "_" or "__", and the last
// component always has a stem.
#pragma once

#include <cstdint>

#include "tl/camera/camera.h"
#include "tl/camera/cameraoptions.h"
#include "tl/camera/photo.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/core/vcard.h"

namespace tl {

constexpr uint32_t CAPTURECONTEXT_TAG = make_tag("cam");
// Widths in a filename expression are clamped to +-32.
constexpr int FILENAME_MAX_WIDTH = 32;

struct capturecontext_t;

struct cameracontext_t {
  capturecontext_t* impl;
};

void cameracontext_init(cameracontext_t& ctx);
void cameracontext_term(cameracontext_t& ctx);

void cameracontext_set_sequence_num(cameracontext_t& ctx, uint32_t n);
void cameracontext_set_batch_num(cameracontext_t& ctx, uint32_t n);
uint32_t cameracontext_batch_num(cameracontext_t& ctx);
bool cameracontext_scan_options(cameracontext_t& ctx, const msgdata_t* node);
bool cameracontext_auto_connect(cameracontext_t& ctx);
bool cameracontext_auto_synchronise_time(cameracontext_t& ctx);
bool cameracontext_add_barcode_to_metadata(cameracontext_t& ctx);
void cameracontext_barcode(cameracontext_t& ctx, string_t& out);
void cameracontext_download_path(cameracontext_t& ctx, string_t& out);
void cameracontext_fallback_path(cameracontext_t& ctx, string_t& out);
// FocusMode: DefaultFocusMode; Storage: DefaultStorage; other types: empty.
void cameracontext_default_property(cameracontext_t& ctx, camerapropertytype_t type, string_t& out);
uint32_t cameracontext_default_liveview_fps(cameracontext_t& ctx);
uint32_t cameracontext_default_video_fps(cameracontext_t& ctx);
// Numbers and names a new photo; first_photo is the earlier photo of the same
// capture when the camera delivers several files for one shot, else null.
void cameracontext_compute_filename(cameracontext_t& ctx, camera_t& camera, const photo_t* first_photo,
                                    photo_t& photo);
// Records a barcode found in the photo and names the photo again.
void cameracontext_set_scanned(cameracontext_t& ctx, camera_t& camera, photo_t& photo);
bool cameracontext_should_scan_barcode(cameracontext_t& ctx, camera_t& camera);
// Unique photo names: the suffix to try first for a key (folder, stem and
// extension of a name that is taken), 1 when none is remembered, and the one
// to remember. Only a hint, so that the n-th photo under one name does not
// try n names: the exclusive create still decides, and a name taken
// elsewhere moves the photo on.
uint32_t cameracontext_next_suffix(cameracontext_t& ctx, const string_t& key);
void cameracontext_set_next_suffix(cameracontext_t& ctx, const string_t& key, uint32_t n);

// The filename expression at the local time now.
void compute_photo_filename(string_t& out, const string_t& expression, const string_t& application_name,
                            const string_t& session_name, const string_t& unique_tag, const string_t& barcode,
                            const string_t& camera_name, const string_t& serial_number, const string_t& group,
                            const string_t& original_name, const string_t& extension, uint32_t session_num,
                            uint32_t sequence_num, uint32_t batch_num, const vcard_t& vcard);
// The same at a given local date and time.
void compute_photo_filename(string_t& out, const datetime_t& when, const string_t& expression,
                            const string_t& application_name, const string_t& session_name,
                            const string_t& unique_tag, const string_t& barcode, const string_t& camera_name,
                            const string_t& serial_number, const string_t& group, const string_t& original_name,
                            const string_t& extension, uint32_t session_num, uint32_t sequence_num,
                            uint32_t batch_num, const vcard_t& vcard);

}  // namespace tl
