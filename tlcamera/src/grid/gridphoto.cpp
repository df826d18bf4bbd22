// Grid photo records.
#include "tl/grid/gridphoto.h"

#include "tl/grid/gridnode.h"

namespace tl {

// Fills a photo record with its starting state and releases it again; a new record belongs to no
// node or camera, is not saved and has no transfer under way.
void gridphoto_init(gridphoto_t& p) {
  photo_init(p.photo);
  p.index = 0;
  string_init(p.created);
  // The creation text is the moment this record was set up, not a time read from the photo.
  datetime_t now;
  datetime_init(now);
  datetime_set_now(now);
  datetime_to_str(now, p.created);
  datetime_term(now);
  string_init(p.local_hash);
  filename_init(p.record_file);
  p.is_saved = false;
  p.update_count = 0;
  p.camera = nullptr;
  p.node = nullptr;
  p.barcode_record = nullptr;
  p.transfer_status = GRIDTRANSFERSTATUS_None;
  p.transfer_offset = 0;
  buffer_init(p.transfer_data);
  buffer_setflags(p.transfer_data, BUFFERFLAG_FreeOnClear);
  fileresource_init(p.transfer_resource);
  timer_init(p.transfer_timer);
  p.transfer_to_file = false;
  fileinfo_init(p.transfer_file);
}

void gridphoto_term(gridphoto_t& p) {
  photo_term(p.photo);
  string_term(p.created);
  string_term(p.local_hash);
  filename_term(p.record_file);
  buffer_term(p.transfer_data);
  fileresource_term(p.transfer_resource);
  timer_term(p.transfer_timer);
  fileinfo_term(p.transfer_file);
}

// A record without a node is not local, and neither is null.
bool gridphoto_is_local(const gridphoto_t* photo) { return photo && photo->node && photo->node->is_local; }

}  // namespace tl
