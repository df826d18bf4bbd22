// The part the External API and the Lightroom link share: the switch, the
// endpoint that remakes a socket, the making itself on real sockets, and the
// receive error logged once.
#include <gtest/gtest.h>
#include <zmq.h>

#include <cerrno>
#include <string>

#include "tltest.h"
#include "zmqcontext.h"
#include "zmqservice.h"

namespace {

bool refuse(void*, const tl::string_t&, const zmqsocketdef_t&) { return false; }

const zmqsocketdef_t k_server = {"Test service", "server", ZMQ_REP, true, nullptr, "req/rep server on:  "};

}  // namespace

TEST(ZmqService, FollowsTheSwitchOption) {
  bool enabled = false, open = false;
  EXPECT_EQ(zmqservice_follow_switch(enabled, open, false, "Test service"), ZMQSWITCH_Kept);
  EXPECT_FALSE(open);
  EXPECT_EQ(zmqservice_follow_switch(enabled, open, true, "Test service"), ZMQSWITCH_Opened);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(open);
  EXPECT_EQ(zmqservice_follow_switch(enabled, open, true, "Test service"), ZMQSWITCH_Kept);
  // Closing is the service's: only it knows its sockets.
  EXPECT_EQ(zmqservice_follow_switch(enabled, open, false, "Test service"), ZMQSWITCH_Off);
  EXPECT_FALSE(enabled);
  zmqcontext_release();
}

TEST(ZmqService, AnEndpointIsTakenOnlyWhenItChanged) {
  tl::string_scope endpoint;
  EXPECT_FALSE(zmqservice_endpoint_changed(endpoint, tl::string_make("")));
  EXPECT_TRUE(zmqservice_endpoint_changed(endpoint, tl::string_make("tcp://127.0.0.1:5555")));
  EXPECT_EQ(std::string(tl::string_cstr(endpoint)), "tcp://127.0.0.1:5555");
  EXPECT_FALSE(zmqservice_endpoint_changed(endpoint, tl::string_make("tcp://127.0.0.1:5555")));
}

TEST(ZmqService, MakesSocketsOrSaysWhyNot) {
  const std::string where = "inproc://zmqservice-test";
  tl::string_scope endpoint;
  tl::string_set(endpoint, where.c_str());
  tltest::log_capture log;
  void* socket = zmqservice_make_socket(k_server, endpoint);
  ASSERT_NE(socket, nullptr);
  EXPECT_TRUE(log.contains("opened Test service req/rep server on:  " + where));

  // The endpoint is taken: the second socket cannot bind there.
  log.clear();
  void* second = zmqservice_make_socket(k_server, endpoint);
  EXPECT_EQ(second, nullptr);
  zmqservice_close_socket(second, 0);
  EXPECT_TRUE(log.contains("failed to bind Test service server socket"));
  EXPECT_FALSE(log.contains("opened"));

  // A socket its service's options refuse is given up before it binds.
  zmqsocketdef_t refused = k_server;
  refused.configure = refuse;
  tl::string_set(endpoint, (where + "2").c_str());
  log.clear();
  void* third = zmqservice_make_socket(refused, endpoint);
  EXPECT_EQ(third, nullptr);
  zmqservice_close_socket(third, 0);
  EXPECT_FALSE(log.contains("opened"));

  zmqservice_close_socket(socket, 0);
  EXPECT_EQ(socket, nullptr);
  zmqservice_close_socket(socket, 0);  // a second close does nothing
  zmqcontext_release();
}

TEST(ZmqService, AReceiveErrorIsLoggedOnceUntilAnotherComes) {
  tltest::log_capture log;
  uint32_t last = 0;
  zmqservice_receive_error(last, EAGAIN, "test read error");
  zmqservice_receive_error(last, EBADF, "test read error");
  EXPECT_TRUE(log.lines().empty());
  zmqservice_receive_error(last, EINTR, "test read error");
  zmqservice_receive_error(last, EINTR, "test read error");
  zmqservice_receive_error(last, ETERM, "test read error");
  zmqservice_receive_error(last, EINTR, "test read error");
  const std::string eintr = std::string("test read error: ") + zmq_strerror(EINTR);
  int count = 0;
  for (const std::string& line : log.lines()) count += line.find(eintr) != std::string::npos;
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(log.contains(std::string("test read error: ") + zmq_strerror(ETERM)));
  EXPECT_EQ(last, uint32_t(EINTR));
}
