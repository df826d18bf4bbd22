/*
 * Announces this computer by UDP and feeds the announcements of others to the network layer.
 * handleOptions turns the settings into stored socket parameters and restarts the sockets when one
 * changes; handleUpdate, called repeatedly, opens them if needed and sends on a timer. Incoming
 * datagrams arrive through Qt's readyRead signal and pass through discovery_parse_datagram. The
 * discovery_ functions at the end wrap one Discovery object for callers that use plain structs.
 */
#include "discovery.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <cstring>

#include "appcontext.h"
#include "appenums.h"
#include "network.h"
#include "options.h"
#include "tl/core/log.h"
#include "tl/core/msg.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridenums.h"

Discovery::Discovery(network_t* network)
    : QObject(nullptr),
      network_(network),
      destination_(QHostAddress::Broadcast),
      mode_(0),
      counter_(0),
      port_(0),
      iface_(0),
      socket_(nullptr),
      sender_(nullptr) {
  tl::timer_init(send_timer_);
  tl::msgbuilder_init(builder_);
  tl::msgframer_init(framer_);
}

Discovery::~Discovery() {
  stopDiscovery();
  tl::timer_term(send_timer_);
  tl::msgbuilder_term(builder_);
  tl::msgframer_term(framer_);
}

network_t& Discovery::network() const {
  // With no network given, the context is asked on each call, so no pointer to its network is
  // kept.
  if (network_) return *network_;
  appcontext_scope ctx;
  return *appcontext_network(ctx);
}

void Discovery::handleOptions() {
  network_t& net = network();
  const options_t& options = network_options(net);
  if (!options.enableNetwork) {
    stopDiscovery();
    return;
  }
  int32_t mode = discoverymode_from_str(options.networkDiscoveryMode);
  // An unrecognised mode becomes Unknown, which takes the broadcast branch below.
  if (!discoverymode_is_valid(discoverymode_t(mode))) mode = DISCOVERYMODE_Unknown;
  const int32_t iface = network_get_iface(net);
  const QString group = QString::fromUtf8(tl::string_cstr(options.networkMulticastGroup));
  const QString source = QString::fromUtf8(tl::string_cstr(network_get_address(net)));
  // A changed group matters only in multicast mode. Disabling keeps the stored values, so enabling
  // again with the same settings returns here and leaves the restart to handleUpdate.
  if (port_ == options.networkPort && iface_ == iface && mode_ == mode && source_ == source &&
      !(mode == DISCOVERYMODE_Multicast && group_ != group))
    return;
  stopDiscovery();
  mode_ = mode;
  port_ = options.networkPort;
  iface_ = iface;
  source_ = source;
  if (mode == DISCOVERYMODE_Multicast) {
    group_ = group;
    destination_ = QHostAddress(group);
  } else {
    group_.clear();
    destination_ = QHostAddress(QHostAddress::Broadcast);
  }
  // If the transport is not up yet, the parameters are stored all the same and handleUpdate opens
  // the sockets later.
  if (network_get_status(net) == NETWORKSTATUS_Up) startDiscovery();
}

void Discovery::startDiscovery() {
  // An existing socket_ means discovery is already running, which lets handleUpdate call this
  // before each send.
  if (mode_ == DISCOVERYMODE_Manual || socket_) return;
  socket_ = new QUdpSocket(this);
  // Address sharing lets several programs on one computer listen on the same port.
  if (!socket_->bind(QHostAddress::AnyIPv4, quint16(port_), QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
    delete socket_;
    socket_ = nullptr;
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to bind UDP socket for node discovery");
    return;
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "waiting for GRID node broadcast on port: %d", port_);
  const QNetworkInterface iface = QNetworkInterface::interfaceFromIndex(iface_);
  if (mode_ == DISCOVERYMODE_Multicast) {
    const bool joined =
        iface.isValid() ? socket_->joinMulticastGroup(destination_, iface) : socket_->joinMulticastGroup(destination_);
    if (!joined) {
      delete socket_;
      socket_ = nullptr;
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to join multicast group");
      return;
    }
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "listening to multicast group: %s",
                   group_.toUtf8().constData());
  }
  // Datagrams leave from the transport's own address: receivers check it.
  sender_ = new QUdpSocket(this);
  // Port 0 lets the system pick a free source port; only the address is fixed.
  if (!sender_->bind(QHostAddress(source_), 0)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Network, "failed to bind UDP socket for node discovery");
    stopDiscovery();
    return;
  }
  if (mode_ == DISCOVERYMODE_Multicast && iface.isValid()) sender_->setMulticastInterface(iface);
  connect(socket_, &QUdpSocket::readyRead, this, &Discovery::processPendingDatagrams);
}

void Discovery::stopDiscovery() {
  // sender_ is created only after socket_ and both are cleared here, so a null socket_ means there
  // is no sender either.
  if (!socket_) return;
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Network, "stopped listener for GRID node broadcast");
  socket_->close();
  // Deletion waits for the event loop, so a socket is not destroyed while one of its own signals
  // is being delivered. As children of this object, both are also deleted with it.
  socket_->deleteLater();
  socket_ = nullptr;
  if (sender_) {
    sender_->close();
    sender_->deleteLater();
    sender_ = nullptr;
  }
}

void Discovery::handleUpdate() {
  network_t& net = network();
  if (network_options(net).enableNetwork && network_get_status(net) == NETWORKSTATUS_Up) {
    // The timer starts even when opening or sending failed, so a failed bind is tried again about
    // 5 s later rather than on every update.
    if (!tl::timer_is_running(send_timer_)) {
      startDiscovery();
      sendDiscovery();
      tl::timer_start(send_timer_, 5, tl::TIMEUNIT_Seconds);
    }
  } else {
    stopDiscovery();
  }
}

namespace {

// Nodes that count as joined: Ready, Busy or Error, private ones left out.
uint32_t joined_nodes(const tl::grid_t& grid) {
  uint32_t n = 0;
  for (const tl::gridnode_t* node : grid.nodes)
    if (!node->is_private && (node->status == tl::GRIDNODESTATUS_Ready || node->status == tl::GRIDNODESTATUS_Busy ||
                              node->status == tl::GRIDNODESTATUS_Error))
      n += 1;
  return n;
}

}  // namespace

void Discovery::sendDiscovery() {
  network_t& net = network();
  const options_t& options = network_options(net);
  if (mode_ == DISCOVERYMODE_Manual || !socket_ || !sender_ || !options.networkSendDiscovery) return;
  // One joined node still sends, two or more silence this computer, unless it is Master.
  if (options.networkMode != tl::GRIDNETWORKMODE_Master && joined_nodes(network_grid(net)) > 1) return;
  // The lock is held until writeDatagram returns, because msg is read from the builder's message
  // up to then.
  tl::msgbuilder_lock(builder_);
  tl::msg_t* msg = network_build_discovery(net, builder_);
  if (!msg) {
    tl::msgbuilder_unlock(builder_);
    stopDiscovery();
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to build node discovery message");
    return;
  }
  // The first datagram carries 0, and the counter advances even if the write below fails.
  msg->seq_num = counter_++;
  msg->msg_type = tl::MSGTYPE_Event;
  msg->flags = tl::MSGFLAG_TransportLayer;
  const qint64 sent = sender_->writeDatagram(reinterpret_cast<const char*>(msg), qint64(tl::msg_num_bytes(msg)),
                                             destination_, quint16(port_));
  tl::msgbuilder_unlock(builder_);
  if (sent < 0) {
    stopDiscovery();
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to send client discovery message");
  }
}

void Discovery::processPendingDatagrams() {
  // socket_ is tested on each pass, so discovery being stopped while a datagram is handled ends
  // the loop instead of using a null pointer.
  while (socket_ && socket_->hasPendingDatagrams()) {
    const QNetworkDatagram datagram = socket_->receiveDatagram();
    if (!datagram.isValid()) break;
    const QByteArray bytes = datagram.data();
    QHostAddress from = datagram.senderAddress();
    bool mapped = false;
    // An IPv4 sender reported in mapped IPv6 form is turned back into plain IPv4, so its text
    // compares equal to an ordinary IPv4 address.
    const quint32 v4 = from.toIPv4Address(&mapped);
    if (mapped) from = QHostAddress(v4);
    tl::string_scope source;
    tl::string_set(source, from.toString().toStdString());
    discovery_parse_datagram(network(), framer_, bytes.constData(), size_t(bytes.size()), source);
  }
}

bool discovery_parse_datagram(network_t& net, tl::msgframer_t& framer, const void* bytes, size_t length,
                              const tl::string_t& source) {
  // The framer is reused, so it is reset to keep bytes of an earlier datagram from joining this
  // one.
  tl::msgframer_reset(framer);
  void* dst = nullptr;
  tl::msg_t* msg = nullptr;
  if (length > 0 && tl::msgframer_lock(framer, length, dst)) {
    std::memcpy(dst, bytes, length);
    tl::msgframer_unlock(framer, length);
    // Only the first message of a datagram is taken; the next reset drops the rest.
    msg = tl::msgframer_next(framer);
  }
  if (!msg || !tl::msg_validate(msg)) {
    // Every refusal is counted, but the warning is written only when network_refusal_due agrees
    // for this source.
    net.refused += 1;
    if (network_refusal_due(net, tl::string_cstr(source)))
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Network,
                     "ignored discovery datagram from %s: no valid message", tl::string_cstr(source));
    return false;
  }
  if (!(tl::msg_flags(msg) & tl::MSGFLAG_TransportLayer) &&
      tl::log_is_enabled(tl::LOGLEVEL_Trace, tl::LOGMODULE_Network)) {
    tl::string_scope dump;
    tl::msg_to_str(msg, dump);
    tl::log_writef(tl::LOGLEVEL_Trace, tl::LOGMODULE_Network, "received discovery message:\n%s",
                   TL_LOG_TEXT(dump.get()));
  }
  network_parse_discovery(net, msg, source);
  return true;
}

void discovery_init(discovery_t& obj) { obj.object = new Discovery(nullptr); }
void discovery_term(discovery_t& obj) {
  delete obj.object;
  obj.object = nullptr;
}
void discovery_check_options(discovery_t& obj) {
  // After discovery_term the object is null, and this call and discovery_update then do nothing.
  if (obj.object) obj.object->handleOptions();
}
void discovery_update(discovery_t& obj) {
  if (obj.object) obj.object->handleUpdate();
}
