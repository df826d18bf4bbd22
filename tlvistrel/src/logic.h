// The application logic's record: the worker threads' message nodes and
// handles, owned by the application context. Its run (start-up, the three
// modes, the tick and shutdown) comes with the logic's own change; until then
// logic_run brings nothing up and returns 0.
#pragma once

#include "thread/workers.h"
#include "tl/core/msgnode.h"
#include "tl/core/thread.h"

struct logic_t {
  tl::msgnode_t logic_node;
  tl::msgnode_t image_node;
  tl::msgnode_t barcode_node;
  tl::msgnode_t script_node;
  tl::msgnode_t camera_node;
  workerargs_t image_args;
  workerargs_t barcode_args;
  workerargs_t camera_args;
  tl::thread_t image_thread;
  tl::thread_t barcode_thread;
  tl::thread_t script_thread;
  tl::thread_t camera_thread;
};

void logic_init(logic_t& obj);
// The workers must have been ended (logic_stop_workers).
void logic_term(logic_t& obj);
int logic_run(logic_t& obj);

// Start the worker on first use and return its node once the worker has
// attached it; null when the thread could not be started.
tl::msgnode_t* logic_imagenode(logic_t& obj);
tl::msgnode_t* logic_barcodenode(logic_t& obj);
// End-of-messages to every worker node, then every started thread joined.
void logic_stop_workers(logic_t& obj);
