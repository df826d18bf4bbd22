/*
 * Barcode text reaches the grid by two routes that end in much the same steps. A camera frame is
 * decoded inside the call, while a photo becomes a tracked task plus a request message, and
 * barcode_handle later matches the reply to that task. On a hit both routes store the text in the
 * options, restart the numbering where the options ask for it, and report through g_grid, which
 * all barcode_t records share. A record goes through init, open, its scans, close and term, in
 * that order.
 */
#include "barcode.h"

#include "appcontext.h"
#include "appenums.h"
#include "logic.h"
#include "options.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridphoto.h"

namespace {

barcodegrid_t g_grid = {tl::grid_add_barcode, tl::grid_set_scanned, tl::grid_set_sequence_num, tl::grid_set_batch_num};

// Takes the text as the current barcode; true when it changed.
bool take_barcode(options_t& options, tl::grid_t& grid, const tl::string_t& text) {
  // An unchanged text returns before options_commit, so reading the same code twice in a row
  // commits the options once.
  if (tl::string_eq(options.barcode, text)) return false;
  tl::string_set(options.barcode, text);
  options_commit(options, grid);
  return true;
}

// The caller needs both a non-null node and a non-zero id. With worker_id set, the record's own
// node is returned merely as the non-null value; otherwise the id is taken from the logic's node
// and is 0 when there is none.
tl::msgnode_t* worker_node(barcode_t& obj, uint32_t& id) {
  if (obj.worker_id != 0) {
    id = obj.worker_id;
    return &obj.node;
  }
  appcontext_scope ctx;
  tl::msgnode_t* node = logic_barcodenode(*appcontext_logic(ctx));
  id = node ? tl::msgnode_id(*node) : 0;
  return node;
}

}  // namespace

void barcode_set_grid(const barcodegrid_t& hooks) {
  // A null member leaves whatever hook is installed at that moment, so going back to the tl::
  // functions after a replacement takes passing them again.
  if (hooks.add_barcode) g_grid.add_barcode = hooks.add_barcode;
  if (hooks.set_scanned) g_grid.set_scanned = hooks.set_scanned;
  if (hooks.set_sequence_num) g_grid.set_sequence_num = hooks.set_sequence_num;
  if (hooks.set_batch_num) g_grid.set_batch_num = hooks.set_batch_num;
}

void barcode_init(barcode_t& obj) {
  tl::msgnode_init(obj.node);
  tl::msgbuilder_init(obj.builder);
  tl::tasktracker_init(obj.tracker);
  tl::barcodescanner_init(obj.scanner);
  obj.worker_id = 0;
}

void barcode_term(barcode_t& obj) {
  tl::barcodescanner_term(obj.scanner);
  tl::tasktracker_term(obj.tracker);
  tl::msgbuilder_term(obj.builder);
  tl::msgnode_term(obj.node);
}

void barcode_open(barcode_t& obj) {
  tl::msgchannel_setname(tl::msgnode_id(obj.node), tl::string_make("barcode"));
  // The record's address travels as the user pointer and is cast back in barcode_handle, so the
  // record must not move until barcode_close detaches the node.
  tl::msgnode_attach(obj.node, barcode_handle, &obj);
}

void barcode_close(barcode_t& obj) {
  const uint64_t n = tl::array_size(obj.tracker.tasks);
  if (n > 0) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "discarding %llu barcode scan requests",
                   static_cast<unsigned long long>(n));
    // Each pass takes index 0 afresh, because the loop ends only as discarding empties the array.
    while (tl::array_not_empty(obj.tracker.tasks)) {
      tl::task_t<tl::gridphoto_t*>* task = tl::array_get(obj.tracker.tasks, 0);
      tl::task_cancel(task);
      tl::tasktracker_discard(obj.tracker, task);
    }
  }
  tl::msgnode_detach(obj.node);
}

uint64_t barcode_num_pending(const barcode_t& obj) { return tl::array_size(obj.tracker.tasks); }

bool barcode_scan(barcode_t& obj, const tl::image_t& frame, tl::gridcamera_t* camera) {
  tl::string_scope text;
  if (!tl::barcodescanner_scan(obj.scanner, frame, text)) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "no barcode found");
    return false;
  }
  appcontext_scope ctx;
  options_t& options = *appcontext_options(ctx);
  tl::grid_t& grid = *appcontext_grid(ctx);
  // This comes first because add_barcode below receives options.barcode, not the local text.
  take_barcode(options, grid, text);
  // The next photo is the first of the new barcode.
  if (options.resetSequenceNumOnEdit) g_grid.set_sequence_num(grid, 1);
  if (options.resetBatchNumOnEdit) g_grid.set_batch_num(grid, 1);
  g_grid.add_barcode(grid, camera, options.barcode);
  return true;
}

void barcode_scan(barcode_t& obj, tl::gridphoto_t* photo) {
  if (!photo) return;
  if (!photo->is_saved || !tl::filename_is_valid(photo->photo.file)) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "not scanning a photo whose file is not on this computer: %s",
                   TL_LOG_TEXT(photo->photo.name));
    return;
  }
  uint32_t worker = 0;
  if (!worker_node(obj, worker) || worker == 0) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to send barcode request");
    return;
  }
  tl::task_t<tl::gridphoto_t*>* task = tl::tasktracker_insort(obj.tracker);
  if (!task) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to create barcode request");
    return;
  }
  // The task keeps the bare pointer until the reply, when barcode_handle reads the photo again, so
  // the photo must outlive its request.
  tl::task_obj(task) = photo;
  tl::msgbuilder_t& b = obj.builder;
  // The builder stays locked until the request has been sent, since the message is built with it.
  // The && chain stops at the first step that fails, and the unlock follows either way.
  tl::msgbuilder_lock(b);
  tl::msg_t* request = nullptr;
  const bool sent = tl::msgbuilder_begin(b, BARCODEMSG_ScanBarcode, tl::MSGDATATYPE_Object) &&
                    tl::msgbuilder_add(b, BARCODEFIELD_BarcodeFilename, tl::filename_str(photo->photo.file)) &&
                    tl::msgbuilder_end(b, &request) &&
                    tl::msgnode_sendrequest(obj.node, worker, task->mapping, request);
  tl::msgbuilder_unlock(b);
  if (!sent) {
    tl::task_cancel(task);
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to send barcode request");
  }
  tl::tasktracker_discard(obj.tracker, task);
}

void barcode_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user) {
  barcode_t& obj = *static_cast<barcode_t*>(user);
  if (tl::msg_type(msg) != tl::MSGTYPE_Reply || tl::msg_id(msg) != BARCODEMSG_ScanBarcode) return;
  tl::task_t<tl::gridphoto_t*>* task = tl::tasktracker_find_reply(obj.tracker, node, msg);
  if (!task) return;
  // A negative acknowledgement is recorded as a failure; nothing is applied to the photo until
  // task_decr returns true.
  if (!tl::task_decr(task, !tl::msg_nack(msg))) return;
  tl::gridphoto_t* photo = tl::task_obj(task);
  tl::string_scope text;
  // The field is read only after a successful result, so a failed request and a reply without the
  // field both count as not found.
  const bool found =
      tl::task_result(task) && tl::msgdata_getref(tl::msg_data(msg), nullptr, BARCODEFIELD_BarcodeInfo, text.value);
  appcontext_scope ctx;
  options_t& options = *appcontext_options(ctx);
  tl::grid_t& grid = *appcontext_grid(ctx);
  if (found) {
    take_barcode(options, grid, text);
    // The scanned photo itself becomes number 1, so the next one is 2.
    if (options.resetSequenceNumOnEdit) g_grid.set_sequence_num(grid, 2);
    if (options.resetBatchNumOnEdit) g_grid.set_batch_num(grid, 2);
  }
  // This runs on a miss too. options.barcode is then still the earlier barcode, so the receiver
  // has to go by found.
  g_grid.set_scanned(grid, photo, found, options.barcode, options.resetSequenceNumOnEdit, options.resetBatchNumOnEdit);
  if (found)
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "scanned barcode from photo: \"%s\" - %s", TL_LOG_TEXT(text),
                   TL_LOG_TEXT(photo->photo.name));
  else
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "no barcode found: %s", TL_LOG_TEXT(photo->photo.name));
  tl::tasktracker_discard(obj.tracker, task);
}
