// Inline part of task.h.
#pragma once

#include <cstring>

namespace tl {

namespace detail {

// Index of the task with `id`, by binary search when sorted, else by scan.
template <typename T>
bool task_locate(const tasktracker_t<T>& obj, uint32_t id, uint64_t& index) {
  if (obj.tasks.is_sorted) return array_search_<task_t<T>*, array_key_of>(obj.tasks, id, index, array_key_of());
  for (uint64_t i = 0; i < array_size(obj.tasks); ++i) {
    if (array_data(obj.tasks)[i]->mapping == id) {
      index = i;
      return true;
    }
  }
  return false;
}

template <typename T>
task_t<T>* task_create(tasktracker_t<T>& obj) {
  uint32_t id = obj.next_id == 0 ? 1 : obj.next_id;
  obj.next_id = id + 1;
  void* block = memory_alloc(sizeof(task_t<T>), alignof(task_t<T>), TASK_TAG, 0);
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(task_t<T>));
  task_t<T>* task = static_cast<task_t<T>*>(block);
  task->mapping = id;
  task->num_pending = 1;
  task->ok = true;
  return task;
}

}  // namespace detail

template <typename T>
void tasktracker_init(tasktracker_t<T>& obj) {
  obj.next_id = 1;
  array_init(obj.tasks);
}

template <typename T>
void tasktracker_term(tasktracker_t<T>& obj) {
  TL_ASSERT_MSG(array_is_empty(obj.tasks), "array_is_empty(obj.tasks)");
  array_term(obj.tasks);
}

template <typename T>
task_t<T>* tasktracker_insort(tasktracker_t<T>& obj) {
  task_t<T>* task = detail::task_create(obj);
  if (!task) return nullptr;
  TL_ASSERT_MSG(obj.tasks.is_sorted, "obj.is_sorted");
  uint64_t index = 0;
  array_search_<task_t<T>*, array_key_of>(obj.tasks, task->mapping, index, array_key_of());
  if (!array_insert_internal(obj.tasks, task, index)) {
    memory_decref(task);
    return nullptr;
  }
  return task;
}

template <typename T>
task_t<T>* tasktracker_append(tasktracker_t<T>& obj) {
  task_t<T>* task = detail::task_create(obj);
  if (!task) return nullptr;
  if (!array_append(obj.tasks, task)) {
    memory_decref(task);
    return nullptr;
  }
  return task;
}

template <typename T>
task_t<T>* tasktracker_find(tasktracker_t<T>& obj, uint32_t id) {
  TL_ASSERT_MSG(id != 0, "mapping != 0");
  // Binary search when sorted; an appending tracker is scanned.
  uint64_t index = 0;
  const bool ok = id != 0 && detail::task_locate(obj, id, index);
  if (!TL_ASSERT(ok)) return nullptr;
  return array_data(obj.tasks)[index];
}

template <typename T>
task_t<T>* tasktracker_find_reply(tasktracker_t<T>& obj, const msgnode_t& node, const msg_t* reply) {
  if (!reply || msg_type(reply) != MSGTYPE_Reply || !msgnode_reply_matched(node)) return nullptr;
  const uint32_t id = msg_user_id(reply);
  uint64_t index = 0;
  if (id == 0 || !detail::task_locate(obj, id, index)) return nullptr;  // cancelled and gone
  task_t<T>* task = array_data(obj.tasks)[index];
  return task->num_pending > 0 ? task : nullptr;
}

template <typename T>
void tasktracker_discard(tasktracker_t<T>& obj, task_t<T>* task) {
  if (!TL_ASSERT_MSG(task != nullptr, "task != nullptr")) return;
  if (!TL_ASSERT_MSG(task->mapping != 0, "task->mapping != 0")) return;
  if (task->num_pending > 0) return;
  uint64_t index = 0;
  const bool ok = detail::task_locate(obj, task->mapping, index) && array_data(obj.tasks)[index] == task;
  if (!TL_ASSERT(ok)) return;
  task_term(task);
  memory_decref(task);
  array_remove(obj.tasks, index);
}

template <typename T>
void task_incr(task_t<T>* obj) {
  if (!TL_ASSERT_MSG(obj != nullptr, "obj != nullptr")) return;
  if (!TL_ASSERT_MSG(obj->num_pending > 0, "obj->num_pending > 0")) return;
  obj->num_pending += 1;
}

template <typename T>
bool task_decr(task_t<T>* obj, bool ok) {
  if (!TL_ASSERT_MSG(obj != nullptr, "obj != nullptr")) return false;
  if (!TL_ASSERT_MSG(obj->num_pending > 0, "obj->num_pending > 0")) return false;
  if (!ok) obj->ok = false;
  obj->num_pending -= 1;
  return obj->num_pending == 0;
}

template <typename T>
void task_cancel(task_t<T>* obj) {
  if (!TL_ASSERT_MSG(obj != nullptr, "obj != nullptr")) return;
  obj->ok = false;
  obj->num_pending = 0;
}

template <typename T>
bool task_result(const task_t<T>* obj) {
  if (!TL_ASSERT_MSG(obj != nullptr, "obj != nullptr")) return false;
  return obj->ok;
}

template <typename T>
T& task_obj(task_t<T>* obj) {
  if (!TL_ASSERT_MSG(obj != nullptr, "obj != nullptr")) return array_dummy_<T>();
  return obj->payload;
}

template <typename T>
void task_term(task_t<T>* obj) {
  if (!TL_ASSERT_MSG(obj != nullptr, "obj != nullptr")) return;
  TL_ASSERT_MSG(obj->num_pending == 0, "obj.num_pending == 0");
}

}  // namespace tl
