// Tasks: requests that are answered once their forwarded requests have been.
//
// A task_t<T> is one pending operation of an owner: an id (`mapping`) that
// travels as the user_id of every request sent on its behalf, a count of open
// references (the owner's own work plus one per forwarded request), an ok flag
// that any failure clears, and the owner's payload T (for the grid and the
// camera server the header of the request being served). A tasktracker_t<T>
// holds the tasks of one owner, sorted by id unless it appends.
//
// Serving a request:
//   task = tasktracker_insort(tracker);             task_obj(task) = *request;
//   for each forward: if (msgnode_sendrequest(node, dst, task->mapping, msg)) task_incr(task);
//   own work done:    done = task_decr(task, ok);
//   for each reply:   if (task = tasktracker_find_reply(tracker, node, reply)) done = task_decr(task,
//   !msg_nack(reply)); when done:        answer with msgnode_sendack / msgnode_sendnack per task_result, once; after
//   every decrement: tasktracker_discard(tracker, task).
// tasktracker_find_reply passes over replies the bus did not match (late,
// repeated or invented by a peer) and ids no longer tracked, without an
// assertion, so a reply can never answer a task twice.
//
// A tracker and its tasks belong to the owner's thread; nothing is locked.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tl/core/array.h"
#include "tl/core/memory.h"
#include "tl/core/msgnode.h"

namespace tl {

constexpr uint32_t TASK_TAG = make_tag("tsk");

template <typename T>
struct task_t {
  static_assert(std::is_trivially_copyable<T>::value, "a task's payload is zero-filled and moved by byte copy");
  uint32_t mapping;      // the id; never 0
  uint32_t num_pending;  // open references
  bool ok;
  T payload;
};

template <typename T>
inline uint32_t key_of(const task_t<T>& t) {
  return t.mapping;
}

template <typename T>
struct tasktracker_t {
  uint32_t next_id;
  array_t<task_t<T>*> tasks;
};

template <typename T>
void tasktracker_init(tasktracker_t<T>& obj);
template <typename T>
void tasktracker_term(tasktracker_t<T>& obj);
// Null when the task cannot be made (the id stays used).
template <typename T>
task_t<T>* tasktracker_insort(tasktracker_t<T>& obj);
template <typename T>
task_t<T>* tasktracker_append(tasktracker_t<T>& obj);
// Owners look up only ids they handed out: an unknown id asserts.
template <typename T>
task_t<T>* tasktracker_find(tasktracker_t<T>& obj, uint32_t id);
// The live task a reply being handled on `node` answers, or null when the
// reply is to be ignored.
template <typename T>
task_t<T>* tasktracker_find_reply(tasktracker_t<T>& obj, const msgnode_t& node, const msg_t* reply);
// Releases the task once its count is 0; before that, nothing.
template <typename T>
void tasktracker_discard(tasktracker_t<T>& obj, task_t<T>* task);

template <typename T>
void task_incr(task_t<T>* obj);
// True when the count reached 0.
template <typename T>
bool task_decr(task_t<T>* obj, bool ok);
template <typename T>
void task_cancel(task_t<T>* obj);
template <typename T>
bool task_result(const task_t<T>* obj);
template <typename T>
T& task_obj(task_t<T>* obj);
template <typename T>
void task_term(task_t<T>* obj);

}  // namespace tl

#include "tl/core/inline/task.inl"
