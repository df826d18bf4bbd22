// NetworkPing: keeps peers alive, measures their reply time and tells the
// asker whether its copy of this computer is current.
#include <climits>

#include "tl/core/time.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridnode.h"

namespace tl {

void gridmsg_handle_request_NetworkPing(grid_t& grid, gridnode_t& node, const msg_t* request, task_t<msg_t>* task) {
  const msgdata_t* data = msg_data(request);
  long long stamp = 0;
  const bool has_stamp = data && msgdata_get(data, nullptr, GRIDFIELD_NetworkTimestamp, stamp);
  if (!has_stamp) task->ok = false;
  if (!task_decr(task, true)) return;
  if (!task_result(task)) {
    gridmsg_send_reply(grid, task);
    return;
  }
  const msg_t header = task_obj(task);
  msgbuilder_t& b = grid.msgbuilder;
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  const bool sent = gridmsg_begin(grid, b, GRIDMSG_NetworkPing) &&
                    msgbuilder_add(b, GRIDFIELD_NetworkTimestamp, stamp) &&
                    msgbuilder_add(b, GRIDFIELD_NodeSyncVersion, unsigned(node.sync_version)) &&
                    gridmsg_end(grid, b, MSGTYPE_Reply, &reply) && gridmsg_sendack(grid, &header, reply);
  msgbuilder_unlock(b);
  if (!sent) gridmsg_sendnack(grid, &header, nullptr);
}

void gridmsg_handle_reply_NetworkPing(grid_t&, gridnode_t& node, const msg_t* reply) {
  const msgdata_t* data = msg_data(reply);
  long long stamp = 0;
  if (!data || !msgdata_get(data, nullptr, GRIDFIELD_NetworkTimestamp, stamp)) return;
  // The stamp is the peer's to send: a difference too large to hold is the
  // longest time.
  long long elapsed = 0;
  if (__builtin_sub_overflow(static_cast<long long>(time_usec()), stamp, &elapsed)) elapsed = LLONG_MAX;
  node.ping_ms = elapsed <= 0 ? 0 : elapsed / 1000 > UINT32_MAX ? UINT32_MAX : uint32_t(elapsed / 1000);
  unsigned version = 0;
  if (msgdata_get(data, nullptr, GRIDFIELD_NodeSyncVersion, version)) gridnode_check_sync(node, version);
}

}  // namespace tl
