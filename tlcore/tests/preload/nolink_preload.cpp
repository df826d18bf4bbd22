// A stand-in for a file system without a no-replace rename and without hard
// links (FAT, exFAT, some network mounts), preloaded into a test's child:
// renameat2 with RENAME_NOREPLACE fails with EINVAL, link and linkat with
// EPERM, as such a file system answers. Everything else is the real call.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

extern "C" {

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
  if (flags & RENAME_NOREPLACE) {
    errno = EINVAL;
    return -1;
  }
  using real_t = int (*)(int, const char*, int, const char*, unsigned int);
  static real_t real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "renameat2"));
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int link(const char*, const char*) {
  errno = EPERM;
  return -1;
}

int linkat(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}

}  // extern "C"
