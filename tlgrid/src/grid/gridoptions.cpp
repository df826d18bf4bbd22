// The grid options.
#include "tl/grid/gridoptions.h"

namespace tl {

// Call before gridoptions_set, which copies into camera options that must already be initialised.
void gridoptions_init(gridoptions_t& o) {
  cameraoptions_init(o.camera);
  o.liveview_consumer = false;
  o.persist_photos = false;
  // 8 × 1024 × 1024.
  o.transfer_size = 8388608;
  o.max_transfers = 4;
  o.network_mode = GRIDNETWORKMODE_P2P;
  o.transfer_mode = GRIDTRANSFERMODE_None;
}

void gridoptions_term(gridoptions_t& o) { cameraoptions_term(o.camera); }

void gridoptions_set(gridoptions_t& o, const gridoptions_t& other) {
  // Copying onto itself would hand cameraoptions_set the same object as source and target.
  if (&o == &other) return;
  cameraoptions_set(o.camera, other.camera);
  o.liveview_consumer = other.liveview_consumer;
  o.persist_photos = other.persist_photos;
  o.transfer_size = other.transfer_size;
  o.max_transfers = other.max_transfers;
  o.network_mode = other.network_mode;
  // A new option needs a line here and in gridoptions_init.
  o.transfer_mode = other.transfer_mode;
}

}  // namespace tl
