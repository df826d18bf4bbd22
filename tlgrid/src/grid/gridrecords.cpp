// The writer of the photo record files (gridrecords.h).
#include "tl/grid/gridrecords.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/thread.h"

namespace tl {

// How soon the kept records are tried again while the data folder looks
// as if it takes them, and at most after tries it refused all the same.
constexpr int RECORDS_RETRY_MS = 500;
constexpr int RECORDS_RETRY_MAX_MS = 8000;

struct gridrecordsimpl_t {
  struct job_t {
    std::string path;
    std::string text;
    bool remove;
    std::string label;  // the photo's name, for the exit's word on records never written
  };
  // Records the data folder did not take (full, read-only): kept, by path,
  // and written again after each record it takes, on the writer's timer
  // once the folder looks as if it takes them, and at the end.
  struct unwritten_t {
    std::string text;
    std::string label;
  };
  std::map<std::string, unwritten_t> unwritten;
  std::mutex mutex;
  std::condition_variable wake;                    // a job or the end
  std::condition_variable done;                    // a job finished
  std::deque<job_t> jobs;                          // the front one runs while `running`
  uint64_t first_seq = 0;                          // sequence number of jobs.front()
  std::unordered_map<std::string, uint64_t> last;  // path -> sequence number of its last job
  bool running = false;
  bool retrying = false;            // the timer writes the kept records
  int retry_ms = RECORDS_RETRY_MS;  // longer after tries the folder refused
  bool ending = false;
  thread_t thread;
  void (*before)(void*, const char*) = nullptr;
  void* before_user = nullptr;
};

namespace {

bool save_record_text(const std::string& where, const std::string& text) {
  buffer_t data;
  buffer_init(data);
  buffer_setref(data, text.data(), text.size());
  // Saved as the camera database is (temporary file, sync, rename): a kill, a
  // power cut or a full disk mid-write leaves the previous record whole.
  const bool ok = !text.empty() &&
                  filesys_save(string_make(where.c_str(), where.size()), data, FILEFLAG_SafeSave | FILEFLAG_CreateDir);
  buffer_term(data);
  return ok;
}

// False for a record the data folder did not take.
bool carry_out(const gridrecordsimpl_t::job_t& job) {
  if (job.remove) {
    if (filesys_remove_file(string_make(job.path.c_str(), job.path.size())))
      log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "file deleted: %s", job.path.c_str());
    return true;
  }
  const bool ok = save_record_text(job.path, job.text);
  if (ok)
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "photo persisted: %s", job.path.c_str());
  else
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object: %s", job.path.c_str());
  return ok;
}

// The records kept for want of room, written again now that the data folder
// took one, as long as it takes them. Called and returning with the lock held.
void write_unwritten(gridrecordsimpl_t& r, std::unique_lock<std::mutex>& lock) {
  while (!r.unwritten.empty()) {
    const std::string path = r.unwritten.begin()->first;
    const gridrecordsimpl_t::unwritten_t kept = r.unwritten.begin()->second;
    lock.unlock();
    const bool ok = save_record_text(path, kept.text);
    lock.lock();
    if (!ok) return;
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo persisted once the data folder took it: %s", path.c_str());
    const auto it = r.unwritten.find(path);
    if (it != r.unwritten.end() && it->second.text == kept.text) r.unwritten.erase(it);
  }
}

// Whether the folder of the record looks as if it takes it: writable, with
// room and an inode free. Asked quietly, so a full disk is not tried (and
// logged) on every tick.
bool may_take(const std::string& path, size_t bytes) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct statvfs fs;
  if (::statvfs(folder.c_str(), &fs) != 0 || (fs.f_flag & ST_RDONLY) != 0) return false;
  if (fs.f_favail == 0 || uint64_t(fs.f_bavail) * fs.f_bsize < bytes + 2 * uint64_t(fs.f_bsize)) return false;
  return ::access(folder.c_str(), W_OK) == 0;
}

// The timer's try of the kept records, with the lock held and no job queued.
void retry_unwritten(gridrecordsimpl_t& r, std::unique_lock<std::mutex>& lock) {
  const auto first = r.unwritten.begin();
  if (!may_take(first->first, first->second.text.size())) return;
  const size_t before = r.unwritten.size();
  r.retrying = true;
  write_unwritten(r, lock);
  r.retrying = false;
  const bool refused = !r.unwritten.empty() && r.unwritten.size() == before;
  r.retry_ms = refused ? std::min(2 * r.retry_ms, RECORDS_RETRY_MAX_MS) : RECORDS_RETRY_MS;
  r.done.notify_all();
}

void body(void* context) {
  gridrecordsimpl_t& r = *static_cast<gridrecordsimpl_t*>(context);
  std::unique_lock<std::mutex> lock(r.mutex);
  for (;;) {
    const auto ready = [&] { return !r.jobs.empty() || r.ending; };
    if (r.unwritten.empty()) {
      r.wake.wait(lock, ready);
    } else if (!r.wake.wait_for(lock, std::chrono::milliseconds(r.retry_ms), ready)) {
      // Kept records and nothing handed since: the data folder may have
      // room again (a freed disk) with no photo to write after.
      if (!r.unwritten.empty()) retry_unwritten(r, lock);
      continue;
    }
    if (r.jobs.empty()) break;
    r.running = true;
    // The running job is never replaced, so its text can be taken.
    const gridrecordsimpl_t::job_t job = std::move(r.jobs.front());
    lock.unlock();
    if (r.before) r.before(r.before_user, job.path.c_str());
    const bool taken = carry_out(job);
    lock.lock();
    if (taken) r.retry_ms = RECORDS_RETRY_MS;
    if (taken)
      r.unwritten.erase(job.path);
    else
      r.unwritten[job.path] = gridrecordsimpl_t::unwritten_t{job.text, job.label};
    // Still running, so a flush waits for these too.
    if (taken && !job.remove) write_unwritten(r, lock);
    r.jobs.pop_front();
    ++r.first_seq;
    r.running = false;
    r.done.notify_all();
  }
}

// The writer, started with the first record; null when it cannot run.
gridrecordsimpl_t* writer(gridrecords_t& obj) {
  if (obj.closed) return nullptr;
  if (obj.impl) return obj.impl;
  gridrecordsimpl_t* r = new (std::nothrow) gridrecordsimpl_t;
  if (!r) return nullptr;
  thread_init(r->thread);
  r->before = obj.before;
  r->before_user = obj.before_user;
  if (!thread_run(r->thread, string_make("tl records"), body, r)) {
    thread_term(r->thread);
    delete r;
    log_writef(LOGLEVEL_Warning, LOGMODULE_App, "photo records are written on the grid's thread: no writer thread");
    return nullptr;
  }
  obj.impl = r;
  return r;
}

void hand(gridrecords_t& obj, const filename_t& path, const string_t* text, const string_t* label) {
  gridrecordsimpl_t::job_t job{std::string(filename_cstr(path), string_length(filename_str(path))),
                               text ? std::string(string_cstr(*text), string_length(*text)) : std::string(),
                               text == nullptr,
                               label ? std::string(string_cstr(*label), string_length(*label)) : std::string()};
  gridrecordsimpl_t* r = writer(obj);
  if (!r) {
    if (obj.before) obj.before(obj.before_user, job.path.c_str());
    carry_out(job);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    const auto it = r->last.find(job.path);
    const uint64_t end = r->first_seq + r->jobs.size();
    if (!job.remove && it != r->last.end() && it->second >= r->first_seq && it->second < end) {
      // The file's last job still waits (not the one running): a newer text replaces it.
      const uint64_t at = it->second - r->first_seq;
      if ((at > 0 || !r->running) && !r->jobs[at].remove) {
        r->jobs[at].text = std::move(job.text);
        r->jobs[at].label = std::move(job.label);
        return;
      }
    }
    r->last[job.path] = end;
    r->jobs.push_back(std::move(job));
    // The map keeps only what is still queued, so it stays as small as the queue.
    if (r->last.size() > 2 * r->jobs.size() + 64)
      for (auto i = r->last.begin(); i != r->last.end();) i = i->second < r->first_seq ? r->last.erase(i) : ++i;
  }
  r->wake.notify_one();
}

}  // namespace

void gridrecords_init(gridrecords_t& obj) {
  obj.impl = nullptr;
  obj.closed = false;
  obj.before = nullptr;
  obj.before_user = nullptr;
}

void gridrecords_term(gridrecords_t& obj) { gridrecords_close(obj); }

void gridrecords_write(gridrecords_t& obj, const filename_t& path, const string_t& text, const string_t& label) {
  hand(obj, path, &text, &label);
}

void gridrecords_write(gridrecords_t& obj, const filename_t& path, const string_t& text) {
  hand(obj, path, &text, nullptr);
}

void gridrecords_remove(gridrecords_t& obj, const filename_t& path) { hand(obj, path, nullptr, nullptr); }

void gridrecords_forget_unwritten(gridrecords_t& obj) {
  gridrecordsimpl_t* r = obj.impl;
  if (!r) return;
  std::unique_lock<std::mutex> lock(r->mutex);
  r->done.wait(lock, [&] { return r->jobs.empty() && !r->retrying; });
  r->unwritten.clear();
}

void gridrecords_flush(gridrecords_t& obj) {
  gridrecordsimpl_t* r = obj.impl;
  if (!r) return;
  std::unique_lock<std::mutex> lock(r->mutex);
  r->done.wait(lock, [&] { return r->jobs.empty(); });
}

void gridrecords_close(gridrecords_t& obj) {
  obj.closed = true;
  gridrecordsimpl_t* r = obj.impl;
  if (!r) return;
  {
    std::lock_guard<std::mutex> lock(r->mutex);
    r->ending = true;
  }
  r->wake.notify_one();
  // The thread ends once the queue is empty: everything handed is on disk.
  thread_wait(r->thread, 0, TIMEUNIT_Infinite);
  thread_term(r->thread);
  // A last try for the records the data folder did not take; those it still
  // does not take are named once: their photos are saved, without a record.
  std::unique_lock<std::mutex> lock(r->mutex);
  write_unwritten(*r, lock);
  if (!r->unwritten.empty()) {
    constexpr size_t NAMED = 50;
    std::string names;
    size_t n = 0;
    for (const auto& entry : r->unwritten) {
      if (n++ == NAMED) break;
      if (!names.empty()) names += ", ";
      names += entry.second.label.empty() ? entry.first : entry.second.label;
    }
    if (r->unwritten.size() > NAMED) names += " and " + std::to_string(r->unwritten.size() - NAMED) + " more";
    log_writef(LOGLEVEL_Error, LOGMODULE_App,
               "photo records not written, the data folder did not take them; the photos are saved without them (%zu): "
               "%s",
               r->unwritten.size(), names.c_str());
  }
  lock.unlock();
  delete r;
  obj.impl = nullptr;
}

}  // namespace tl
