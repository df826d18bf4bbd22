/*
 * Keeps the connected function in an atomic, so connecting and asking need no lock.
 */
#include "python/scripthub.h"

#include <atomic>

namespace {
std::atomic<scripthub_node_t> g_node{nullptr};
}  // namespace

void scripthub_connect(scripthub_node_t fn) { g_node.store(fn); }

uint32_t scripthub_node_id() {
  const scripthub_node_t fn = g_node.load();
  return fn ? fn() : 0;
}
