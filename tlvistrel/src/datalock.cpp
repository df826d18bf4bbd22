#include "datalock.h"

#include <fcntl.h>
#include <sys/file.h>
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

// The holder's process id as its file gives it; 0 when it gives none. The
// file is outside input: only a short run of digits counts.
long read_holder(int fd) {
  char text[24] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  long pid = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    pid = pid * 10 + (text[i] - '0');
    if (pid > 0x7FFFFFFF) return 0;
  }
  return pid;
}

void write_holder(int fd) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
  // Only the message of a second start reads it: a file that cannot be
  // written (a read-only folder) still locks.
  if (::ftruncate(fd, 0) != 0) return;
  (void)!::pwrite(fd, text, size_t(n), 0);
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
  int fd = ::open(tl::filename_cstr(file), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(tl::filename_cstr(file), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "the data folder's lock %s could not be opened (%s): running without it, so another %s may use "
                   "the folder at the same time",
                   tl::filename_cstr(file), std::strerror(errno), product_name());
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    write_holder(fd);
    lock.fd = fd;
    return true;
  }
  const int error = errno;
  if (error == EWOULDBLOCK) {
    const long holder = read_holder(fd);
    ::close(fd);
    if (holder > 0)
      tl::string_setf(why, "another %s (process %ld) uses the data folder: %s", product_name(), holder,
                      tl::dirname_cstr(folder));
    else
      tl::string_setf(why, "another %s uses the data folder: %s", product_name(), tl::dirname_cstr(folder));
    return false;
  }
  ::close(fd);
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                 "the data folder's lock %s could not be taken (%s): running without it, so another %s may use the "
                 "folder at the same time",
                 tl::filename_cstr(file), std::strerror(error), product_name());
  return true;
}
