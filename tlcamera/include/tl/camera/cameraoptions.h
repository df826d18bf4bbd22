// The capture options shared by every camera and every computer of the grid.
//
// The camera context holds the copy the camera thread and the download
// workers use. The barcode text is also kept parsed as a vCard, refreshed
// whenever a scan changes the options. Numbers are taken from any numeric
// field type; a value outside the field's range is clamped to it.
#pragma once

#include <cstdint>

#include "tl/core/msgbuilder.h"
#include "tl/core/string.h"
#include "tl/core/vcard.h"

namespace tl {

struct cameraoptions_t {
  bool auto_connect;
  bool auto_synchronise_time;
  bool auto_scan_barcode;
  bool add_barcode_to_metadata;
  bool filter_barcode_scanning;
  bool reset_sequence_num_on_edit;
  bool reset_batch_num_on_edit;
  uint32_t session_num;
  uint32_t node_timeout;  // seconds
  uint32_t default_liveview_fps;
  uint32_t default_video_fps;
  string_t filename_expression;
  string_t session_name;
  string_t unique_tag;
  string_t barcode;
  string_t default_storage;
  string_t default_focus_mode;
  string_t download_path;
  string_t fallback_path;
  string_t application_name;
  string_t barcode_camera_filter;
  vcard_t vcard;  // the barcode parsed as a vCard; not carried
};

void cameraoptions_init(cameraoptions_t& o);
void cameraoptions_term(cameraoptions_t& o);
void cameraoptions_set(cameraoptions_t& o, const cameraoptions_t& other);

// The paths (DownloadPath, FallbackPath, ApplicationName) only with with_paths.
bool cameraoptions_add(const cameraoptions_t& o, msgbuilder_t& b, bool with_paths);
// True when any option changed; the vCard is parsed again only then. The
// paths are read only with with_paths: another computer's record never
// names this computer's folders or name.
bool cameraoptions_scan(cameraoptions_t& o, const msgdata_t* node, bool with_paths);

}  // namespace tl
