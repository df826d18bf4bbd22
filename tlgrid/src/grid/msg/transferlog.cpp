// TransferLog: this computer's log for whoever asks, and a peer's log saved
// in the data folder when it answers our request.
#include <cstdio>
#include <string>

#include "handler.h"
#include "tl/camera/gridfield.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/pathsafe.h"
#include "tl/grid/gridnode.h"

namespace tl {

namespace {

// The tail of the log file: at most GRIDMSG_LOG_MAX_BYTES from its end.
bool read_log_tail(buffer_t& out) {
  buffer_clear(out);
  const filename_t& path = get_logfile();
  // No log path means there is no tail to send; the caller then answers with a nack.
  if (string_is_empty(filename_str(path))) return false;
  fileinfo_t file;
  fileinfo_init(file);
  bool ok = fileinfo_open(file, path, FILEFLAG_Read);
  // Failures are carried in ok instead of returning early, so close and term below run on each
  // path after the open.
  if (ok) {
    FILE* fp = fileinfo_fp(file);
    ok = std::fseek(fp, 0, SEEK_END) == 0;
    const long end = ok ? std::ftell(fp) : -1;
    // Covers both a failed ftell, which gives -1, and an empty log, which gives 0.
    ok = end > 0;
    const uint64_t size = ok ? uint64_t(end) : 0;
    // With a cap of 100, a file of 250 bytes gives take 100 and a read from offset 150; a file of
    // 80 bytes is read whole from offset 0.
    const uint64_t take = size < GRIDMSG_LOG_MAX_BYTES ? size : GRIDMSG_LOG_MAX_BYTES;
    uint8_t* p = nullptr;
    ok = ok && std::fseek(fp, long(size - take), SEEK_SET) == 0 && buffer_lock(out, size_t(take), p);
    if (ok) {
      const size_t got = std::fread(p, 1, size_t(take), fp);
      // Unlocks with the count fread returned, which can be less than take.
      buffer_unlock(out, got);
      ok = got > 0;
    }
  }
  fileinfo_close(file);
  fileinfo_term(file);
  return ok;
}

// Each blank and separator of a peer's key and name becomes '_', so the
// name stays one file name inside the data folder.
void underscore_separators(std::string& name) {
  for (char& c : name)
    if (c == ' ' || c == ':' || c == '/' || c == '\\') c = '_';
}

}  // namespace

void gridmsg_handle_request_TransferLog(grid_t& grid, gridnode_t&, const msg_t* request, task_t<msg_t>* task) {
  if (!gridhandler::node_selection(grid, request)) task->ok = false;
  if (!task_decr(task, true)) return;
  if (!task_result(task)) {
    gridmsg_send_reply(grid, task);
    return;
  }
  // Expands the request's selection into node_list; this computer sends its log only if it is in
  // that list.
  grid_computelist(grid, grid.node_selection, grid.node_list);
  bool mine = false;
  for (const gridnode_t* n : grid.node_list) mine = mine || n == grid.local_node;
  // The local node is dereferenced for its key further down, so a null one has to leave here.
  if (!mine || !grid.local_node) {
    gridmsg_send_reply(grid, task);
    return;
  }
  const msg_t header = task_obj(task);
  // Flushed before the file is read, so that the tail includes the latest lines.
  log_flush();
  buffer_t bytes;
  buffer_init(bytes);
  bool sent = false;
  if (read_log_tail(bytes)) {
    msgbuilder_t& b = grid.msgbuilder;
    msgbuilder_lock(b);
    msg_t* reply = nullptr;
    // The reply names this computer as a Single selection with its key, because the receiving
    // handler saves nothing without that.
    sent = gridmsg_begin(grid, b, GRIDMSG_TransferLog) &&
           msgbuilder_add(b, GRIDFIELD_NodeSelection, gridnodeselectionmode_to_str(GRIDNODESELECTIONMODE_Single)) &&
           msgbuilder_add(b, GRIDFIELD_NodeKey, gridnode_get_key(*grid.local_node)) &&
           msgbuilder_add(b, GRIDFIELD_TransferData, bytes) && gridmsg_end(grid, b, MSGTYPE_Reply, &reply) &&
           gridmsg_sendack(grid, &header, reply);
    msgbuilder_unlock(b);
  }
  buffer_term(bytes);
  if (!sent) gridmsg_sendnack(grid, &header, nullptr);
}

// Only a reply that names the node it came from is saved: a peer cannot
// file its bytes under another computer's name.
void gridmsg_handle_reply_TransferLog(grid_t& grid, gridnode_t& node, const msg_t* reply) {
  const msgdata_t* data = msg_data(reply);
  if (msg_nack(reply) || !data) return;
  gridnodeselection_t& sel = grid.node_selection;
  buffer_t bytes;
  buffer_init(bytes);
  // The selection is parsed into the grid's shared node_selection, then has to resolve to the very
  // record the reply came in on.
  const bool named = gridmsg_get_nodeselection(grid, data, sel, false) && sel.mode == GRIDNODESELECTIONMODE_Single &&
                     sel.node == &node;
  const bool has_data = msgdata_getref(data, nullptr, GRIDFIELD_TransferData, bytes);
  if (!named && has_data)
    log_writef(LOGLEVEL_Warning, LOGMODULE_App, "remote node log from %s refused: it names another node",
               TL_LOG_TEXT(node.key));
  if (named && has_data) {
    std::string name = std::string(string_cstr(get_app_lname())) + "_log_" +
                       std::string(string_cstr(gridnode_get_key(node)), string_length(gridnode_get_key(node))) + "_" +
                       std::string(string_cstr(node.name), string_length(node.name)) + ".txt";
    underscore_separators(name);
    string_t relative, path;
    string_init(relative);
    string_init(path);
    string_set(relative, name.data(), name.size());
    // The name holds text chosen by the peer, so the join can still refuse it; the log then shows
    // the relative name, as there is no full path to show.
    if (!pathsafe_join(path, dirname_str(get_datadir()), relative)) {
      log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to save remote node log file: %s", TL_LOG_TEXT(relative));
    } else if (filesys_save(path, bytes, 0)) {
      log_writef(LOGLEVEL_Info, LOGMODULE_App, "remote node log transferred to: %s", TL_LOG_TEXT(path));
    } else {
      log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to save remote node log file: %s", TL_LOG_TEXT(path));
    }
    string_term(path);
    string_term(relative);
  }
  buffer_term(bytes);
}

}  // namespace tl
