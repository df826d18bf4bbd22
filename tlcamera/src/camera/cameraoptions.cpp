// The capture options and their message form.
#include "tl/camera/cameraoptions.h"

#include "fieldread.h"
#include "tl/camera/camerafield.h"

namespace tl {

// Gives the capture options their defaults, copies and releases them, and carries them in and out
// of messages. cameraoptions_init has to run before the other calls, and cameraoptions_term ends
// the record's use. cameraoptions_add and cameraoptions_scan work on the same field ids, so what
// one writes the other can read. The vcard is not sent: cameraoptions_scan loads it from the
// barcode once the fields are in.
void cameraoptions_init(cameraoptions_t& o) {
  o.auto_connect = false;
  o.auto_synchronise_time = false;
  o.auto_scan_barcode = false;
  o.add_barcode_to_metadata = false;
  o.filter_barcode_scanning = false;
  o.reset_sequence_num_on_edit = false;
  o.reset_batch_num_on_edit = false;
  o.session_num = 1;
  o.node_timeout = 20;
  o.default_liveview_fps = 20;
  o.default_video_fps = 20;
  string_init(o.filename_expression);
  string_init(o.session_name);
  string_init(o.unique_tag);
  string_init(o.barcode);
  string_init(o.default_storage);
  string_init(o.default_focus_mode);
  string_init(o.download_path);
  string_init(o.fallback_path);
  string_init(o.application_name);
  string_init(o.barcode_camera_filter);
  vcard_init(o.vcard);
}

// Flags and numbers need no release. A new string member needs a line here as well as in
// cameraoptions_init and cameraoptions_set.
void cameraoptions_term(cameraoptions_t& o) {
  string_term(o.filename_expression);
  string_term(o.session_name);
  string_term(o.unique_tag);
  string_term(o.barcode);
  string_term(o.default_storage);
  string_term(o.default_focus_mode);
  string_term(o.download_path);
  string_term(o.fallback_path);
  string_term(o.application_name);
  string_term(o.barcode_camera_filter);
  vcard_term(o.vcard);
}

// Copies member by member, so a member missing from this list would silently keep its old value in
// the target.
void cameraoptions_set(cameraoptions_t& o, const cameraoptions_t& other) {
  if (&o == &other) return;
  o.auto_connect = other.auto_connect;
  o.auto_synchronise_time = other.auto_synchronise_time;
  o.auto_scan_barcode = other.auto_scan_barcode;
  o.add_barcode_to_metadata = other.add_barcode_to_metadata;
  o.filter_barcode_scanning = other.filter_barcode_scanning;
  o.reset_sequence_num_on_edit = other.reset_sequence_num_on_edit;
  o.reset_batch_num_on_edit = other.reset_batch_num_on_edit;
  o.session_num = other.session_num;
  o.node_timeout = other.node_timeout;
  o.default_liveview_fps = other.default_liveview_fps;
  o.default_video_fps = other.default_video_fps;
  string_set(o.filename_expression, other.filename_expression);
  string_set(o.session_name, other.session_name);
  string_set(o.unique_tag, other.unique_tag);
  string_set(o.barcode, other.barcode);
  string_set(o.default_storage, other.default_storage);
  string_set(o.default_focus_mode, other.default_focus_mode);
  string_set(o.download_path, other.download_path);
  string_set(o.fallback_path, other.fallback_path);
  string_set(o.application_name, other.application_name);
  string_set(o.barcode_camera_filter, other.barcode_camera_filter);
  // Copied as it stands rather than loaded again from the barcode.
  vcard_set(o.vcard, other.vcard);
}

// Stops at the first field that cannot be added. The fields before it are not withdrawn here, so
// after false the builder may hold part of the options.
bool cameraoptions_add(const cameraoptions_t& o, msgbuilder_t& b, bool with_paths) {
// Pastes the name onto the id prefix and returns from the whole function on failure:
// TL_ADD_(Barcode, o.barcode) adds CAMERAFIELD_Barcode or ends with false.
#define TL_ADD_(field, value) \
  if (!msgbuilder_add(b, CAMERAFIELD_##field, value)) return false
  TL_ADD_(AutoConnect, o.auto_connect);
  TL_ADD_(AutoSynchroniseTime, o.auto_synchronise_time);
  TL_ADD_(AutoScanBarcode, o.auto_scan_barcode);
  TL_ADD_(AddBarcodeToMetadata, o.add_barcode_to_metadata);
  TL_ADD_(FilterBarcodeScanning, o.filter_barcode_scanning);
  TL_ADD_(ResetSequenceNumOnEdit, o.reset_sequence_num_on_edit);
  TL_ADD_(ResetBatchNumOnEdit, o.reset_batch_num_on_edit);
  TL_ADD_(NodeTimeout, o.node_timeout);
  TL_ADD_(FilenameExpression, o.filename_expression);
  TL_ADD_(PhotoSessionName, o.session_name);
  TL_ADD_(PhotoSessionNum, o.session_num);
  TL_ADD_(UniqueTag, o.unique_tag);
  TL_ADD_(Barcode, o.barcode);
  TL_ADD_(DefaultStorage, o.default_storage);
  TL_ADD_(DefaultFocusMode, o.default_focus_mode);
  TL_ADD_(DefaultLiveviewFPS, o.default_liveview_fps);
  TL_ADD_(DefaultVideoFPS, o.default_video_fps);
  TL_ADD_(BarcodeCameraFilter, o.barcode_camera_filter);
  // A reader keeps its own values for these three when they are left out, since a scan touches
  // only fields that are present.
  if (with_paths) {
    TL_ADD_(DownloadPath, o.download_path);
    TL_ADD_(FallbackPath, o.fallback_path);
    TL_ADD_(ApplicationName, o.application_name);
  }
#undef TL_ADD_
  return true;
}

// Merges a message into the options: a field that is absent or has an unusable type leaves its
// member alone. True means at least one member took a new value, so a message that repeats the
// current options gives false, as does a null node.
bool cameraoptions_scan(cameraoptions_t& o, const msgdata_t* node, bool with_paths) {
  if (!node) return false;
  // Gathers over all the reads below, so one difference anywhere is enough.
  bool changed = false;
  using fieldread::lazy;
  lazy(node, CAMERAFIELD_AutoConnect, changed, o.auto_connect);
  lazy(node, CAMERAFIELD_AutoSynchroniseTime, changed, o.auto_synchronise_time);
  lazy(node, CAMERAFIELD_AutoScanBarcode, changed, o.auto_scan_barcode);
  lazy(node, CAMERAFIELD_AddBarcodeToMetadata, changed, o.add_barcode_to_metadata);
  lazy(node, CAMERAFIELD_FilterBarcodeScanning, changed, o.filter_barcode_scanning);
  lazy(node, CAMERAFIELD_ResetSequenceNumOnEdit, changed, o.reset_sequence_num_on_edit);
  lazy(node, CAMERAFIELD_ResetBatchNumOnEdit, changed, o.reset_batch_num_on_edit);
  lazy(node, CAMERAFIELD_PhotoSessionNum, changed, o.session_num);
  lazy(node, CAMERAFIELD_NodeTimeout, changed, o.node_timeout);
  lazy(node, CAMERAFIELD_DefaultLiveviewFPS, changed, o.default_liveview_fps);
  lazy(node, CAMERAFIELD_DefaultVideoFPS, changed, o.default_video_fps);
  lazy(node, CAMERAFIELD_FilenameExpression, changed, o.filename_expression);
  lazy(node, CAMERAFIELD_PhotoSessionName, changed, o.session_name);
  lazy(node, CAMERAFIELD_UniqueTag, changed, o.unique_tag);
  lazy(node, CAMERAFIELD_Barcode, changed, o.barcode);
  lazy(node, CAMERAFIELD_DefaultStorage, changed, o.default_storage);
  lazy(node, CAMERAFIELD_DefaultFocusMode, changed, o.default_focus_mode);
  lazy(node, CAMERAFIELD_BarcodeCameraFilter, changed, o.barcode_camera_filter);
  // Without with_paths these fields are ignored even if the message carries them.
  if (with_paths) {
    lazy(node, CAMERAFIELD_DownloadPath, changed, o.download_path);
    lazy(node, CAMERAFIELD_FallbackPath, changed, o.fallback_path);
    lazy(node, CAMERAFIELD_ApplicationName, changed, o.application_name);
  }
  if (!changed) return false;
  // Has to follow the reads so that it sees the new barcode. It runs after a change to any option,
  // not just the barcode, and is skipped when nothing changed.
  vcard_load(o.vcard, o.barcode);
  return true;
}

}  // namespace tl
