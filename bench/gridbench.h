// Photo records for the benchmarks that start from a large session, written
// by the grid itself as its photo updates write them. The program links
// tlgrid.
#pragma once

#include <cstdint>

#include "tl/camera/photo.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/string.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridphoto.h"

namespace gridbench {

// Updates `grid` with `count` photos, each a PhotoUpdated message as a camera
// sends it: photo i a fresh key, named Session_<i> in the session "Session",
// an 8256x5504 JPEG of 24 MB shot at f/8, 1/125, ISO 100, and what fill(p, i)
// adds. With persistPhotos on the grid writes each record to its file.
template <typename Fill>
void update_photos(tl::grid_t& grid, int count, Fill fill) {
  using namespace tl;
  msgbuilder_t b;
  msgbuilder_init(b);
  for (int i = 0; i < count; ++i) {
    photo_t p;
    photo_init(p);
    string_setuuid(p.key);
    string_setf(p.computed_name, "Session_%05d", i);
    string_set(p.session_name, "Session");
    string_set(p.date_captured, "20261215 19:00:00.000");
    string_set(p.aperture, "f/8");
    string_set(p.shutter_speed, "1/125");
    string_set(p.iso, "100");
    p.format = IMAGEFORMAT_JPEG;
    p.width = 8256;
    p.height = 5504;
    p.file_size = 24000000;
    p.is_image = true;
    p.sequence_num = uint32_t(i);
    fill(p, i);
    msgbuilder_lock(b);
    msg_t* msg = nullptr;
    if (msgbuilder_begin(b, uint16_t(GRIDMSG_PhotoUpdated), MSGDATATYPE_Object) && photo_add(p, b) &&
        msgbuilder_end(b, &msg) && msg) {
      gridphoto_t* photo = grid_find_photo(grid, p.key, true);
      gridphoto_scan_msg(grid, photo, *grid.local_node, msg_data(msg));
    }
    msgbuilder_unlock(b);
    photo_term(p);
  }
  msgbuilder_term(b);
}

}  // namespace gridbench
