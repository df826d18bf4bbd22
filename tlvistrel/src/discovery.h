// GRID discovery: computers of one GRID find each other by UDP.
//
// While networking is enabled and the transport is bound, the listener
// takes datagrams on networkPort from every address, and every 5 s one
// datagram names this computer's address, endpoint, version and mode to the
// broadcast address or the multicast group. It goes out from the
// transport's bound address, so a receiver sees the source the datagram
// names (and on Linux the broadcast leaves through that interface). A
// computer that is not Master falls silent once another node is Ready.
//
// A received datagram is interpreted and validated before anything of it is
// read, then handed to the transport, which checks the sender against the
// datagram's real source.
//
// Main thread only: the sockets deliver through the main thread's event loop.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <cstdint>

#include "tl/core/msgbuilder.h"
#include "tl/core/msgframer.h"
#include "tl/core/string.h"
#include "tl/core/time.h"

class QUdpSocket;
struct network_t;

class Discovery : public QObject {
  Q_OBJECT
 public:
  // `network` null: the application context's transport.
  explicit Discovery(network_t* network = nullptr);
  ~Discovery() override;

  void handleOptions();
  void handleUpdate();
  void startDiscovery();
  void stopDiscovery();
  void sendDiscovery();

  bool isListening() const { return socket_ != nullptr; }
  uint32_t datagramsSent() const { return counter_; }

 public Q_SLOTS:
  void processPendingDatagrams();

 private:
  network_t& network() const;

  network_t* network_;
  QHostAddress destination_;
  int32_t mode_;  // discoverymode_t; 0 before the first application
  uint32_t counter_;
  int32_t port_;
  int32_t iface_;
  QString group_;
  QString source_;  // the address the sender is bound to
  tl::timer_t send_timer_;
  tl::msgbuilder_t builder_;
  tl::msgframer_t framer_;
  QUdpSocket* socket_;  // the listener
  QUdpSocket* sender_;  // bound to the transport's address
};

struct discovery_t {
  Discovery* object;
};

// One received datagram from `source`: framed, validated, then handed to the
// transport. False when it held no valid message (refused and counted).
bool discovery_parse_datagram(network_t& network, tl::msgframer_t& framer, const void* bytes, size_t length,
                              const tl::string_t& source);

void discovery_init(discovery_t& obj);
void discovery_term(discovery_t& obj);
void discovery_check_options(discovery_t& obj);
void discovery_update(discovery_t& obj);
