// The script thread ("tl script"): serves RunScript requests, queued in
// arrival order and run one after another in the process-wide interpreter.
//
// Each request is answered with an ack when its script ended normally and a
// nack otherwise. A stop ends the running script and nacks the ones still
// queued; a stop while nothing runs nacks the next request instead of
// running it. RunScript requests that arrive while a script runs (the engine
// pumps this thread's messages inside its hooks) join the queue.
#pragma once

#include <cstdint>

#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/string.h"
#include "tl/core/task.h"

// The start record: the node first, as for every worker.
struct scriptthreadargs_t {
  tl::msgnode_t* node;
  uint32_t api_node;
};

struct pythontask_t {
  tl::msg_t header;  // of the RunScript request, to answer it later
  tl::string_t script;
  tl::stringarray_t argv;
  tl::stringarray_t locals;  // name and value alternately
};

struct pythonserver_t {
  tl::msgbuilder_t builder;
  tl::tasktracker_t<pythontask_t> tracker;
};

void pythonnode_thread(void* args);
void pythonserver_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user);
void pythonserver_send_reply(pythonserver_t& server, tl::msgnode_t& node, tl::task_t<pythontask_t>* task);
void pythonserver_cancel(pythonserver_t& server, tl::msgnode_t& node);

// Builds a RunScript request for the file and sends it from `from` to the
// script thread's node; false when it could not be built or sent. `argv`
// follows the script's own path in its sys.argv; `locals` holds name and
// value alternately. Null leaves a field out; an empty list is sent empty.
bool pythonscript_send(tl::msgnode_t& from, tl::msgbuilder_t& builder, uint32_t script_node, const tl::string_t& path,
                       uint32_t user_id, const tl::stringarray_t* argv = nullptr,
                       const tl::stringarray_t* locals = nullptr);
