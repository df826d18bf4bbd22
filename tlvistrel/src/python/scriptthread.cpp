/*
 * Turns run requests into script runs, one after another, on a thread that owns the interpreter
 * handle. The message handler only queues a task during a pump; the loop in the thread function
 * then runs the tasks from the front and answers each request with an ack or a nack. A stop or the
 * end of the channel leaves the rest of the queue to be cancelled. The sending side builds the
 * matching request on the caller's own node and builder.
 */
#include "python/scriptthread.h"

#include "appenums.h"
#include "python/pythoninterp.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"

namespace {

void task_release(pythontask_t& t) {
  tl::string_term(t.script);
  tl::stringarray_term(t.argv);
  tl::stringarray_term(t.locals);
}

}  // namespace

// Acks with an empty object when the task's result is true. A false result, or a reply that could
// not be built or sent, falls through to the nack, so the requester is not left waiting.
void pythonserver_send_reply(pythonserver_t& server, tl::msgnode_t& node, tl::task_t<pythontask_t>* task) {
  const tl::msg_t* request = &tl::task_obj(task).header;
  bool sent = false;
  if (tl::task_result(task)) {
    tl::msgbuilder_t& b = server.builder;
    tl::msgbuilder_lock(b);
    tl::msg_t* reply = nullptr;
    sent = tl::msgbuilder_begin(b, tl::msg_id(request), tl::MSGDATATYPE_Object) && tl::msgbuilder_end(b, &reply) &&
           tl::msgnode_sendack(node, request, reply);
    tl::msgbuilder_unlock(b);
  }
  if (!sent) tl::msgnode_sendnack(node, request, nullptr);
}

// Answers first and discards afterwards, because discarding takes entries out of the list the
// first loop walks. A task with nothing pending has already been answered and released, so it is
// skipped.
void pythonserver_cancel(pythonserver_t& server, tl::msgnode_t& node) {
  for (tl::task_t<pythontask_t>* task : server.tracker.tasks) {
    if (task->num_pending == 0) continue;
    tl::task_cancel(task);
    pythonserver_send_reply(server, node, task);
    task_release(tl::task_obj(task));
  }
  while (tl::array_not_empty(server.tracker.tasks))
    tl::tasktracker_discard(server.tracker, tl::array_get(server.tracker.tasks, 0));
}

void pythonserver_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user) {
  pythonserver_t& server = *static_cast<pythonserver_t*>(user);
  if (tl::msg_type(msg) != tl::MSGTYPE_Request) return;
  tl::task_t<pythontask_t>* task = tl::tasktracker_append(server.tracker);
  if (!task) {
    tl::msgnode_sendnack(node, msg, nullptr);
    return;
  }
  pythontask_t& t = tl::task_obj(task);
  // The reply goes out long after this handler returns, so the header is copied; script, argv and
  // locals are read out here for the same reason.
  t.header = *msg;
  tl::string_init(t.script);
  tl::stringarray_init(t.argv);
  tl::stringarray_init(t.locals);
  const tl::msgdata_t* root = tl::msg_data(msg);
  if (tl::msg_id(msg) == PYTHONMSG_RunScript && tl::msgdata_get(root, nullptr, PYTHONFIELD_Script, t.script)) {
    tl::msgdata_get(root, nullptr, PYTHONFIELD_Argv, t.argv);
    tl::msgdata_get(root, nullptr, PYTHONFIELD_Locals, t.locals);
    return;
  }
  tl::task_cancel(task);
  pythonserver_send_reply(server, node, task);
  task_release(t);
  tl::tasktracker_discard(server.tracker, task);
}

void pythonnode_thread(void* p) {
  scriptthreadargs_t* args = static_cast<scriptthreadargs_t*>(p);
  if (!TL_ASSERT(args != nullptr) || !TL_ASSERT(args->node != nullptr)) return;
  tl::msgnode_t& node = *args->node;
  pythonserver_t server;
  tl::msgbuilder_init(server.builder);
  tl::tasktracker_init(server.tracker);
  pythoninterp_t interp;
  pythoninterp_init(interp);
  pythoninterp_set_apinode(interp, args->api_node);
  tl::msgchannel_setname(tl::msgnode_id(node), tl::string_make("pythonthread"));
  tl::msgnode_attach(node, pythonserver_handle, &server);
  for (;;) {
    tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
    if (tl::msgchannel_eom()) break;
    // Checked before every run: with two requests queued and a stop during the first, the first is
    // nacked because its run returns false, and the second never starts.
    while (!pythoninterp_is_stopped(interp) && !tl::msgchannel_eom() && tl::array_not_empty(server.tracker.tasks)) {
      tl::task_t<pythontask_t>* task = tl::array_get(server.tracker.tasks, 0);
      pythontask_t& t = tl::task_obj(task);
      tl::string_scope result;
      const bool ok = pythoninterp_run(interp, t.script, t.argv, t.locals, result);
      if (tl::task_decr(task, ok)) {
        pythonserver_send_reply(server, node, task);
        task_release(t);
      }
      tl::tasktracker_discard(server.tracker, task);
    }
    // A stop also cancels the requests sent before it that the script thread
    // had not taken in yet, however far its last pump got.
    if (pythoninterp_is_stopped(interp) && !tl::msgchannel_eom()) tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
    pythonserver_cancel(server, node);
    // Resumes only once the queue is empty; earlier, requests sent before the stop could still
    // run.
    if (pythoninterp_is_stopped(interp)) pythoninterp_resume(interp);
  }
  // The last pump may have queued requests before the channel ended; they are answered while the
  // node is still attached.
  pythonserver_cancel(server, node);
  pythoninterp_term(interp);
  tl::tasktracker_term(server.tracker);
  tl::msgbuilder_term(server.builder);
  tl::msgnode_detach(node);
}

// A null argv or locals leaves its field out, and the script then gets an empty list. The builder
// stays locked until the request is sent, since the message is built in it.
bool pythonscript_send(tl::msgnode_t& from, tl::msgbuilder_t& b, uint32_t script_node, const tl::string_t& path,
                       uint32_t user_id, const tl::stringarray_t* argv, const tl::stringarray_t* locals) {
  if (script_node == 0) return false;
  tl::msgbuilder_lock(b);
  tl::msg_t* msg = nullptr;
  const bool sent = tl::msgbuilder_begin(b, PYTHONMSG_RunScript, tl::MSGDATATYPE_Object) &&
                    tl::msgbuilder_add(b, PYTHONFIELD_Script, path) &&
                    (!argv || tl::msgbuilder_add(b, PYTHONFIELD_Argv, *argv)) &&
                    (!locals || tl::msgbuilder_add(b, PYTHONFIELD_Locals, *locals)) && tl::msgbuilder_end(b, &msg) &&
                    tl::msgnode_sendrequest(from, script_node, user_id, msg);
  tl::msgbuilder_unlock(b);
  return sent;
}
