// Shared test support, written once for every library's tests: the test main,
// assertion accounting, log capture, waiting, scoped records and files.
//
// [SECTION] Assertions and log capture
// [SECTION] Temporary folders and files
// [SECTION] Waiting
// [SECTION] Scoped records
// [SECTION] Leak check
// [SECTION] Children killed mid-write
// [SECTION] Children on a small disk
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tl/core/buffer.h"
#include "tl/core/config.h"
#include "tl/core/file.h"
#include "tl/core/hashtable.h"
#include "tl/core/json.h"
#include "tl/core/record.h"
#include "tl/core/resource.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"
#include "tl/core/vcard.h"

namespace tltest {

// ---- [SECTION] Assertions and log capture -------------------------------------------------------

// Names the application as the test main does (its data folder inside the
// temporary home); a test that restarts the runtime calls it after its init.
void configure_runtime();

// While one of these lives, TL_ASSERT failures are expected and counted here
// instead of failing the test.
struct expect_asserts {
  expect_asserts();
  ~expect_asserts();
  uint64_t count() const;
  expect_asserts(const expect_asserts&) = delete;
  expect_asserts& operator=(const expect_asserts&) = delete;

 private:
  uint64_t start_;
};

// Collects the log lines written while it lives (header included, line feed stripped).
struct log_capture {
  log_capture();
  ~log_capture();
  std::vector<std::string> lines() const;
  // True when some captured line contains the text.
  bool contains(const std::string& text) const;
  // How many captured lines contain the text.
  size_t count(const std::string& text) const;
  void clear();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// ---- [SECTION] Temporary folders and files ------------------------------------------------------

// The fresh temporary HOME of this test run.
const std::string& temp_home();
// A fresh, empty folder inside the temporary home for one test.
std::string make_temp_dir(const std::string& name);

// The name of a locale with a decimal comma ("xx_XX.UTF-8", made with
// localedef in a temporary folder), loadable while `with_locale_path` runs;
// empty when it could not be made.
std::string comma_locale();
// Runs `fn` with LOCPATH pointing at comma_locale()'s folder, as loading it
// (newlocale, setlocale) needs.
void with_locale_path(const std::function<void()>& fn);

// The file's bytes, or "<missing>" when it cannot be read.
std::string read_file(const std::string& path);
// Writes (or replaces) the file with exactly these bytes; a failure fails the test.
void write_file(const std::string& path, const std::string& bytes);
// Sets the file's access and modification times exactly.
void set_mtime(const std::string& path, int64_t sec, long nsec);
// True when a folder (or a link to one) stands at the path.
bool is_dir(const std::string& path);

// While it lives, no file of the process may grow past `bytes` (a full disk
// that stops root too): such a write fails with EFBIG, the signal it would
// raise ignored.
struct file_size_limit {
  explicit file_size_limit(uint64_t bytes);
  ~file_size_limit();
  file_size_limit(const file_size_limit&) = delete;
  file_size_limit& operator=(const file_size_limit&) = delete;

 private:
  uint64_t old_cur_;
  void (*old_handler_)(int);
};

// ---- [SECTION] Waiting --------------------------------------------------------------------------
//
// Tests wait for a condition with a generous bound, never for a fixed sleep.

constexpr int WAIT_SECONDS = 60;

// Polls the condition until it holds; false when the bound passed first.
template <typename F>
bool eventually(F condition, int seconds = WAIT_SECONDS) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Lets a group of threads meet, as often as they like; false when the others
// did not all come within the bound.
struct barrier {
  explicit barrier(int parties) : parties_(parties) {}
  bool arrive_and_wait();
  barrier(const barrier&) = delete;
  barrier& operator=(const barrier&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int waiting_ = 0;
  int generation_ = 0;
  const int parties_;
};

// ---- [SECTION] Scoped records -------------------------------------------------------------------
//
// The core's own aliases (tl::string_scope, tl::buffer_scope, ...) stand
// beside their types; these are the ones the tests need that the core headers
// do not declare.

using config_scope = tl::scoped<tl::config_t, tl::config_init, tl::config_term>;
using record_scope = tl::scoped<tl::record_t, tl::record_init, tl::record_term>;
using resource_scope = tl::scoped<tl::resource_t, tl::resource_init, tl::resource_term>;
using fileresource_scope = tl::scoped<tl::fileresource_t, tl::fileresource_init, tl::fileresource_term>;
using vcard_scope = tl::scoped<tl::vcard_t, tl::vcard_init, tl::vcard_term>;
template <typename T>
using array_scope = tl::scoped<tl::array_t<T>, tl::array_init<T>, tl::array_term<T>>;
template <typename T>
using hashtable_scope = tl::scoped<tl::hashtable_t<T>, tl::hashtable_init<T>, tl::hashtable_term<T>>;

// The text as a std::string (NUL bytes included).
std::string str(const tl::string_t& s);

// A scoped string holding a copy of the text (NUL bytes included).
struct text : tl::string_scope {
  text() = default;
  explicit text(const std::string& t);
};

// Sets one setting of the process's settings, registering it first.
void set_setting(const char* key, const std::string& value);

// The buffer's bytes as a list.
std::vector<uint8_t> bytes_of(const tl::buffer_t& b);

// A scoped buffer that borrows the bytes (no copy): they must outlive it.
struct bytes_view : tl::buffer_scope {
  explicit bytes_view(const std::vector<uint8_t>& bytes);
};

// ---- [SECTION] Leak check -----------------------------------------------------------------------

// Fails the test when tracked blocks did not return to where they were. The
// record name table keeps a bucket's storage once used, so the names of the
// test are listed once, all together, before the count is taken.
struct leakcheck {
  explicit leakcheck(std::initializer_list<const char*> names = {});
  ~leakcheck();
  leakcheck(const leakcheck&) = delete;
  leakcheck& operator=(const leakcheck&) = delete;

 private:
  uint32_t before_ = 0;
};

// ---- [SECTION] Children killed mid-write --------------------------------------------------------
//
// What a kill, a power loss or a full disk leaves of a file is shown by a
// child that writes it in a loop: this test program again, running only one
// child test, which skips unless it runs as such a child. The child reports
// every finished write; the parent kills it (SIGKILL) after a number of them,
// at a chosen moment of the next one, and removes the child's temporary home.

// In the child: the parent's payload, once the parent knows the child's home;
// null when this process is no such child.
const char* child_begin();
// In the child: one write finished; false once the parent stopped listening.
bool child_step_done();
// In the parent: runs `child_test` (a gtest filter) with the payload and
// kills it after `steps` finished writes, `moment` (0 to 1) of one write's
// time into the next. Returns the writes it saw.
int kill_child_after(const std::string& child_test, const std::string& payload, int steps, double moment);

// ---- [SECTION] Children on a small disk ---------------------------------------------------------
//
// A full disk, or a folder the process may not write, is shown by a child:
// this test program again, running only one child test in a private mount
// namespace with a small tmpfs of its own, so no real file system fills up.
// The child test skips unless it runs as such a child.

// What the child puts on its small disk while a trouble lives.
enum class disktrouble_t { NoFreeBlock, NoFreeInode, FolderNotWritable };
const char* disktrouble_name(disktrouble_t trouble);

// What became of a child in namespaces of its own.
struct child_run {
  bool passed = false;  // the child ran and its test passed
  std::string skipped;  // why no child could run (no namespace, no tmpfs); empty when one ran
};
using smalldisk_run = child_run;
// In the parent: runs `child_test` (a gtest filter) with the payload and a
// tmpfs of `bytes` bytes and `inodes` inodes mounted at a fresh folder that
// every user may enter; removes the child's temporary home and the folder.
smalldisk_run run_on_small_disk(const std::string& child_test, const std::string& payload, uint64_t bytes,
                                uint64_t inodes);
// In the child: the small disk's folder, or null when this process is no
// such child. The payload comes from child_begin().
const char* small_disk();

// ---- [SECTION] Children with mounts of their own -----------------------------------------------
//
// Disks that come and go (loop devices, FUSE mounts) are shown by a child:
// this test program again, running only one child test in a private mount
// namespace, so its mounts are seen by nobody else and end with it. The
// child test skips unless it runs as such a child (child_begin).
child_run run_in_private_mounts(const std::string& child_test, const std::string& payload);
// In the child: true when this process runs in such a namespace.
bool in_private_mounts();

// ---- [SECTION] Children in a network of their own -----------------------------------------------
//
// What needs a network setting only root may change (the loopback's
// multicast flag) runs in a child: this test program again, running only
// one child test in a network namespace of its own whose loopback is up
// with multicast on. The child test skips unless it runs as such a child
// (child_begin).
child_run run_in_own_network(const std::string& child_test, const std::string& payload);

// ---- [SECTION] Children without links ------------------------------------------------------
//
// A file system without a no-replace rename and without hard links (FAT,
// exFAT, some network mounts) is shown by a child: this test program again,
// running only one child test with a stand-in preloaded that makes those
// calls fail as such a file system does. The child test skips unless it
// runs as such a child.

// In the parent: runs `child_test` (a gtest filter) with the payload under
// the stand-in; removes the child's temporary home. `skipped` says why no
// child could run.
smalldisk_run run_without_links(const std::string& child_test, const std::string& payload);
// The same, killed (SIGKILL) once the child reported `steps` finished
// steps; `after` then sees the child's home, before it is removed. passed:
// the child was killed there.
child_run kill_child_without_links(const std::string& child_test, const std::string& payload, int steps,
                                   const std::function<void(const std::string& home)>& after);
// In the child: true when this process runs under the stand-in (and its
// calls fail as they should). The payload comes from child_begin().
bool without_links();

// Whether files in `dir` have neither a no-replace rename nor hard links, as
// on a FAT card served through FUSE: tried on a file of its own there.
bool lacks_links(const std::string& dir);

// The same kill as kill_child_without_links, with no stand-in: the child
// meets the file system it is given as it is (it shares this process's
// mounts).
child_run kill_child_at_step(const std::string& child_test, const std::string& payload, int steps,
                             const std::function<void(const std::string& home)>& after);

// ---- [SECTION] FAT cards ------------------------------------------------------------------------
//
// A real FAT file system for a child in private mounts (run_in_private_mounts):
// an image made by mkfs.vfat, served by fusefat (no hard links and no
// no-replace rename there, as with many cards read through FUSE), else
// mounted by the kernel's vfat on a loop device. Unmounted at its end.
struct fatcard {
  fatcard() = default;
  ~fatcard();
  fatcard(const fatcard&) = delete;
  fatcard& operator=(const fatcard&) = delete;
  // A fresh card at `at`, an empty folder: empty when it is mounted, else why not.
  std::string mount(const std::string& at);
  // Served by fusefat (else by the kernel).
  bool fuse() const { return daemon_ > 0; }

 private:
  std::string image_, at_;
  int daemon_ = -1;
  bool mounted_ = false;
};

// While it lives, a process run by root acts as the user nobody (the whole
// process, every thread), so modes bind it as they bind a user; false
// `active` (and no change) for a process not run by root.
struct as_nobody {
  as_nobody();
  ~as_nobody();
  bool active = false;
  as_nobody(const as_nobody&) = delete;
  as_nobody& operator=(const as_nobody&) = delete;

 private:
  std::vector<unsigned> groups_;
  unsigned egid_ = 0;
};

// While it lives, the trouble holds on the small disk: every free block taken
// (one file grown until the disk is full) or every free inode (empty files),
// the filler in "<disk>/filler"; or `folder` not writable while its files
// stay writable (as_nobody, so the folder's mode binds root too). Undone at
// its end.
struct disktrouble {
  disktrouble(disktrouble_t trouble, const std::string& disk, const std::string& folder);
  ~disktrouble();
  disktrouble(const disktrouble&) = delete;
  disktrouble& operator=(const disktrouble&) = delete;

 private:
  disktrouble_t trouble_;
  std::string filler_, folder_;
  unsigned folder_mode_ = 0;
  std::unique_ptr<as_nobody> nobody_;
};

}  // namespace tltest
