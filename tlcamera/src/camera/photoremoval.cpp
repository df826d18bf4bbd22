// The one road by which a photo's file is removed (photoremoval.h).
#include "tl/camera/photoremoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tl/camera/photodigest.h"
#include "tl/core/file.h"
#include "tl/core/log.h"

namespace tl {

photofile_provenfn_t photofile_proven = nullptr;

photofileproof_t photo_file_proof(const photo_t& photo) {
  return photofileproof_t{photo.file_size,        photo.file_device, photo.file_inode,
                          photo.file_modified_ns, &photo.hash,       photo.file_digest};
}

int64_t photo_file_time_step_ns(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return 1;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44:      // FAT
    case 0x65735546:  // FUSE: FAT and exFAT among them, which keep no finer
      return 2000000000;
    case 0x2011BAB0: return 10000000;  // exFAT
    case 0x4244:                       // HFS
    case 0x482b:                       // HFS+
    case 0x9660:                       // ISO 9660
      return 1000000000;
    case 0x5346544e:  // NTFS
    case 0x7366746e:  // NTFS (ntfs3)
    case 0xFF534D42:  // SMB
    case 0xFE534D42:  // SMB 2 and 3
      return 100;
    default: return 1;
  }
}

namespace {

photoremoval_t left(const char* path, const char* why) {
  log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo file not removed, %s: %s", why, path);
  return PHOTOREMOVAL_Left;
}

// Whether the file open at fd gives the hash: all of its bytes, read here
// (not through the file cache, which may hold an earlier file of the name).
bool has_hash(int fd, const struct stat& st, const string_t& hash) {
  buffer_scope bytes;
  const size_t size = size_t(st.st_size);
  uint8_t* at = nullptr;
  if (!buffer_lock_exact(bytes, size, at)) return false;
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, at + got, size - got, off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  buffer_unlock(bytes, got);
  if (got != size) return false;
  string_scope now;
  string_setf(now, "%08X", buffer_hash(bytes));
  return string_insensitive_eq(now, hash);
}

// Whether the file's times say it is the one written: equal at the step its
// file system keeps them in (a file system that keeps only seconds shows a
// time without its nanoseconds).
bool same_time(int fd, int64_t recorded, int64_t now) {
  if (recorded <= 0 || recorded == now) return true;
  int64_t step = photo_file_time_step_ns(fd);
  if (now % 1000000000 == 0 && step < 1000000000) step = 1000000000;
  const int64_t apart = recorded > now ? recorded - now : now - recorded;
  return apart < step;
}

// Whether the file's bytes are the photo's: by its digest, else its hash;
// `known` false when the proof holds neither.
bool bytes_are_its(int fd, const struct stat& st, const photofileproof_t& proof, bool& known) {
  known = true;
  if (proof.digest != 0) {
    uint64_t digest = 0;
    return compute_photo_digest(fd, digest) && digest == proof.digest;
  }
  if (proof.hash && string_not_empty(*proof.hash)) return has_hash(fd, st, *proof.hash);
  known = false;
  return false;
}

}  // namespace

namespace {

// What a look at the file at the path found: `why` says what tells it from
// the photo's (null when it is the photo's); `fd` is left open on it (or -1)
// and `st` holds what it was.
struct look_t {
  photoproof_t found = PHOTOPROOF_Its;
  const char* why = nullptr;
  int error = 0;  // Unknown: the system's word
  int fd = -1;
  struct stat st;
};

void look(const char* path, const photofileproof_t& proof, look_t& l) {
  const auto unknown = [&](const char* why) {
    l.found = PHOTOPROOF_Unknown;
    l.why = why;
    l.error = errno;
  };
  const auto not_its = [&](const char* why) {
    l.found = PHOTOPROOF_NotIts;
    l.why = why;
  };
  if (::lstat(path, &l.st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      l.found = PHOTOPROOF_Missing;
    else
      unknown("it cannot be looked at");
    return;
  }
  if (S_ISDIR(l.st.st_mode)) return not_its("it is a folder");
  if (!S_ISREG(l.st.st_mode)) return not_its("it is not a file");
  l.fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (l.fd < 0) return unknown("it cannot be read");
  const bool tied = proof.device != 0 && proof.inode != 0;
  if (::fstat(l.fd, &l.st) != 0 || !S_ISREG(l.st.st_mode)) return not_its("it is not a file");
  const int64_t modified = filesys_time_ns(l.st.st_mtim);
  if (proof.size != 0 && uint64_t(l.st.st_size) != proof.size) return not_its("its size is not the photo's");
  if (!tied || uint64_t(l.st.st_dev) != proof.device || uint64_t(l.st.st_ino) != proof.inode ||
      !same_time(l.fd, proof.modified_ns, modified)) {
    // The tie does not hold (a replug, a remount, a copy back, or none at
    // all): the bytes say whose it is.
    bool known = false;
    if (!bytes_are_its(l.fd, l.st, proof, known))
      not_its(!known ? "nothing shows it is still the photo's"
              : tied ? "it is not the file the photo's save wrote"
                     : "its bytes are not the photo's");
  }
}

}  // namespace

photoremoval_t remove_photo_file(const filename_t& file, const photofileproof_t& proof) {
  const char* path = filename_cstr(file);
  if (!filename_is_valid(file)) return PHOTOREMOVAL_Missing;
  look_t l;
  look(path, proof, l);
  photoremoval_t result = PHOTOREMOVAL_Removed;
  if (l.found == PHOTOPROOF_Missing) {
    result = PHOTOREMOVAL_Missing;
  } else if (l.found == PHOTOPROOF_Unknown) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo file not removed, %s: %s (%s)", l.why, path,
               std::strerror(l.error));
    result = PHOTOREMOVAL_Left;
  } else if (l.found == PHOTOPROOF_NotIts) {
    result = left(path, l.why);
  }
  if (result == PHOTOREMOVAL_Removed && photofile_proven) photofile_proven(path);
  // Still the file looked at under that name.
  struct stat now;
  if (result == PHOTOREMOVAL_Removed &&
      (::lstat(path, &now) != 0 || now.st_dev != l.st.st_dev || now.st_ino != l.st.st_ino))
    result = left(path, "it changed while it was looked at");
  if (result == PHOTOREMOVAL_Removed && ::unlink(path) != 0) {
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "failed to remove photo file: %s (%s)", path, std::strerror(errno));
    result = PHOTOREMOVAL_Failed;
  }
  if (l.fd >= 0) ::close(l.fd);
  return result;
}

photoproof_t prove_photo_file(const filename_t& file, const photofileproof_t& proof) {
  if (!filename_is_valid(file)) return PHOTOPROOF_Missing;
  look_t l;
  look(filename_cstr(file), proof, l);
  if (l.fd >= 0) ::close(l.fd);
  if (l.found == PHOTOPROOF_Unknown)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo file not proven the photo's, %s: %s (%s)", l.why,
               filename_cstr(file), std::strerror(l.error));
  else if (l.found == PHOTOPROOF_NotIts)
    log_writef(LOGLEVEL_Warning, LOGMODULE_Camera, "photo file not the photo's, %s: %s", l.why, filename_cstr(file));
  return l.found;
}

}  // namespace tl
