// The writer of the photo record files (gridrecords.h).
#include "tl/grid/gridrecords.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/thread.h"

namespace tl {

struct gridrecordsimpl_t {
  struct job_t {
    std::string path;
    std::string text;
    bool remove;
  };
  std::mutex mutex;
  std::condition_variable wake;                    // a job or the end
  std::condition_variable done;                    // a job finished
  std::deque<job_t> jobs;                          // the front one runs while `running`
  uint64_t first_seq = 0;                          // sequence number of jobs.front()
  std::unordered_map<std::string, uint64_t> last;  // path -> sequence number of its last job
  bool running = false;
  bool ending = false;
  thread_t thread;
  void (*before)(void*, const char*) = nullptr;
  void* before_user = nullptr;
};

namespace {

void carry_out(const gridrecordsimpl_t::job_t& job) {
  const string_t path = string_make(job.path.c_str(), job.path.size());
  if (job.remove) {
    if (filesys_remove_file(path)) log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "file deleted: %s", job.path.c_str());
    return;
  }
  buffer_t data;
  buffer_init(data);
  buffer_setref(data, job.text.data(), job.text.size());
  // Saved as the camera database is (temporary file, sync, rename): a kill, a
  // power cut or a full disk mid-write leaves the previous record whole.
  const bool ok = !job.text.empty() && filesys_save(path, data, FILEFLAG_SafeSave | FILEFLAG_CreateDir);
  buffer_term(data);
  if (ok)
    log_writef(LOGLEVEL_Verbose, LOGMODULE_Camera, "photo persisted: %s", job.path.c_str());
  else
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to persist photo object: %s", job.path.c_str());
}

void body(void* context) {
  gridrecordsimpl_t& r = *static_cast<gridrecordsimpl_t*>(context);
  std::unique_lock<std::mutex> lock(r.mutex);
  for (;;) {
    r.wake.wait(lock, [&] { return !r.jobs.empty() || r.ending; });
    if (r.jobs.empty()) break;
    r.running = true;
    // The running job is never replaced, so its text can be taken.
    const gridrecordsimpl_t::job_t job = std::move(r.jobs.front());
    lock.unlock();
    if (r.before) r.before(r.before_user, job.path.c_str());
    carry_out(job);
    lock.lock();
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

void hand(gridrecords_t& obj, const filename_t& path, const string_t* text) {
  gridrecordsimpl_t::job_t job{std::string(filename_cstr(path), string_length(filename_str(path))),
                               text ? std::string(string_cstr(*text), string_length(*text)) : std::string(),
                               text == nullptr};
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

void gridrecords_write(gridrecords_t& obj, const filename_t& path, const string_t& text) { hand(obj, path, &text); }

void gridrecords_remove(gridrecords_t& obj, const filename_t& path) { hand(obj, path, nullptr); }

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
  delete r;
  obj.impl = nullptr;
}

}  // namespace tl
