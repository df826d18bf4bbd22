// The table of GRID message handlers: one entry per message id, and the
// handlers of the four data kinds. Each message's handlers live in the
// message's own file next to its builders; a message without an entry here is
// nacked as a request and ignored as an event or reply.
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

namespace {

constexpr unsigned at(gridmsg_t id) { return unsigned(id) - unsigned(GRIDMSG_NetworkDiscovery); }

gridhandlers_t make_handlers() {
  gridhandlers_t table{};
  table.msgs[at(GRIDMSG_Shoot)].request = gridmsg_handle_request_Shoot;
  table.msgs[at(GRIDMSG_NetworkPing)].request = gridmsg_handle_request_NetworkPing;
  table.msgs[at(GRIDMSG_NetworkPing)].reply = gridmsg_handle_reply_NetworkPing;
  table.msgs[at(GRIDMSG_Synchronise)].request = gridmsg_handle_request_Synchronise;
  table.msgs[at(GRIDMSG_Synchronise)].reply = gridmsg_handle_reply_Synchronise;
  table.msgs[at(GRIDMSG_TransferPhoto)].request = gridmsg_handle_request_TransferPhoto;
  table.msgs[at(GRIDMSG_TransferPhoto)].reply = gridmsg_handle_reply_TransferPhoto;
  table.msgs[at(GRIDMSG_CameraUpdated)].event = gridmsg_handle_event_CameraUpdated;
  table.msgs[at(GRIDMSG_PhotoUpdated)].event = gridmsg_handle_event_PhotoUpdated;
  table.msgs[at(GRIDMSG_NodeUpdated)].event = gridmsg_handle_event_NodeUpdated;
  table.msgs[at(GRIDMSG_RelayCustomText)].event = gridmsg_handle_event_RelayCustomText;
  table.msgs[at(GRIDMSG_OptionsUpdated)].event = gridmsg_handle_event_OptionsUpdated;
  table.camera_data = gridmsg_handle_data_CameraInfo;
  table.photo_data = gridmsg_handle_data_PhotoInfo;
  table.node_data = gridmsg_handle_data_NodeInfo;
  table.options_data = gridmsg_handle_data_OptionsInfo;
  return table;
}

const gridhandlers_t k_handlers = make_handlers();

}  // namespace

const gridhandlers_t& gridmsg_handlers() { return k_handlers; }

}  // namespace tl
