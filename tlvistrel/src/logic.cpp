#include "logic.h"

#include "tl/core/log.h"
#include "tl/core/time.h"

namespace {

tl::msgnode_t* start_worker(tl::thread_t& thread, tl::msgnode_t& node, workerargs_t& args, const char* what,
                            const char* name, void (*body)(void*)) {
  if (tl::thread_is_running(thread)) return &node;
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "starting %s thread", what);
  args.node = &node;
  if (!tl::thread_run(thread, tl::string_make(name), body, &args)) return nullptr;
  tl::msgnode_wait(node, 0, tl::TIMEUNIT_Infinite);
  return &node;
}

}  // namespace

void logic_init(logic_t& obj) {
  for (tl::msgnode_t* node : {&obj.logic_node, &obj.image_node, &obj.barcode_node, &obj.script_node, &obj.camera_node})
    tl::msgnode_init(*node);
  obj.image_args = workerargs_t{nullptr};
  obj.barcode_args = workerargs_t{nullptr};
  obj.camera_args = workerargs_t{nullptr};
  for (tl::thread_t* t : {&obj.image_thread, &obj.barcode_thread, &obj.script_thread, &obj.camera_thread})
    tl::thread_init(*t);
}

void logic_term(logic_t& obj) {
  // Asserts for a worker still running.
  for (tl::thread_t* t : {&obj.image_thread, &obj.barcode_thread, &obj.script_thread, &obj.camera_thread})
    tl::thread_term(*t);
  for (tl::msgnode_t* node : {&obj.logic_node, &obj.image_node, &obj.barcode_node, &obj.script_node, &obj.camera_node})
    tl::msgnode_term(*node);
}

int logic_run(logic_t&) { return 0; }

tl::msgnode_t* logic_imagenode(logic_t& obj) {
  return start_worker(obj.image_thread, obj.image_node, obj.image_args, "image", "tl image", imagenode_thread);
}

tl::msgnode_t* logic_barcodenode(logic_t& obj) {
  return start_worker(obj.barcode_thread, obj.barcode_node, obj.barcode_args, "barcode", "tl barcode",
                      barcodenode_thread);
}

void logic_stop_workers(logic_t& obj) {
  for (tl::msgnode_t* node : {&obj.image_node, &obj.barcode_node, &obj.script_node, &obj.camera_node})
    tl::msgchannel_sendeom(tl::msgnode_id(*node));
  for (tl::thread_t* t : {&obj.image_thread, &obj.barcode_thread, &obj.script_thread, &obj.camera_thread})
    if (t->impl) tl::thread_wait(*t, 0, tl::TIMEUNIT_Infinite);
}
