// The grid's file worker: asking jobs on the grid's thread, running them on
// the worker's, and taking the answers back to the transfer.
//
// [SECTION] The messages
// [SECTION] The worker
// [SECTION] Asking and answers
#include "tl/grid/gridio.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/camera/photofile.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/resource.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridtask.h"
#include "tl/grid/gridtransfer.h"

namespace tl {

TL_ENUM_DEFINE(gridiokind, GRIDIOKIND, TL_GRIDIOKIND_LIST, Plain)

// ---- [SECTION] The messages ---------------------------------------------------------------------

namespace {

// Between the grid and its worker only, never on the wire.
constexpr uint16_t GRIDIOMSG_BASE = 2100;
constexpr uint16_t GRIDIOFIELD_Path = 2100;     // Str
constexpr uint16_t GRIDIOFIELD_Offset = 2101;   // U64
constexpr uint16_t GRIDIOFIELD_Size = 2102;     // U64
constexpr uint16_t GRIDIOFIELD_Token = 2103;    // U64: a pinned file resource
constexpr uint16_t GRIDIOFIELD_IsImage = 2104;  // Bool
constexpr uint16_t GRIDIOFIELD_Hash = 2105;     // Str
constexpr uint16_t GRIDIOFIELD_Error = 2106;    // Str
// Serve: what the reply names, as the grid would write it.
constexpr uint16_t GRIDIOFIELD_Address = 2107;   // Str; empty: no GRID header
constexpr uint16_t GRIDIOFIELD_Endpoint = 2108;  // Str
constexpr uint16_t GRIDIOFIELD_Mode = 2109;      // Str
constexpr uint16_t GRIDIOFIELD_Key = 2110;       // Str
// Save, Finish: where the photo is named (the download folder and its
// computed name); the answer's Name and Path are the name it got.
constexpr uint16_t GRIDIOFIELD_Folder = 2111;  // Str
constexpr uint16_t GRIDIOFIELD_Name = 2112;    // Str
// Write, Finish: the open descriptor of the photo's temporary (Path).
constexpr uint16_t GRIDIOFIELD_Fd = 2113;  // U64
// Save, Finish: the saved file's digest (photodigest_t), 0 when not known.
constexpr uint16_t GRIDIOFIELD_Digest = 2114;  // U64
// Remove: the proof that the file is the photo's (photofileproof_t), and
// the answer's photoremoval_t.
constexpr uint16_t GRIDIOFIELD_Device = 2115;    // U64
constexpr uint16_t GRIDIOFIELD_Inode = 2116;     // U64
constexpr uint16_t GRIDIOFIELD_Modified = 2117;  // U64: the nanoseconds' bits
constexpr uint16_t GRIDIOFIELD_Removal = 2118;   // U64
// Run: the work and its context, as addresses in this process.
constexpr uint16_t GRIDIOFIELD_Work = 2119;     // U64
constexpr uint16_t GRIDIOFIELD_Context = 2120;  // U64

std::atomic<void (*)(const char*)> removal_gate{nullptr};

uint16_t msg_of(gridiokind_t kind) { return uint16_t(GRIDIOMSG_BASE + kind); }

// Bytes to hand over: an anonymous file resource holding them (shared, not
// copied), pinned. 0 when that failed.
uint64_t pin_bytes(const buffer_t& data) {
  fileresource_t fr;
  fileresource_init(fr);
  uint64_t token = 0;
  file_t* file = nullptr;
  int64_t timestamp = 0;
  version_t version;
  version_init(version);
  if (resource_alloc(fr.resource) && fileresource_lock(fr, file, timestamp, version)) {
    buffer_set(file->buffer, data);
    version_alloc(version);
    if (fileresource_unlock(fr, file, 0, version)) token = fileresource_pin(fr);
  }
  version_term(version);
  fileresource_term(fr);
  return token;
}

void unpin_bytes(uint64_t token) {
  buffer_t bytes;
  buffer_init(bytes);
  gridio_take(token, bytes);
  buffer_term(bytes);
}

// ---- [SECTION] The worker -----------------------------------------------------------------------

struct answer_t {
  bool ok = true;
  uint64_t token = 0;
  uint64_t size = 0;
  bool has_size = false;
  uint64_t digest = 0;
  bool has_removal = false;
  uint32_t removal = 0;
  string_scope hash;
  string_scope error;
  string_scope name;  // Save, Finish: the photo's name under the folder
  string_scope file;  // and its file
};

void fail_with(answer_t& a, const char* what, int error) {
  a.ok = false;
  if (error != 0)
    string_setf(a.error, "%s: %s", what, std::strerror(error));
  else
    string_set(a.error, what);
}

// A text field of a request from the grid; empty when absent.
void text_of(const msgdata_t* data, uint16_t field, string_t& out) {
  if (!msgdata_getref(data, nullptr, field, out)) string_set(out, "");
}

// Serve: the reply is built here around the chunk, which is read from the
// file straight into its place; the grid only addresses and sends it.
void run_serve(gridioworker_t& w, const string_t& path, uint64_t offset, uint64_t size, const msgdata_t* data,
               answer_t& a) {
  const int fd = ::open(string_cstr(path), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fail_with(a, "not opened", fd < 0 ? errno : EINVAL);
    if (fd >= 0) ::close(fd);
    return;
  }
  const uint64_t total = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  if (total > GRIDTRANSFER_MAX_FILE_BYTES) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo of %llu bytes is more than a transfer carries: %s",
               static_cast<unsigned long long>(total), TL_LOG_TEXT(path));
    a.ok = false;
    string_set(a.error, "too large");
    ::close(fd);
    return;
  }
  uint64_t at = offset;
  if (at > total) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo transfer offset clamped to file size");
    at = total;
  }
  uint64_t n = size;
  if (n > GRIDTRANSFER_MAX_CHUNK_BYTES) n = GRIDTRANSFER_MAX_CHUNK_BYTES;
  if (n > total - at) n = total - at;
  string_scope address, endpoint, mode, key;
  text_of(data, GRIDIOFIELD_Address, address);
  text_of(data, GRIDIOFIELD_Endpoint, endpoint);
  text_of(data, GRIDIOFIELD_Mode, mode);
  text_of(data, GRIDIOFIELD_Key, key);
  // The fields and their order are gridmsg_build_reply_TransferPhoto's.
  msgbuilder_t& b = w.chunk_builder;
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  uint32_t node = 0;
  bool ok = msgbuilder_begin(b, GRIDMSG_TransferPhoto, MSGDATATYPE_Object);
  if (ok && string_not_empty(address))
    ok = msgbuilder_add(b, GRIDFIELD_NetworkAddress, address.get()) &&
         msgbuilder_add(b, GRIDFIELD_NetworkEndpoint, endpoint.get()) &&
         msgbuilder_add(b, GRIDFIELD_NetworkMode, mode.get());
  ok = ok && msgbuilder_add(b, CAMERAFIELD_PhotoSelection, photoselection_to_str(PHOTOSELECTION_Single)) &&
       msgbuilder_add(b, CAMERAFIELD_PhotoKey, key.get()) &&
       msgbuilder_add(b, GRIDFIELD_TransferOffset, unsigned(at)) &&
       msgbuilder_alloc_data(b, GRIDFIELD_TransferData, MSGDATATYPE_Raw, uint32_t(n), 1, node);
  if (ok && n > 0) {
    uint8_t* p = b.arena + node + reinterpret_cast<const msgdata_t*>(b.arena + node)->base_offset;
    uint64_t got = 0;
    int error = EIO;  // a file that shrank meanwhile ends early
    while (got < n) {
      const ssize_t r = ::pread(fd, p + got, size_t(n - got), off_t(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) error = errno;
      if (r <= 0) break;
      got += uint64_t(r);
    }
    if (got != n) {
      fail_with(a, "not read", error);
      ok = false;
    }
  }
  ok = ok && msgbuilder_end(b, &reply);
  if (ok) reply->msg_type = MSGTYPE_Reply;
  buffer_t shared;
  buffer_init(shared);
  if (ok && msgbuilder_share(b, shared)) a.token = pin_bytes(shared);
  buffer_term(shared);
  msgbuilder_unlock(b);
  ::close(fd);
  if (a.ok && a.token == 0) {
    a.ok = false;
    string_set(a.error, "reply not built");
  }
}

// The bytes a request hands over, taken over from their pin.
bool take_bytes(const msgdata_t* data, buffer_t& out) {
  unsigned long long token = 0;
  return msgdata_get(data, nullptr, GRIDIOFIELD_Token, token) && gridio_take(token, out);
}

// An image's hash, made from its bytes on a thread of its own while they
// are written.
struct hashjob_t {
  const buffer_t* bytes;
  const string_t* label;
  string_t* out;
};

void hash_body(void* context) {
  hashjob_t& job = *static_cast<hashjob_t*>(context);
  compute_photo_hash(*job.out, *job.label, *job.bytes);
}

// A photo's temporary, whole and synced, takes its unique name under the
// folder without replacing a file (a taken name moves it on to "_1", ...),
// as a camera's photo does; a failed commit keeps the temporary, whole and
// under its hidden name, so that the photo's bytes stay on the disk.
bool name_temp(const string_t& dir, const string_t& name, const string_t& temp, answer_t& a) {
  string_scope keep;
  filename_scope file;
  if (!photo_temp_commit(dir, name, keep, temp, nullptr, a.name, file)) {
    fail_with(a, "not named", 0);
    return false;
  }
  string_set(a.file, filename_str(file));
  return true;
}

// A photo held whole in memory: written as a camera's photo is, into a
// temporary beside its name, synced, then named (save_photo_file), its hash
// made meanwhile.
void run_save(const string_t& dir, const string_t& name, bool is_image, const msgdata_t* data, answer_t& a) {
  buffer_scope bytes;
  if (!take_bytes(data, bytes)) {
    a.ok = false;
    string_set(a.error, "no bytes");
    return;
  }
  string_scope hash;
  hashjob_t job{&bytes.get(), &name, &hash.get()};
  thread_t hasher;
  thread_init(hasher);
  const bool hashing = is_image && thread_run(hasher, string_make("tl transfer hash"), hash_body, &job);
  string_scope keep;
  filename_scope file;
  const bool saved = save_photo_file(dir, name, keep, bytes.get(), a.name, file, &a.error.get());
  if (saved)
    string_set(a.file, filename_str(file));
  else
    a.ok = false;
  if (hashing)
    thread_wait(hasher, 0, TIMEUNIT_Infinite);
  else if (is_image && saved)
    hash_body(&job);
  thread_term(hasher);
  if (saved) {
    string_set(a.hash, hash);
    a.digest = compute_photo_digest(bytes.get());
  }
}

// One chunk into the streamed photo's temporary, through the descriptor the
// transfer holds open until every job of it has come back.
void run_write(int fd, uint64_t offset, const msgdata_t* data, answer_t& a) {
  a.has_size = true;
  buffer_scope bytes;
  if (!take_bytes(data, bytes)) {
    a.ok = false;
    string_set(a.error, "no bytes");
    return;
  }
  if (fd < 0) {
    fail_with(a, "not opened", EBADF);
    return;
  }
  const uint8_t* p = buffer_ptr(bytes.get());
  const uint64_t n = buffer_num_bytes(bytes.get());
  while (a.size < n) {
    const ssize_t w = ::pwrite(fd, p + a.size, size_t(n - a.size), off_t(offset + a.size));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      fail_with(a, "not written", w < 0 ? errno : ENOSPC);
      break;
    }
    a.size += uint64_t(w);
  }
}

// After every write came back: the temporary synced and named, then an
// image hashed under its name. One that cannot be synced is removed (its
// bytes may not all be on the disk); one that cannot be named is kept.
void run_finish(const string_t& dir, const string_t& name, const string_t& temp, int fd, bool is_image, answer_t& a) {
  if (fd < 0 || ::fsync(fd) != 0) {
    fail_with(a, "not synced", fd < 0 ? EBADF : errno);
    ::unlink(string_cstr(temp));
    return;
  }
  // Its chunks may have come in any order: its digest is read back whole.
  const int in = ::open(string_cstr(temp), O_RDONLY | O_CLOEXEC);
  uint64_t digest = 0;
  if (in >= 0 && compute_photo_digest(in, digest)) a.digest = digest;
  if (in >= 0) ::close(in);
  if (!name_temp(dir, name, temp, a) || !is_image) return;
  filename_scope file;
  filename_set(file, a.file);
  // A hash that cannot be computed leaves the photo without one, as ever.
  compute_photo_hash(a.hash, file);
}

// A deleted photo's file, removed only while it is still the photo's; the
// proof may read it back whole, which is why it runs here.
void run_remove(const string_t& path, const msgdata_t* data, answer_t& a) {
  unsigned long long size = 0, device = 0, inode = 0, modified = 0, digest = 0;
  msgdata_get(data, nullptr, GRIDIOFIELD_Size, size);
  msgdata_get(data, nullptr, GRIDIOFIELD_Device, device);
  msgdata_get(data, nullptr, GRIDIOFIELD_Inode, inode);
  msgdata_get(data, nullptr, GRIDIOFIELD_Modified, modified);
  msgdata_get(data, nullptr, GRIDIOFIELD_Digest, digest);
  string_scope hash;
  text_of(data, GRIDIOFIELD_Hash, hash);
  if (void (*gate)(const char*) = removal_gate.load()) gate(string_cstr(path));
  photofileproof_t proof;
  proof.size = size;
  proof.device = device;
  proof.inode = inode;
  proof.modified_ns = int64_t(modified);
  proof.hash = &hash.get();
  proof.digest = digest;
  filename_scope file;
  filename_set(file, path);
  a.has_removal = true;
  a.removal = uint32_t(remove_photo_file(file, proof));
}

// A piece of the grid's file work, handed over by address: the grid leaves
// its context alone until the answer.
void run_work(const msgdata_t* data, answer_t& a) {
  unsigned long long work = 0, context = 0;
  if (!msgdata_get(data, nullptr, GRIDIOFIELD_Work, work) || work == 0) {
    a.ok = false;
    string_set(a.error, "no work");
    return;
  }
  msgdata_get(data, nullptr, GRIDIOFIELD_Context, context);
  reinterpret_cast<void (*)(void*)>(uintptr_t(work))(reinterpret_cast<void*>(uintptr_t(context)));
}

void worker_handle(msgnode_t& node, const msg_t* msg, void* userctx) {
  gridioworker_t& w = *static_cast<gridioworker_t*>(userctx);
  if (msg_type(msg) != MSGTYPE_Request) return;
  const msgdata_t* data = msg_data(msg);
  string_scope path, folder, name;
  unsigned long long offset = 0, size = 0, fd = ~0ull;
  bool is_image = false;
  answer_t a;
  if (!data || !msgdata_getref(data, nullptr, GRIDIOFIELD_Path, path.get())) {
    a.ok = false;
    string_set(a.error, "no path");
  } else {
    msgdata_get(data, nullptr, GRIDIOFIELD_Offset, offset);
    msgdata_get(data, nullptr, GRIDIOFIELD_Size, size);
    msgdata_get(data, nullptr, GRIDIOFIELD_IsImage, is_image);
    msgdata_get(data, nullptr, GRIDIOFIELD_Fd, fd);
    text_of(data, GRIDIOFIELD_Folder, folder);
    text_of(data, GRIDIOFIELD_Name, name);
    const int file = fd <= unsigned(INT32_MAX) ? int(fd) : -1;
    switch (int(msg_id(msg)) - GRIDIOMSG_BASE) {
      case GRIDIOKIND_Serve: run_serve(w, path, offset, size, data, a); break;
      case GRIDIOKIND_Save: run_save(folder, name, is_image, data, a); break;
      case GRIDIOKIND_Write: run_write(file, offset, data, a); break;
      case GRIDIOKIND_Finish: run_finish(folder, name, path, file, is_image, a); break;
      case GRIDIOKIND_Remove: run_remove(path, data, a); break;
      case GRIDIOKIND_Run: run_work(data, a); break;
      default:
        a.ok = false;
        string_set(a.error, "no such job");
        break;
    }
  }
  msgbuilder_t& b = w.builder;
  msgbuilder_lock(b);
  msg_t* reply = nullptr;
  bool built = msgbuilder_begin(b, msg_id(msg), MSGDATATYPE_Object);
  if (built && a.token) built = msgbuilder_add(b, GRIDIOFIELD_Token, static_cast<unsigned long long>(a.token));
  if (built && a.has_size) built = msgbuilder_add(b, GRIDIOFIELD_Size, static_cast<unsigned long long>(a.size));
  if (built && string_not_empty(a.hash)) built = msgbuilder_add(b, GRIDIOFIELD_Hash, a.hash.get());
  if (built && a.digest) built = msgbuilder_add(b, GRIDIOFIELD_Digest, static_cast<unsigned long long>(a.digest));
  if (built && a.has_removal)
    built = msgbuilder_add(b, GRIDIOFIELD_Removal, static_cast<unsigned long long>(a.removal));
  if (built && string_not_empty(a.error)) built = msgbuilder_add(b, GRIDIOFIELD_Error, a.error.get());
  if (built && string_not_empty(a.name))
    built = msgbuilder_add(b, GRIDIOFIELD_Name, a.name.get()) && msgbuilder_add(b, GRIDIOFIELD_Path, a.file.get());
  built = built && msgbuilder_end(b, &reply);
  if (!built) reply = nullptr;
  // A pin nobody takes over is let go of here.
  if (!(a.ok ? msgnode_sendack(node, msg, reply) : msgnode_sendnack(node, msg, reply)) && a.token) unpin_bytes(a.token);
  msgbuilder_unlock(b);
}

void worker_body(void* context) {
  gridioworker_t& w = *static_cast<gridioworker_t*>(context);
  // Behind the grid's thread when the processors are busy: a Delete's read-backs
  // and a transfer's reads may wait, a shot may not.
  const int tid = int(::syscall(SYS_gettid));
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, id_t(tid));
  if (errno == 0) (void)::setpriority(PRIO_PROCESS, id_t(tid), std::min(nice + 5, 19));
  if (!msgnode_attach(w.node, worker_handle, &w)) return;
  while (!msgchannel_eom()) msgchannel_pump(0, TIMEUNIT_Infinite);
  msgnode_detach(w.node);
}

// ---- [SECTION] Asking and answers ---------------------------------------------------------------

bool start_worker(gridio_t& io) {
  if (io.running) return true;
  if (!thread_run(io.thread, string_make("tl transfer"), worker_body, &io.worker)) return false;
  msgnode_wait(io.worker.node, 0, TIMEUNIT_Infinite);
  io.running = msgnode_is_attached(io.worker.node);
  if (!io.running) thread_wait(io.thread, 0, TIMEUNIT_Infinite);
  return io.running;
}

uint32_t index_of(const gridio_t& io, uint32_t id) {
  for (uint64_t i = 0; i < array_size(io.jobs); ++i)
    if (array_get(io.jobs, i).id == id) return uint32_t(i);
  return UINT32_MAX;
}

void handle_answer(msgnode_t& node, const msg_t* msg, void* userctx) {
  grid_t& grid = *static_cast<grid_t*>(userctx);
  gridio_t& io = grid.io;
  // Only the worker's answers to what was asked here.
  if (msg_type(msg) != MSGTYPE_Reply || msg_src(msg) != msgnode_id(io.worker.node) || !msgnode_reply_matched(node))
    return;
  const msgdata_t* data = msg_data(msg);
  const uint32_t at = index_of(io, msg_user_id(msg));
  if (at == UINT32_MAX) {
    // No job waits for it: a reply it pinned is let go of.
    unsigned long long token = 0;
    if (data && msgdata_get(data, nullptr, GRIDIOFIELD_Token, token)) unpin_bytes(token);
    return;
  }
  const gridiojob_t job = array_get(io.jobs, at);
  array_remove(io.jobs, at);
  gridioanswer_t answer;
  gridioanswer_init(answer);
  answer.ok = !msg_nack(msg);
  if (data) {
    unsigned long long u = 0;
    if (msgdata_get(data, nullptr, GRIDIOFIELD_Token, u)) answer.token = u;
    if (msgdata_get(data, nullptr, GRIDIOFIELD_Size, u)) answer.size = u;
    if (msgdata_get(data, nullptr, GRIDIOFIELD_Digest, u)) answer.digest = u;
    if (msgdata_get(data, nullptr, GRIDIOFIELD_Removal, u)) answer.removal = uint32_t(u);
    msgdata_getref(data, nullptr, GRIDIOFIELD_Hash, answer.hash);
    msgdata_getref(data, nullptr, GRIDIOFIELD_Error, answer.error);
    msgdata_getref(data, nullptr, GRIDIOFIELD_Name, answer.name);
    msgdata_getref(data, nullptr, GRIDIOFIELD_Path, answer.file);
  }
  if (string_is_empty(answer.error) && !answer.ok) string_set(answer.error, "no answer");
  if (job.kind == GRIDIOKIND_Remove)
    gridfilework_handle_removal(grid, job, answer);
  else if (job.kind == GRIDIOKIND_Run)
    gridfilework_handle_run(grid, job, answer);
  else
    gridtransfer_handle_io(grid, job, answer);
  gridioanswer_term(answer);
}

// Asks one job; the builder holds the request while `fill` adds its fields.
template <typename F>
bool ask(grid_t& grid, gridiokind_t kind, gridphoto_t* photo, const string_t& path, uint64_t offset, uint64_t size,
         const msg_t* request, F fill, uint32_t batch = 0) {
  gridio_t& io = grid.io;
  if (io.closed || !start_worker(io)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo file job %s not run: no file worker",
               string_cstr(gridiokind_to_str(kind)));
    return false;
  }
  gridiojob_t job;
  std::memset(static_cast<void*>(&job), 0, sizeof job);
  io.next_id = io.next_id == UINT32_MAX ? 1 : io.next_id + 1;
  job.id = io.next_id;
  job.kind = kind;
  job.photo = photo;
  job.serial = kind == GRIDIOKIND_Remove || kind == GRIDIOKIND_Run ? batch : photo->transfer_serial;
  if (request) job.request = *request;
  job.offset = offset;
  job.size = size;
  msgbuilder_t& b = io.builder;
  msgbuilder_lock(b);
  msg_t* msg = nullptr;
  bool ok = msgbuilder_begin(b, msg_of(kind), MSGDATATYPE_Object) && msgbuilder_add(b, GRIDIOFIELD_Path, path) &&
            fill(b) && msgbuilder_end(b, &msg) && array_append(io.jobs, job);
  if (ok && !msgnode_sendrequest(io.node, msgnode_id(io.worker.node), job.id, msg)) {
    array_remove(io.jobs, array_size(io.jobs) - 1);
    ok = false;
  }
  if (ok && kind != GRIDIOKIND_Remove && kind != GRIDIOKIND_Run) photo->transfer_jobs += 1;
  msgbuilder_unlock(b);
  if (!ok)
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo file job %s not asked: %s",
               string_cstr(gridiokind_to_str(kind)), TL_LOG_TEXT(photo ? photo->photo.computed_name : path));
  return ok;
}

// A request that did not go out gives its pin back.
template <typename F>
bool ask_with_bytes(grid_t& grid, gridiokind_t kind, gridphoto_t* photo, const string_t& path, uint64_t offset,
                    const buffer_t& bytes, F fill) {
  const uint64_t token = pin_bytes(bytes);
  if (token == 0) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo bytes not handed to the file worker: %s",
               TL_LOG_TEXT(photo->photo.computed_name));
    return false;
  }
  const bool asked = ask(grid, kind, photo, path, offset, buffer_num_bytes(bytes), nullptr, [&](msgbuilder_t& b) {
    return msgbuilder_add(b, GRIDIOFIELD_Offset, static_cast<unsigned long long>(offset)) &&
           msgbuilder_add(b, GRIDIOFIELD_IsImage, photo->photo.is_image) &&
           msgbuilder_add(b, GRIDIOFIELD_Token, static_cast<unsigned long long>(token)) && fill(b);
  });
  if (!asked) unpin_bytes(token);
  return asked;
}

}  // namespace

void gridioanswer_init(gridioanswer_t& a) {
  a.ok = false;
  a.token = 0;
  a.size = 0;
  a.digest = 0;
  a.removal = 0;
  string_init(a.hash);
  string_init(a.error);
  string_init(a.name);
  string_init(a.file);
}

void gridioanswer_term(gridioanswer_t& a) {
  string_term(a.hash);
  string_term(a.error);
  string_term(a.name);
  string_term(a.file);
}

void gridio_init(gridio_t& io) {
  msgnode_init(io.node);
  msgnode_init(io.worker.node);
  msgbuilder_init(io.worker.builder);
  msgbuilder_init(io.worker.chunk_builder);
  thread_init(io.thread);
  io.running = false;
  io.closed = false;
  msgbuilder_init(io.builder);
  array_init(io.jobs);
  io.next_id = 0;
}

void gridio_term(gridio_t& io) {
  TL_ASSERT_MSG(!io.running, "the file worker was ended");
  array_term(io.jobs);
  msgbuilder_term(io.builder);
  thread_term(io.thread);
  msgbuilder_term(io.worker.builder);
  msgbuilder_term(io.worker.chunk_builder);
  msgnode_term(io.worker.node);
  msgnode_term(io.node);
}

void gridio_open(grid_t& grid) {
  grid.io.closed = false;
  msgchannel_setname(msgnode_id(grid.io.node), string_make("gridio"));
  msgnode_attach(grid.io.node, handle_answer, &grid);
}

void gridio_close(grid_t& grid) {
  gridio_t& io = grid.io;
  io.closed = true;
  if (io.running) {
    msgchannel_sendeom(msgnode_id(io.worker.node));
    thread_wait(io.thread, 0, TIMEUNIT_Infinite);
    io.running = false;
    // Every answer is in this thread's channel now.
    if (array_not_empty(io.jobs) && msgnode_is_attached(io.node)) msgchannel_pump(0, TIMEUNIT_Zero);
  }
  if (array_not_empty(io.jobs))
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo file jobs without an answer: %llu",
               static_cast<unsigned long long>(array_size(io.jobs)));
  array_clear(io.jobs);
  if (msgnode_is_attached(io.node)) msgnode_detach(io.node);
}

uint32_t gridio_num_jobs(const grid_t& grid) { return uint32_t(array_size(grid.io.jobs)); }

bool gridio_serve(grid_t& grid, gridphoto_t* photo, const msg_t& request, uint64_t offset, uint64_t size) {
  return ask(grid, GRIDIOKIND_Serve, photo, filename_str(photo->photo.file), offset, size, &request,
             [&](msgbuilder_t& b) {
               const bool header = string_not_empty(grid.local_address);
               return msgbuilder_add(b, GRIDIOFIELD_Offset, static_cast<unsigned long long>(offset)) &&
                      msgbuilder_add(b, GRIDIOFIELD_Size, static_cast<unsigned long long>(size)) &&
                      msgbuilder_add(b, GRIDIOFIELD_Address, header ? grid.local_address : get_empty_str()) &&
                      msgbuilder_add(b, GRIDIOFIELD_Endpoint, grid.local_endpoint) &&
                      msgbuilder_add(b, GRIDIOFIELD_Mode, gridnetworkmode_to_str(grid.options.network_mode)) &&
                      msgbuilder_add(b, GRIDIOFIELD_Key, photo->photo.key);
             });
}

bool gridio_save(grid_t& grid, gridphoto_t* photo, const buffer_t& data) {
  const string_t& dir = grid.options.camera.download_path;
  return ask_with_bytes(grid, GRIDIOKIND_Save, photo, dir, 0, data, [&](msgbuilder_t& b) {
    return msgbuilder_add(b, GRIDIOFIELD_Folder, dir) &&
           msgbuilder_add(b, GRIDIOFIELD_Name, photo->photo.computed_name);
  });
}

bool gridio_write(grid_t& grid, gridphoto_t* photo, uint64_t offset, const buffer_t& chunk) {
  return ask_with_bytes(grid, GRIDIOKIND_Write, photo, photo->transfer_temp, offset, chunk, [&](msgbuilder_t& b) {
    return msgbuilder_add(b, GRIDIOFIELD_Fd, static_cast<unsigned long long>(photo->transfer_fd));
  });
}

bool gridio_remove(grid_t& grid, gridphoto_t* photo, const photofileproof_t& proof, uint32_t batch) {
  return ask(
      grid, GRIDIOKIND_Remove, photo, filename_str(photo->photo.file), 0, 0, nullptr,
      [&](msgbuilder_t& b) {
        return msgbuilder_add(b, GRIDIOFIELD_Size, static_cast<unsigned long long>(proof.size)) &&
               msgbuilder_add(b, GRIDIOFIELD_Device, static_cast<unsigned long long>(proof.device)) &&
               msgbuilder_add(b, GRIDIOFIELD_Inode, static_cast<unsigned long long>(proof.inode)) &&
               msgbuilder_add(b, GRIDIOFIELD_Modified, static_cast<unsigned long long>(proof.modified_ns)) &&
               msgbuilder_add(b, GRIDIOFIELD_Digest, static_cast<unsigned long long>(proof.digest)) &&
               msgbuilder_add(b, GRIDIOFIELD_Hash, proof.hash ? *proof.hash : get_empty_str());
      },
      batch);
}

bool gridio_run(grid_t& grid, void (*work)(void* context), void* context, uint32_t batch) {
  return ask(
      grid, GRIDIOKIND_Run, nullptr, get_empty_str(), 0, 0, nullptr,
      [&](msgbuilder_t& b) {
        return msgbuilder_add(b, GRIDIOFIELD_Work,
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(work))) &&
               msgbuilder_add(b, GRIDIOFIELD_Context,
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(context)));
      },
      batch);
}

void gridio_set_removal_gate(void (*gate)(const char* path)) { removal_gate.store(gate); }

bool gridio_take(uint64_t token, buffer_t& out) {
  buffer_clear(out);
  fileresource_t fr;
  fileresource_init(fr);
  const bool taken = token != 0 && fileresource_unpin(fr, token);
  if (taken) {
    buffer_set(out, file_buffer(fileresource_obj(fr)));
    // Emptied before it is let go of, so that the shared cache does not keep it.
    fileresource_release(fr);
    file_t* file = nullptr;
    int64_t timestamp = 0;
    version_t version;
    version_init(version);
    if (fileresource_lock(fr, file, timestamp, version)) fileresource_unlock(fr, nullptr, 0, version);
    version_term(version);
  }
  fileresource_term(fr);
  return taken;
}

bool gridio_finish(grid_t& grid, gridphoto_t* photo) {
  const string_t& dir = grid.options.camera.download_path;
  return ask(grid, GRIDIOKIND_Finish, photo, photo->transfer_temp, 0, 0, nullptr, [&](msgbuilder_t& b) {
    return msgbuilder_add(b, GRIDIOFIELD_IsImage, photo->photo.is_image) &&
           msgbuilder_add(b, GRIDIOFIELD_Fd, static_cast<unsigned long long>(photo->transfer_fd)) &&
           msgbuilder_add(b, GRIDIOFIELD_Folder, dir) &&
           msgbuilder_add(b, GRIDIOFIELD_Name, photo->photo.computed_name);
  });
}

}  // namespace tl
