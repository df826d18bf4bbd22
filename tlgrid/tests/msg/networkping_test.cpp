// NetworkPing's reply: the peer echoes the timestamp this computer sent, and
// the node's reply time is read from it. But it is the peer's message: a
// stamp from the future is no time at all, and one so far back that the
// difference would not fit is the longest time.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "grid_net_support.h"
#include "tl/camera/gridfield.h"
#include "tl/core/time.h"
#include "tl/grid/gridtask.h"

using namespace tl;
using gridtest::message_t;

TEST(NetworkPing, ReplyTimeFromAnyStamp) {
  gridtest::gridnet_t net;
  gridtest::testgrid_t& a = net.add("127.0.0.1", 0);
  gridtest::testgrid_t& p = net.add("127.0.0.5", 0);
  gridtest::link_t& l = net.connect(a, p, false);
  gridnode_t& node = *l.node;
  const long long now = time_usec();
  const struct {
    const char* what;
    long long stamp;
    uint32_t low, high;
  } rows[] = {
      {"five seconds ago", now - 5000000, 5000, UINT32_MAX - 1},
      {"an hour ahead", now + 3600000000LL, 0, 0},
      {"the epoch", 0, UINT32_MAX, UINT32_MAX},
      {"the earliest stamp", std::numeric_limits<long long>::min(), UINT32_MAX, UINT32_MAX},
      {"from the far future", std::numeric_limits<long long>::max(), 0, 0},
  };
  for (const auto& r : rows) {
    gridtask_ping(a.grid);
    const message_t ping = l.of(MSGTYPE_Request, GRIDMSG_NetworkPing).back();
    message_t reply = gridtest::build(GRIDMSG_NetworkPing, MSGTYPE_Reply,
                                      [&](msgbuilder_t& b) { msgbuilder_add(b, GRIDFIELD_NetworkTimestamp, r.stamp); });
    reply.get()->seq_num = msg_seq_num(ping.get());
    reply.get()->user_id = msg_user_id(ping.get());
    reply.get()->dst_session = msg_src_session(ping.get());
    node.ping_ms = 12345;
    ASSERT_TRUE(msgsocket_inject(node.msgsocket, msgnode_id(a.grid.grid_msgnode), reply.get())) << r.what;
    EXPECT_GE(node.ping_ms, r.low) << r.what;
    EXPECT_LE(node.ping_ms, r.high) << r.what;
  }
}
