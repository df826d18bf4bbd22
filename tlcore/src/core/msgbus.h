// Message bus internals shared by nodes, sockets and the thread state.
//
// Locks: the attach lock guards attaching, detaching and waiting (with the
// attach signal); the map lock guards the channel map, the event map and its
// stamp, the thread-channel list and subscriber-cache refreshes; the id-name
// lock guards the id names. The only nesting is attach lock, then map lock.
// No lock is held while a handler runs or a channel is written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tl/core/array.h"
#include "tl/core/channel.h"
#include "tl/core/hashtable.h"
#include "tl/core/msg.h"
#include "tl/core/msgtls.h"
#include "tl/core/string.h"
#include "tl/core/version.h"

namespace tl {

constexpr uint32_t MSGROUTER_TAG = make_tag("rtr");

struct msgchannel_t {
  uint32_t id;
  channel_t* channel;
};
inline uint32_t key_of(const msgchannel_t& c) { return c.id; }

struct msgname_t {
  uint32_t id;
  string_t name;
};
inline uint32_t key_of(const msgname_t& n) { return n.id; }

struct msgevent_t {
  uint32_t publisher;
  array_t<uint32_t> subscribers;  // ascending
};
inline uint32_t key_of(const msgevent_t& e) { return e.publisher; }

struct msgcontext_t {
  std::mutex map_lock;
  std::mutex attach_lock;
  std::mutex idname_lock;
  std::condition_variable attach_signal;
  std::atomic<uint32_t> id_counter{0};
  array_t<channel_t*> thread_channels;    // every main channel ever made
  hashtable_t<msgchannel_t> channel_map;  // attached node id -> main channel
  hashtable_t<msgname_t> id_names;
  hashtable_t<msgevent_t> event_map;
  version_t event_stamp;
  bool is_up = false;
};

msgcontext_t& msgbus_context();
// A fresh id; never 0.
uint32_t msgbus_next_id();
// The calling thread's message state, or null when the thread has none.
msgtls_t* msgbus_tls();
// Opens the calling thread's state on first use; attach lock held.
bool msgbus_open_tls(msgtls_t& tls);
// The one path of every send. `block`, when not null, is the reference-counted
// block the message lies in: a socket's send function may keep a reference to
// it instead of copying the bytes (a channel still takes a copy).
bool msgbus_route(uint32_t dst, msg_t* msg, bool inject, void* block = nullptr);
bool msgbus_subscribe(uint32_t subscriber, uint32_t publisher);
bool msgbus_unsubscribe(uint32_t subscriber, uint32_t publisher);
// The name an id was given with msgchannel_setname; empty when it has none.
// The caller terms it.
string_t msgbus_name_of(uint32_t id);
// Drops an id from every subscriber list (a node or socket ended with
// subscriptions left); returns how many it was in.
uint32_t msgbus_purge_subscriber(uint32_t subscriber);

}  // namespace tl
