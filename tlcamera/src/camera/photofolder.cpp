// The photo folder's state: one answer to "may this folder take photos, may
// it be made" (see photofolder.h).
#include "tl/camera/photofolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tl/camera/cameracontext.h"
#include "tl/core/context.h"
#include "tl/core/log.h"
#include "tl/core/ownfolder.h"

namespace tl {

namespace {

std::string folder_plain(const char* p, size_t n) {
  std::string s(p, n);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string folder_plain(const string_t& s) { return folder_plain(string_cstr(s), string_length(s)); }

std::string folder_parent(const std::string& p) {
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

bool folder_is_at_or_under(const std::string& p, const std::string& top) {
  if (top.empty() || p.size() < top.size() || p.compare(0, top.size(), top) != 0) return false;
  return p.size() == top.size() || top == "/" || p[top.size()] == '/';
}

// The memory read or changed under the context's lock by a callable.
template <typename F>
void with_memory(F&& f) {
  cameracontext_scope ctx;
  cameracontext_photo_folder(
      ctx, [](photofoldermemory_t& m, void* user) { (*static_cast<F*>(user))(m); }, &f);
}

// A folder is a mount point when it is on another device than its parent
// (or is the root). errno is kept for a failed stat of the folder itself.
enum mountseen_t { MOUNTSEEN_Mount, MOUNTSEEN_NoMount, MOUNTSEEN_Gone, MOUNTSEEN_Unseen };

mountseen_t folder_mount_seen(const std::string& p, int& error) {
  struct stat st, up;
  error = 0;
  if (::stat(p.c_str(), &st) != 0) {
    error = errno;
    return error == ENOENT || error == ENOTDIR ? MOUNTSEEN_Gone : MOUNTSEEN_Unseen;
  }
  const std::string parent = folder_parent(p);
  if (parent.empty() || p == "/") return MOUNTSEEN_Mount;
  if (::stat(parent.c_str(), &up) != 0) {
    error = errno;
    return MOUNTSEEN_Unseen;
  }
  return up.st_dev != st.st_dev || up.st_ino == st.st_ino ? MOUNTSEEN_Mount : MOUNTSEEN_NoMount;
}

// The nearest mount point at or above a folder that is there, the root left
// out (a root disk is never pulled); empty when none.
std::string nearest_mount(const std::string& folder) {
  for (std::string p = folder; !p.empty() && p != "/"; p = folder_parent(p)) {
    int error = 0;
    const mountseen_t seen = folder_mount_seen(p, error);
    if (seen == MOUNTSEEN_Mount) return p;
    if (seen != MOUNTSEEN_NoMount) return std::string();
  }
  return std::string();
}

struct observed_t {
  photofolderstate_t state = PHOTOFOLDERSTATE_There;
  std::string why;  // of an absent folder, for the log
};

// What the folder looks like now, given what is remembered of it.
observed_t observe(const std::string& folder, const photofoldermemory_t& m) {
  observed_t o;
  int error = 0;
  if (folder_is_at_or_under(folder, m.mount)) {
    const mountseen_t seen = folder_mount_seen(m.mount, error);
    if (seen != MOUNTSEEN_Mount) {
      o.state = PHOTOFOLDERSTATE_Absent;
      o.why = seen == MOUNTSEEN_Unseen
                  ? "cannot be looked at (" + m.mount + ": " + std::strerror(error) + ")"
                  : "is not there, its disk may be absent (" + m.mount + " is no longer a mount point)";
      return o;
    }
  }
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) {
    o.state = PHOTOFOLDERSTATE_Absent;
    if (!S_ISDIR(st.st_mode)) {
      o.why = "is no folder";
    } else if (::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
      o.why = "cannot be looked at (" + std::string(std::strerror(errno)) + ")";
    } else {
      o.state = PHOTOFOLDERSTATE_There;
    }
    return o;
  }
  error = errno;
  if (error != ENOENT && error != ENOTDIR) {
    o.state = PHOTOFOLDERSTATE_Absent;
    o.why = "cannot be looked at (" + std::string(std::strerror(error)) + ")";
    return o;
  }
  if (!m.seen) {
    o.state = PHOTOFOLDERSTATE_Missing;
    return o;
  }
  o.state = PHOTOFOLDERSTATE_Absent;
  o.why = "is not there, its disk may be absent or it was removed";
  return o;
}

// Forgets what was known of another folder.
// The id of the file system a folder is on (from its UUID on ext4, say):
// 0 when it gives none.
uint64_t file_system_id(const std::string& folder) {
  struct statfs fs;
  if (::statfs(folder.c_str(), &fs) != 0) return 0;
  uint32_t halves[2];
  static_assert(sizeof halves == sizeof fs.f_fsid, "two halves");
  std::memcpy(halves, &fs.f_fsid, sizeof halves);
  return uint64_t(halves[0]) << 32 | halves[1];
}

void memory_for(photofoldermemory_t& m, const std::string& folder) {
  if (m.folder == folder) return;
  m = photofoldermemory_t{};
  m.folder = folder;
}

}  // namespace

void photofolder_remember(const string_t& folder, const string_t& mount, const string_t& fallback) {
  const std::string f = folder_plain(folder);
  const std::string mp = folder_plain(mount);
  with_memory([&](photofoldermemory_t& m) {
    memory_for(m, f);
    m.fallback = string_bytes(fallback);
    // A mount point is one at or above the folder; another is not its.
    if (folder_is_at_or_under(f, mp)) m.mount = mp;
  });
}

void photofolder_pick(const string_t& folder) {
  const std::string f = folder_plain(folder);
  with_memory([&](photofoldermemory_t& m) {
    if (m.folder == f) {
      // Picked again: looked at afresh. One the user removed may be made
      // again; one whose disk is absent stays absent (the mount point is
      // kept), and says so once more.
      m.seen = false;
      m.absent = false;
      return;
    }
    memory_for(m, f);
  });
}

photofolderstate_t photofolder_check(const string_t& folder, int* out_turned) {
  if (out_turned) *out_turned = 0;
  const std::string f = folder_plain(folder);
  if (f.empty()) return PHOTOFOLDERSTATE_Missing;
  photofoldermemory_t known;
  with_memory([&](photofoldermemory_t& m) {
    memory_for(m, f);
    known = m;
  });
  const observed_t o = observe(f, known);
  int turned = 0;
  std::string fallback = known.fallback;
  with_memory([&](photofoldermemory_t& m) {
    if (m.folder != f) return;  // another folder picked meanwhile
    const bool absent = o.state == PHOTOFOLDERSTATE_Absent;
    if (absent != m.absent) turned = absent ? -1 : 1;
    m.absent = absent;
    if (o.state == PHOTOFOLDERSTATE_There) m.seen = true;
  });
  if (out_turned) *out_turned = turned;
  if (turned < 0) {
    cameracontext_scope ctx;
    string_scope set;
    cameracontext_fallback_path(ctx, set);
    if (string_not_empty(set)) fallback = string_bytes(set);
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo folder %s %s; photos go to the fallback folder: %s", f.c_str(),
               o.why.c_str(), fallback.c_str());
  } else if (turned > 0) {
    log_writef(LOGLEVEL_Info, LOGMODULE_Camera, "photo folder is there again, photos go to it: %s", f.c_str());
  }
  return o.state;
}

bool photofolder_prepare(const string_t& folder) {
  const photofolderstate_t state = photofolder_check(folder);
  if (state == PHOTOFOLDERSTATE_There) return true;
  if (state == PHOTOFOLDERSTATE_Absent) return false;
  if (!ownfolder_make(folder, get_empty_str())) return false;
  return photofolder_check(folder) == PHOTOFOLDERSTATE_There;
}

void photofolder_saved(const string_t& folder) {
  const std::string f = folder_plain(folder);
  if (f.empty()) return;
  bool look = false;
  with_memory([&](photofoldermemory_t& m) {
    memory_for(m, f);
    look = !m.mount_known;
  });
  struct stat st;
  const uint64_t device = ::stat(f.c_str(), &st) == 0 ? uint64_t(st.st_dev) : 0;
  const uint64_t id = device != 0 ? file_system_id(f) : 0;
  const std::string mount = look ? nearest_mount(f) : std::string();
  with_memory([&](photofoldermemory_t& m) {
    if (m.folder != f) return;
    m.seen = true;
    if (device != 0) m.device = device;
    // The first disk seen under a number keeps it: a file of a later disk
    // under the same number is then never taken for gone on the wrong one.
    bool known = id == 0;
    for (const auto& d : m.disk_ids) known = known || d.first == device;
    if (!known) m.disk_ids.emplace_back(device, id);
    if (look) {
      m.mount = mount;
      m.mount_known = true;
    }
  });
}

bool photofolder_mount(const string_t& folder, string_t& out_mount) {
  const std::string f = folder_plain(folder);
  bool known = false;
  std::string mount;
  with_memory([&](photofoldermemory_t& m) {
    known = !f.empty() && m.folder == f;
    mount = m.mount;
  });
  if (known) string_set(out_mount, mount.c_str(), mount.size());
  return known;
}

photofileseen_t photofolder_file_seen(const string_t& file, uint64_t device, std::string* out_folder) {
  if (out_folder) out_folder->clear();
  const std::string path = folder_plain(file);
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return PHOTOFILESEEN_There;
  const int error = errno;
  // Its own folder must be there, readable and on the file's device: a
  // folder that went (a disk pulled, a folder removed) proves nothing.
  const std::string dir = folder_parent(path);
  auto unseen = [&]() {
    if (out_folder) *out_folder = dir;
    return PHOTOFILESEEN_Unseen;
  };
  if ((error != ENOENT && error != ENOTDIR) || dir.empty() || ::stat(dir.c_str(), &st) != 0) return unseen();
  if (!S_ISDIR(st.st_mode)) return unseen();
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return unseen();
  ::close(fd);
  photofoldermemory_t known;
  with_memory([&](photofoldermemory_t& m) { known = m; });
  const bool in_known = folder_is_at_or_under(path, known.folder);
  if (device == 0 && in_known) device = known.device;
  if (device != 0) {
    // The disk the file was saved on: its device, and the id its file system
    // had there when one was seen (the same disk back under another number
    // has it; another disk under the file's number has not).
    uint64_t saved_id = 0;
    for (const auto& d : known.disk_ids)
      if (d.first == device) saved_id = d.second;
    const uint64_t id = saved_id != 0 ? file_system_id(dir) : 0;
    if (uint64_t(st.st_dev) == device)
      return saved_id == 0 || id == 0 || id == saved_id ? PHOTOFILESEEN_Gone : unseen();
    return saved_id != 0 && id == saved_id ? PHOTOFILESEEN_Gone : unseen();
  }
  // No device to hold it to: a remembered mount point still there shows the
  // disk is the one.
  if (folder_is_at_or_under(path, known.mount)) {
    int mount_error = 0;
    if (folder_mount_seen(known.mount, mount_error) != MOUNTSEEN_Mount) return unseen();
  }
  return PHOTOFILESEEN_Gone;
}

}  // namespace tl
