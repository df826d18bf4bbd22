#include "datalock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "appinfo.h"
#include "tl/core/file.h"
#include "tl/core/log.h"

namespace {

constexpr const char* DATALOCK_FILE = "vistrel4.lock";

const char* product_name() {
  const appinfo_t* info = appinfo_get();
  return info ? tl::string_cstr(info->name) : "Vistrel 4";
}

// The file at its name, whatever stands there: never followed (a link would
// have the process id written over another file) and never waited on (a
// pipe). -1 with `cause` set when it is not a file that opens.
int open_holder(const tl::filename_t& file, int flags, const char*& cause) {
  const int fd = ::open(tl::filename_cstr(file), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    cause = std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    cause = "not a regular file";
    return -1;
  }
  return fd;
}

// The holder's process id as its file gives it; 0 when it gives none. The
// file is outside input: only a short run of digits counts.
long read_holder(const tl::filename_t& file) {
  const char* cause = nullptr;
  const int fd = open_holder(file, O_RDONLY, cause);
  if (fd < 0) return 0;
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  ::close(fd);
  if (n <= 0) return 0;
  long pid = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid * 10 + (text[i] - '0');
    if (pid > 0x7FFFFFFF) return 0;
  }
  return pid;
}

// Only the sentence of a second start reads it: the folder is locked
// whether or not it can be written. Null, or the cause when it cannot.
const char* write_holder(const tl::filename_t& file) {
  const char* cause = nullptr;
  const int fd = open_holder(file, O_RDWR | O_CREAT, cause);
  if (fd < 0) return cause;
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
  errno = 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, size_t(n), 0) != n) cause = std::strerror(errno ? errno : EIO);
  ::close(fd);
  return cause;
}

}  // namespace

void datalock_init(datalock_t& lock) { lock.fd = -1; }

void datalock_term(datalock_t& lock) {
  if (lock.fd >= 0) ::close(lock.fd);
  lock.fd = -1;
}

bool datalock_is_held(const datalock_t& lock) { return lock.fd >= 0; }

bool datalock_take(datalock_t& lock, const tl::dirname_t& folder, tl::string_t& why) {
  tl::string_clear(why);
  if (lock.fd >= 0) return true;
  tl::filesys_mkdir(folder);
  tl::filename_scope file;
  tl::filename_setf(file, folder, "%s", DATALOCK_FILE);
  // Not inherited: a program this one starts must not hold the folder after it.
  const int fd = ::open(tl::dirname_cstr(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "the data folder %s could not be opened for its lock (%s): running without it, so another %s may "
                   "use the folder at the same time",
                   tl::dirname_cstr(folder), std::strerror(errno), product_name());
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      const long holder = read_holder(file);
      if (holder > 0)
        tl::string_setf(why, "another %s (process %ld) uses the data folder: %s", product_name(), holder,
                        tl::dirname_cstr(folder));
      else
        tl::string_setf(why, "another %s uses the data folder: %s", product_name(), tl::dirname_cstr(folder));
      return false;
    }
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "the data folder's lock on %s could not be taken (%s): running without it, so another %s may use "
                   "the folder at the same time",
                   tl::dirname_cstr(folder), std::strerror(error), product_name());
    return true;
  }
  lock.fd = fd;
  if (const char* cause = write_holder(file))
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "the data folder's lock file %s could not be written (%s): the folder is locked all the same, but "
                   "another %s started on it cannot name this one's process",
                   tl::filename_cstr(file), cause, product_name());
  return true;
}
