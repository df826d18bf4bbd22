// Per-thread message state: opened at the thread's first attach, closed with
// the thread state.
#include "tl/core/msgtls.h"

#include <new>

#include "contexthooks.h"
#include "msgbus.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/msgnode.h"
#include "tl/core/msgsocket.h"

namespace tl {

void msgtls_init(msgtls_t& m) {
  m.num_attached = 0;
  m.channel = nullptr;
  m.channel_active = nullptr;
  channel_init(m.loopback_a);
  channel_init(m.loopback_b);
  m.attached_nodes = hashtable_t<msgnode_t*>{};
  m.attached_sockets = hashtable_t<msgsocket_t*>{};
  m.shared_msg = nullptr;
  m.shared_block = nullptr;
  m.is_open = false;
}

void msgtls_term(msgtls_t& m) {
  TL_ASSERT_MSG(m.num_attached == 0, "obj.num_attached == 0");
  TL_ASSERT_MSG(m.channel_active == nullptr, "obj.channel_active == nullptr");
  m.channel_active = nullptr;
  if (!m.is_open) return;
  const bool nodes_left =
      !TL_ASSERT_MSG(hashtable_size(m.attached_nodes) == 0, "hashtable_size(obj.attached_nodes) == 0");
  TL_ASSERT_MSG(hashtable_size(m.attached_sockets) == 0, "hashtable_size(obj.attached_sockets) == 0");
  if (m.num_attached > 0 || nodes_left) {
    // Nodes left attached by a thread that has gone: the nodes themselves may
    // be gone too, so only stop reading, which makes every later send fail.
    if (m.channel && channel_is_attached(*m.channel)) channel_detach(*m.channel);
    if (channel_is_attached(m.loopback_a)) channel_detach(m.loopback_a);
    if (channel_is_attached(m.loopback_b)) channel_detach(m.loopback_b);
    m.num_attached = 0;
  }
  channel_close(m.loopback_a);
  channel_close(m.loopback_b);
  channel_term(m.loopback_a);
  channel_term(m.loopback_b);
  hashtable_term(m.attached_nodes);
  hashtable_term(m.attached_sockets);
  m.channel = nullptr;  // the main channel belongs to the message context
  m.is_open = false;
}

msgtls_t* msgbus_tls() {
  msgtls_t* m = tls_msg();
  if (!m || !m->is_open) return nullptr;
  return m;
}

bool msgbus_open_tls(msgtls_t& m) {
  if (m.is_open) return true;
  msgcontext_t& ctx = msgbus_context();
  if (!TL_ASSERT_MSG(ctx.is_up, "msgcontext.is_up")) return false;
  // The main channel outlives the thread (senders may hold it), so it is
  // process infrastructure like the thread states: not counted as a leak.
  void* block = memory_alloc(sizeof(channel_t), 8, MSGROUTER_TAG, MEMFLAG_DoNotTrack);
  if (!block) return false;
  channel_t* main = new (block) channel_t;
  channel_init(*main);
  channel_setflags(*main, MEMFLAG_DoNotTrack);
  {
    std::lock_guard<std::mutex> lock(ctx.map_lock);
    if (!array_append(ctx.thread_channels, main)) {
      channel_term(*main);
      memory_decref(block);
      return false;
    }
    // Once listed the record stays until the context ends, even when opening fails.
    if (!channel_open(*main)) return false;
  }
  channel_init(m.loopback_a);
  channel_init(m.loopback_b);
  if (!channel_open(m.loopback_a) || !channel_open(m.loopback_b)) {
    channel_close(m.loopback_a);
    channel_close(m.loopback_b);
    return false;
  }
  hashtable_init(m.attached_nodes);
  hashtable_init(m.attached_sockets);
  if (array_size(m.attached_nodes.buckets) == 0 || array_size(m.attached_sockets.buckets) == 0) {
    hashtable_term(m.attached_nodes);
    hashtable_term(m.attached_sockets);
    channel_close(m.loopback_a);
    channel_close(m.loopback_b);
    return false;
  }
  m.channel = main;
  m.channel_active = nullptr;
  m.num_attached = 0;
  m.is_open = true;
  return true;
}

}  // namespace tl
