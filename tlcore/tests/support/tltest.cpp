// The test main shared by every library's test executable (a private HOME, a
// fixed locale and time zone, the runtime up around the tests, and a test
// failure for every assertion the test did not expect), and the helpers of
// tltest.h.
#include "tltest.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/runtime.h"

namespace tltest {

namespace {
// Counts the expect_asserts objects alive in the process. A count rather than a flag lets them
// nest: leaving the inner one still leaves the outer one in force.
std::atomic<int> g_expect_depth{0};
std::atomic<uint64_t> g_expected{0};
std::string g_home;

// Guards g_captures. on_log_line takes this mutex first and a capture's mutex_ second, so code
// that holds a mutex_ must not ask for this one.
std::mutex g_capture_mutex;
std::vector<log_capture*> g_captures;

void on_assert(const char* text, void*) {
  // The depth is shared by all threads: an assertion raised on a worker is expected too while some
  // test thread holds an expect_asserts.
  if (g_expect_depth.load() > 0) {
    g_expected.fetch_add(1);
    return;
  }
  ADD_FAILURE() << "unexpected assertion: " << text;
}

void on_log_line(const tl::string_t& line, void*) {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  // Without a capture the line is dropped before its text is copied.
  if (g_captures.empty()) return;
  std::string text(tl::string_cstr(line), tl::string_length(line));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  for (log_capture* c : g_captures) {
    std::lock_guard<std::mutex> l(c->mutex_);
    c->lines_.push_back(text);
  }
}
}  // namespace

// Remembers the runtime's running total, so count() gives just the assertions raised since. An
// assertion inside a nested scope counts for the outer object as well.
expect_asserts::expect_asserts() : start_(tl::debug_assert_count()) { g_expect_depth.fetch_add(1); }
expect_asserts::~expect_asserts() { g_expect_depth.fetch_sub(1); }
uint64_t expect_asserts::count() const { return tl::debug_assert_count() - start_; }

log_capture::log_capture() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  g_captures.push_back(this);
}
// Taking the global mutex waits for a log line that is being handed out. Once the entry is erased
// no logging thread can reach this object, so its members can go.
log_capture::~log_capture() {
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  for (size_t i = 0; i < g_captures.size(); ++i)
    if (g_captures[i] == this) {
      g_captures.erase(g_captures.begin() + long(i));
      break;
    }
}
std::vector<std::string> log_capture::lines() const {
  std::lock_guard<std::mutex> l(mutex_);
  return lines_;
}
size_t log_capture::count(const std::string& text) const {
  size_t n = 0;
  // lines() copies under the lock and the search runs on the copy. A line counts once however
  // often it holds the text: "aa" in the single line "aaaa" gives 1.
  for (const std::string& line : lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

bool log_capture::contains(const std::string& text) const {
  std::lock_guard<std::mutex> l(mutex_);
  for (const auto& line : lines_)
    if (line.find(text) != std::string::npos) return true;
  return false;
}
void log_capture::clear() {
  std::lock_guard<std::mutex> l(mutex_);
  lines_.clear();
}

const std::string& temp_home() { return g_home; }

void configure_runtime() { tl::configure(tl::string_make("Vistrel 4"), tl::string_make("v4.26"), 0); }

std::string make_temp_dir(const std::string& name) {
  std::string base = g_home + "/t-" + name + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X in place, so it needs a writable buffer with its
  // own terminating zero.
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return std::string();
  return std::string(buf.data());
}

namespace {
std::string g_locale_dir;
}  // namespace

void with_locale_path(const std::function<void()>& fn) {
  const char* old_path = std::getenv("LOCPATH");
  // Copied before setenv, which may invalidate the text getenv pointed to.
  const std::string saved = old_path ? old_path : "";
  setenv("LOCPATH", g_locale_dir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
  __lsan_disable();  // the C library keeps the LOCPATH list of a loaded locale for good
#endif
  // LOCPATH belongs to the whole process and is changed only for this call, so fn has to load its
  // locale before it returns.
  fn();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_enable();
#endif
  // A variable that was not set is removed again, since an empty LOCPATH is not the same as none.
  if (old_path)
    setenv("LOCPATH", saved.c_str(), 1);
  else
    unsetenv("LOCPATH");
}

std::string comma_locale() {
  // Built on the first call and kept for the process. A failure is kept too: later calls then
  // return the same empty name without trying again.
  static const std::string name = [] {
    g_locale_dir = make_temp_dir("comma-locale");
    {
      // The inner block closes the stream, so the whole definition is in the file before localedef
      // reads it.
      std::ofstream def(g_locale_dir + "/comma");
      def << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
             "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n";
    }
    const std::string cmd =
        "localedef -c -i '" + g_locale_dir + "/comma' -f UTF-8 '" + g_locale_dir + "/xx_XX.utf8' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    // The exit status of localedef is not used; what counts is whether newlocale can load the
    // result. glibc looks up the codeset UTF-8 in its normalized form utf8, hence the folder name
    // xx_XX.utf8 for the locale xx_XX.UTF-8.
    locale_t probe = locale_t(0);
    with_locale_path([&probe] { probe = newlocale(LC_NUMERIC_MASK, "xx_XX.UTF-8", locale_t(0)); });
    if (probe == locale_t(0)) return std::string();
    freelocale(probe);
    return std::string("xx_XX.UTF-8");
  }();
  return name;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A text instead of an empty string keeps a file that cannot be opened apart from an empty one,
  // and shows up plainly in a failed comparison.
  if (!in) return "<missing>";
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing flushes the buffer, so an error that appears only then, such as a full disk, is still
  // seen by the check that follows.
  out.close();
  EXPECT_TRUE(out.good()) << "could not write " << path;
}

bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void set_mtime(const std::string& path, int64_t sec, long nsec) {
  struct timespec times[2];
  times[0].tv_sec = time_t(sec);
  times[0].tv_nsec = nsec;
  // The access time gets the same value as the modification time, as utimensat sets both.
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Only the soft limit is lowered, so it can be raised again without privileges. With SIGXFSZ
// ignored, a write past the limit fails with EFBIG instead of ending the process. Both settings
// hold for the whole process, not just the calling thread.
file_size_limit::file_size_limit(uint64_t bytes) {
  struct rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  old_cur_ = uint64_t(limit.rlim_cur);
  old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = rlim_t(bytes);
  EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
}

file_size_limit::~file_size_limit() {
  // Read again so that the hard limit is passed back as it stands; only the soft one is restored.
  struct rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = rlim_t(old_cur_);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, old_handler_);
}

bool barrier::arrive_and_wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The generation tells this round from the next. With two parties, the first waits on generation
  // 0; the second resets waiting_ to 0 and moves to generation 1. The first then gets through even
  // if the barrier is already in use for another round, which a test of waiting_ could not tell.
  const int gen = generation_;
  if (++waiting_ == parties_) {
    waiting_ = 0;
    ++generation_;
    cv_.notify_all();
    return true;
  }
  // The predicate guards against spurious wakeups; false means the round was not complete within
  // WAIT_SECONDS.
  return cv_.wait_for(lock, std::chrono::seconds(WAIT_SECONDS), [&] { return generation_ != gen; });
}

std::string str(const tl::string_t& s) { return std::string(tl::string_cstr(s), tl::string_length(s)); }

std::vector<uint8_t> bytes_of(const tl::buffer_t& b) {
  const uint8_t* p = tl::buffer_ptr(b);
  // A null pointer gives an empty vector, without arithmetic on it.
  return p ? std::vector<uint8_t>(p, p + tl::buffer_num_bytes(b)) : std::vector<uint8_t>();
}

text::text(const std::string& t) { tl::string_set(value, t.data(), t.size()); }

void set_setting(const char* key, const std::string& value) {
  config_scope c;
  tl::config_register(c, tl::string_make(key), tl::get_empty_str());
  tl::config_set(c, text(value).value);
}

bytes_view::bytes_view(const std::vector<uint8_t>& bytes) {
  // An empty vector may have a null data(), so value is then left as it was.
  if (!bytes.empty()) tl::buffer_setref(value, bytes.data(), bytes.size());
}

// Resolves and ends each record once before taking the baseline. Whatever the first use of a
// record leaves allocated is then part of before_ and not reported as a leak of the test.
leakcheck::leakcheck(std::initializer_list<const char*> names) {
  std::vector<tl::record_t> warm(names.size());
  size_t i = 0;
  for (const char* n : names) {
    tl::record_init(warm[i]);
    EXPECT_TRUE(tl::record_resolve(warm[i++], tl::RECORDSLOT_Slot1, tl::string_make(n)));
  }
  for (tl::record_t& r : warm) tl::record_term(r);
  before_ = tl::memory_num_leaks();
}

leakcheck::~leakcheck() { EXPECT_EQ(tl::memory_num_leaks(), before_); }

namespace {
const char* const k_child_payload = "TLTEST_CHILD_PAYLOAD";
const char* const k_child_fd = "TLTEST_CHILD_FD";

int child_fd() {
  const char* fd = std::getenv(k_child_fd);
  // -1 tells that this process was not started as a child.
  return fd ? std::atoi(fd) : -1;
}
}  // namespace

// Gives nullptr in an ordinary run, by which the child test can tell that it has no work. The home
// line must be the first thing in the pipe: the parent reads up to the newline and takes the bytes
// after it as steps.
const char* child_begin() {
  const char* payload = std::getenv(k_child_payload);
  const int fd = child_fd();
  if (!payload || fd < 0) return nullptr;
  const std::string home = g_home + "\n";
  if (::write(fd, home.data(), home.size()) != ssize_t(home.size())) return nullptr;
  return payload;
}

bool child_step_done() {
  const int fd = child_fd();
  // One byte stands for one step; the parent counts bytes and does not look at their value.
  return fd >= 0 && ::write(fd, "s", 1) == 1;
}

namespace {
const char* const k_small_disk = "TLTEST_SMALL_DISK";

// The environment of a child: the given entries ("NAME=value"), then the
// parent's other ones.
std::vector<std::string> child_env(const std::vector<std::string>& own) {
  std::vector<std::string> envs(own);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool given = false;
    // Compares the name together with its "=". An own entry "HOME=/x" hides the parent's
    // "HOME=/root" but not "HOMEDIR=/y".
    for (const std::string& o : own) given = given || entry.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
    if (!given) envs.push_back(entry);
  }
  return envs;
}

// This test program again, running `child_test` alone, with the given
// environment entries before the parent's other ones.
struct child_command {
  child_command(const std::string& child_test, std::initializer_list<std::string> own)
      : child_command(child_test, child_env(own)) {}
  child_command(const std::string& child_test, std::vector<std::string> environment)
      : envs(std::move(environment)),
        exe("/proc/self/exe"),
        filter("--gtest_filter=" + child_test),
        quiet("--gtest_brief=1") {
    // envp and argv hold pointers into the strings of this object. The strings must stay unchanged
    // while the command is used, and a copy would point into the original, so copying is deleted.
    for (std::string& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    argv = {exe.data(), filter.data(), quiet.data(), nullptr};
  }
  child_command(const child_command&) = delete;
  child_command& operator=(const child_command&) = delete;
  std::vector<std::string> envs;
  std::vector<char*> envp;
  std::string exe, filter, quiet;
  std::vector<char*> argv;
};

// Starts the command with `closed` closed in the child, its output to
// /dev/null when `silent`; 0 or the error.
int child_spawn(child_command& cmd, int closed, bool silent, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The parent's read end has no use in the child. The write end stays open across the exec,
  // because the child finds its number in the environment and reports through it.
  posix_spawn_file_actions_addclose(&actions, closed);
  if (silent) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, cmd.exe.c_str(), &actions, nullptr, cmd.argv.data(), cmd.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

// The first line a child sends: its home folder.
std::string child_home_line(int fd) {
  std::string home;
  // Reads byte by byte so that nothing after the newline is taken: step bytes already in the pipe
  // stay there for the caller to count. If the child ends early, the result is what came so far,
  // possibly empty.
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') home += c;
  return home;
}

// A child's home folder, once the child is done with it.
void remove_child_home(const std::string& home) {
  // The path arrived through a pipe and is about to be removed with all its content, so only names
  // with the prefix that main() gives its homes are accepted. An empty string is turned away here
  // too.
  if (home.rfind("/tmp/vistrel-test-", 0) != 0) return;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}
}  // namespace

// Gives the number of steps seen: fewer than asked when the child ended early, 0 when it could not
// be started. The payload and the pipe's number travel in the environment, where child_begin and
// child_step_done find them.
int kill_child_after(const std::string& child_test, const std::string& payload, int steps, double moment) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return 0;
  child_command cmd(child_test, {std::string(k_child_payload) + "=" + payload,
                                 std::string(k_child_fd) + "=" + std::to_string(pipefd[1])});
  pid_t pid = 0;
  const bool spawned = child_spawn(cmd, pipefd[0], true, pid) == 0;
  ::close(pipefd[1]);
  // The parent has closed its own copy of the write end, so read gives 0 once the child is gone,
  // and a child that died early ends the loop below.
  int seen = 0;
  if (spawned) {
    const std::string child_home = child_home_line(pipefd[0]);
    char c;
    // A write's time: from the home line to the first report, or between reports.
    auto last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took{};
    while (seen < steps && ::read(pipefd[0], &c, 1) == 1) {
      const auto now = std::chrono::steady_clock::now();
      took = now - last;
      last = now;
      ++seen;
    }
    // The moment is a fraction of the last step's time. If that step took 40 ms, a moment of 0.5
    // kills the child 20 ms after its last report, about halfway through a next step of the same
    // length.
    if (seen == steps && moment > 0)
      std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(took * moment));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A killed child never reaches the cleanup at the end of its main(), so the parent does it,
    // after waitpid has shown that the child no longer writes there.
    remove_child_home(child_home);
  }
  ::close(pipefd[0]);
  return seen;
}

const char* disktrouble_name(disktrouble_t trouble) {
  switch (trouble) {
    case disktrouble_t::NoFreeBlock: return "NoFreeBlock";
    case disktrouble_t::NoFreeInode: return "NoFreeInode";
    case disktrouble_t::FolderNotWritable: return "FolderNotWritable";
  }
  return "?";
}

namespace {

// Runs `child_test` with the environment `envs` in a child that first runs
// `prepare`: system calls only, for the parent has threads. `prepare` gives
// 0, or the step of `steps` that failed (errno tells why); the step after
// the last of them is this test program's exec.
template <typename Prepare>
child_run run_prepared_child(const std::string& child_test, std::vector<std::string> envs, int home_fd, int report_fd,
                             int home_read, int report_read, Prepare prepare,
                             std::initializer_list<const char*> steps) {
  child_run run;
  // Built before the fork, because it allocates. Another thread may hold the allocator's lock at
  // that moment, and in the child nobody would ever release it.
  child_command cmd(child_test, std::move(envs));
  // Steps are numbered from 1, as 0 means success: with three named steps the exec is step 4.
  const int exec_step = int(steps.size()) + 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The pair sent to the parent: the number of the failed step, then its errno.
    int failed[2] = {prepare(), 0};
    if (failed[0] == 0) {
      ::execve(cmd.exe.c_str(), cmd.argv.data(), cmd.envp.data());
      failed[0] = exec_step;
    }
    // Saved before write can change it. The process then leaves through _exit, so that exit
    // handlers and buffered output copied from the parent do not run a second time.
    failed[1] = errno;
    (void)!::write(report_fd, failed, sizeof failed);
    ::_exit(127);
  }
  ::close(report_fd);
  ::close(home_fd);
  int failed[2] = {0, 0};
  // The report pipe must be close-on-exec: a successful exec closes the child's end, read gives 0
  // and nothing counts as reported. A full pair arrives only when a step or the exec failed. The
  // parent has to close its own write end first, or this read would never end.
  const bool reported = pid > 0 && ::read(report_read, failed, sizeof failed) == ssize_t(sizeof failed);
  const std::string child_home = pid > 0 && !reported ? child_home_line(home_read) : std::string();
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  ::close(report_read);
  ::close(home_read);
  if (pid < 0) {
    run.skipped = std::string("no child: ") + std::strerror(errno);
  } else if (reported) {
    // Picks the name for the message. With three steps, a 2 names the second entry, while 4 or a
    // number out of range means the exec.
    const int step = failed[0] >= 1 && failed[0] < exec_step ? failed[0] : exec_step;
    const char* what = step < exec_step ? *(steps.begin() + (step - 1)) : "this test program again";
    run.skipped = std::string("cannot make ") + what + ": " + std::strerror(failed[1]);
  } else {
    // An exit status of 0 is not enough, since a filter that matches no test also ends with 0. The
    // home line shows that the child test ran as far as child_begin.
    run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !child_home.empty();
  }
  remove_child_home(child_home);
  return run;
}

bool write_proc_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The text goes out in a single write, as the kernel accepts an id map only in one piece. Only
  // system calls are used, for this runs between fork and exec.
  const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

smalldisk_run run_on_small_disk(const std::string& child_test, const std::string& payload, uint64_t bytes,
                                uint64_t inodes) {
  smalldisk_run run;
  char folder[] = "/tmp/vistrel-disk-XXXXXX";
  if (!::mkdtemp(folder)) {
    run.skipped = std::string("no folder to mount on: ") + std::strerror(errno);
    return run;
  }
  ::chmod(folder, 0755);
  // Put together before the fork, so the child can mount without allocating. A size of 1048576
  // with 64 inodes gives "size=1048576,nr_inodes=64,mode=0755".
  const std::string options = "size=" + std::to_string(bytes) + ",nr_inodes=" + std::to_string(inodes) + ",mode=0755";
  int report[2], home[2];
  // The two pipes differ on purpose: report closes on exec, which is how success is seen, while
  // home has to survive the exec for child_begin to write to it.
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe(home) != 0) {
    run.skipped = std::string("no pipe: ") + std::strerror(errno);
    ::rmdir(folder);
    return run;
  }
  run = run_prepared_child(
      child_test,
      child_env({std::string(k_child_payload) + "=" + payload, std::string(k_child_fd) + "=" + std::to_string(home[1]),
                 std::string(k_small_disk) + "=" + folder}),
      home[1], report[1], home[0], report[0],
      [&]() {
        // The order matters. The child first gets its own mount namespace, then stops mounts from
        // spreading to the parent's, and only then mounts. The tmpfs goes away with the namespace,
        // and the parent's folder stays empty for rmdir. The numbers match the names listed below.
        if (::unshare(CLONE_NEWNS) != 0) return 1;
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
        if (::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) return 3;
        return 0;
      },
      {"a private mount namespace (unshare)", "private mounts", "a small tmpfs"});
  ::rmdir(folder);
  return run;
}

namespace {

// In the child, before its exec: a network namespace (and for a user other
// than root a user namespace in which it is root, mapped to itself) whose
// loopback is up with multicast on and the route of every group. 0, or the
// step that failed.
int enter_own_network(uid_t uid, const std::string& uid_map, const std::string& gid_map) {
  // Making a network namespace needs a privilege that an ordinary user lacks. Asked for together,
  // the user namespace comes first and grants it.
  if (::unshare(uid == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET) != 0) return 1;
  // Without privileges in the parent namespace, the kernel refuses gid_map until setgroups is
  // denied, so that file is written first.
  if (uid != 0 && (!write_proc_file("/proc/self/setgroups", "deny") ||
                   !write_proc_file("/proc/self/uid_map", uid_map) || !write_proc_file("/proc/self/gid_map", gid_map)))
    return 2;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  // Three bytes: the two letters and the terminating zero.
  std::memcpy(ifr.ifr_name, "lo", 3);
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 3;
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  if (up) {
    // The flags were read first and are only added to, so the interface keeps the others.
    ifr.ifr_flags |= IFF_UP | IFF_MULTICAST;
    up = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  }
  // A group joined on no named interface takes the route of 224.0.0.0/4.
  struct rtentry route;
  std::memset(&route, 0, sizeof route);
  auto* dst = reinterpret_cast<sockaddr_in*>(&route.rt_dst);
  auto* mask = reinterpret_cast<sockaddr_in*>(&route.rt_genmask);
  dst->sin_family = mask->sin_family = AF_INET;
  dst->sin_addr.s_addr = htonl(0xE0000000u);
  mask->sin_addr.s_addr = htonl(0xF0000000u);
  route.rt_flags = RTF_UP;
  route.rt_dev = ifr.ifr_name;
  const bool routed = up && ::ioctl(fd, SIOCADDRT, &route) == 0;
  ::close(fd);
  // 3 and 4 are positions in the list of names that run_in_own_network passes; a step added here
  // needs its name there.
  return !up ? 3 : routed ? 0 : 4;
}

}  // namespace

child_run run_in_own_network(const std::string& child_test, const std::string& payload) {
  child_run run;
  int report[2], home[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe(home) != 0) {
    run.skipped = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  // Read before the fork: inside a new user namespace the ids are unmapped at first and would read
  // differently. For user 1000 the map is "0 1000 1": id 0 inside is 1000 outside, for a range of
  // one.
  const uid_t uid = ::geteuid();
  const std::string uid_map = "0 " + std::to_string(uid) + " 1";
  const std::string gid_map = "0 " + std::to_string(::getegid()) + " 1";
  return run_prepared_child(child_test,
                            child_env({std::string(k_child_payload) + "=" + payload,
                                       std::string(k_child_fd) + "=" + std::to_string(home[1])}),
                            home[1], report[1], home[0], report[0],
                            [&]() { return enter_own_network(uid, uid_map, gid_map); },
                            {"a network namespace (unshare)", "its user mapping", "its loopback up with multicast",
                             "a multicast route on its loopback"});
}

// The folder of the mounted tmpfs, or null in a process that run_on_small_disk did not start.
const char* small_disk() { return std::getenv(k_small_disk); }

namespace {
const char* const k_private_mounts = "TLTEST_PRIVATE_MOUNTS";
}  // namespace

// Mounts nothing itself: the child test does that, after in_private_mounts() has told it that its
// mounts stay inside its own namespace and end with it.
child_run run_in_private_mounts(const std::string& child_test, const std::string& payload) {
  child_run run;
  int report[2], home[2];
  if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe(home) != 0) {
    run.skipped = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  return run_prepared_child(
      child_test,
      child_env({std::string(k_child_payload) + "=" + payload, std::string(k_child_fd) + "=" + std::to_string(home[1]),
                 std::string(k_private_mounts) + "=1"}),
      home[1], report[1], home[0], report[0],
      [&]() {
        if (::unshare(CLONE_NEWNS) != 0) return 1;
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 2;
        return 0;
      },
      {"a private mount namespace (unshare)", "private mounts"});
}

bool in_private_mounts() { return std::getenv(k_private_mounts) != nullptr; }

namespace {
const char* const k_no_links = "TLTEST_NO_LINKS";
}  // namespace

namespace {
// Why the stand-in cannot be preloaded; empty when it can.
std::string nolink_missing() {
  const std::string preload = TL_NOLINK_PRELOAD;
  // Walks a list separated by colons. For "a.so:b.so" the first name is 0 to 4, then at is 5, find
  // gives npos, min turns that into the length 9, and at = 10 ends the loop. An empty list still
  // makes one round and is reported as missing.
  for (size_t at = 0; at <= preload.size();) {
    const size_t end = std::min(preload.find(':', at), preload.size());
    const std::string lib = preload.substr(at, end - at);
    if (::access(lib.c_str(), R_OK) != 0) return "no stand-in library to preload: " + lib;
    at = end + 1;
  }
  return std::string();
}
}  // namespace

smalldisk_run run_without_links(const std::string& child_test, const std::string& payload) {
  smalldisk_run run;
  const std::string preload = TL_NOLINK_PRELOAD;
  // Checked first because the loader only warns about a library it cannot preload and runs the
  // program all the same.
  run.skipped = nolink_missing();
  if (!run.skipped.empty()) return run;
  int home[2];
  if (::pipe(home) != 0) {
    run.skipped = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  child_command cmd(child_test, {std::string(k_child_payload) + "=" + payload,
                                 std::string(k_child_fd) + "=" + std::to_string(home[1]),
                                 std::string(k_no_links) + "=1", "LD_PRELOAD=" + preload});
  pid_t pid = 0;
  // The output is not silenced, so the failures of the child test show in the parent's output.
  const int spawned = child_spawn(cmd, home[0], false, pid);
  ::close(home[1]);
  const std::string child_home = spawned == 0 ? child_home_line(home[0]) : std::string();
  int status = 0;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  ::close(home[0]);
  // posix_spawn returns its error instead of setting errno, so the message is made from the
  // returned value.
  if (spawned != 0)
    run.skipped = std::string("no child: ") + std::strerror(spawned);
  else
    run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !child_home.empty();
  remove_child_home(child_home);
  return run;
}

namespace {
// Runs `child_test` with `own` environment entries besides the payload and
// the report's pipe, and kills it (SIGKILL) once it reported `steps` steps.
child_run kill_child_with(const std::string& child_test, const std::string& payload,
                          std::initializer_list<std::string> own, int steps,
                          const std::function<void(const std::string& home)>& after) {
  child_run run;
  int home[2];
  if (::pipe(home) != 0) {
    run.skipped = std::string("no pipe: ") + std::strerror(errno);
    return run;
  }
  std::vector<std::string> entries = {std::string(k_child_payload) + "=" + payload,
                                      std::string(k_child_fd) + "=" + std::to_string(home[1])};
  // Added before child_env runs, so that these entries too replace the parent's of the same name.
  entries.insert(entries.end(), own.begin(), own.end());
  child_command cmd(child_test, child_env(entries));
  pid_t pid = 0;
  const int spawned = child_spawn(cmd, home[0], false, pid);
  ::close(home[1]);
  if (spawned != 0) {
    ::close(home[0]);
    run.skipped = std::string("no child: ") + std::strerror(spawned);
    return run;
  }
  const std::string child_home = child_home_line(home[0]);
  int seen = 0;
  char c;
  while (seen < steps && ::read(home[0], &c, 1) == 1) ++seen;
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(home[0]);
  // The child has to have died from this SIGKILL. One that reported its steps and then ended by
  // itself before the signal does not pass, since it was not interrupted.
  run.passed = seen == steps && !child_home.empty() && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  // Called between the child's end and the removal of its home: nothing writes there any more, and
  // what the kill left behind can still be examined. It is not called for a run that did not pass.
  if (run.passed && after) after(child_home);
  remove_child_home(child_home);
  return run;
}
}  // namespace

child_run kill_child_without_links(const std::string& child_test, const std::string& payload, int steps,
                                   const std::function<void(const std::string& home)>& after) {
  child_run run;
  // An empty text means the library can be preloaded; otherwise the reason is returned as a
  // skipped run.
  run.skipped = nolink_missing();
  if (!run.skipped.empty()) return run;
  return kill_child_with(child_test, payload,
                         {std::string(k_no_links) + "=1", std::string("LD_PRELOAD=") + TL_NOLINK_PRELOAD}, steps,
                         after);
}

child_run kill_child_at_step(const std::string& child_test, const std::string& payload, int steps,
                             const std::function<void(const std::string& home)>& after) {
  return kill_child_with(child_test, payload, {}, steps, after);
}

bool lacks_links(const std::string& dir) {
  const std::string probe = dir + "/.links-probe", other = dir + "/.links-probe-2";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  // Without a probe file nothing is known about the folder, so the answer is false. O_EXCL gives
  // the same answer when the probe's name is already taken.
  if (fd < 0) return false;
  ::close(fd);
  const bool linked = ::link(probe.c_str(), other.c_str()) == 0;
  // After a successful link the other name exists and this rename fails, which does not matter:
  // linked alone already makes the result false. Only a folder that refuses both calls gives true.
  const bool renamed = ::renameat2(AT_FDCWD, probe.c_str(), AT_FDCWD, other.c_str(), RENAME_NOREPLACE) == 0;
  ::unlink(probe.c_str());
  ::unlink(other.c_str());
  return !linked && !renamed;
}

namespace {
bool on_path(const char* program) {
  // The shell looks the program up, so the answer follows the PATH that the later calls use.
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

uint64_t device_of(const std::string& path) {
  struct stat st;
  // 0 stands for a path that cannot be examined.
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_dev) : 0;
}
}  // namespace

// Gives an empty string once the card is mounted, otherwise the reason it is not. It tries the
// FUSE program first and falls back to the kernel's driver through a loop device.
std::string fatcard::mount(const std::string& at) {
  if (!in_private_mounts()) return "a FAT card is mounted only in private mounts";
  if (!on_path("mkfs.vfat")) return "mkfs.vfat is not installed (dosfstools)";
  at_ = at;
  image_ = make_temp_dir("fatcard") + "/card.img";
  // truncate makes a sparse file, so the 64 MiB take disk space only where something is written.
  const std::string make = "truncate -s 64M '" + image_ + "' && mkfs.vfat '" + image_ + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return "mkfs.vfat failed";
  // Taken before any mount: a changed device number is the sign for both ways below that the
  // folder now shows the card.
  const uint64_t below = device_of(at);
  if (on_path("fusefat")) {
    // Started with -f the program stays in the foreground, so this pid remains that of the process
    // serving the mount and can be waited for and killed.
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) {
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      ::execlp("fusefat", "fusefat", "-f", "-o", "rw+", image_.c_str(), at.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    daemon_ = pid;
    // Mounted once the folder is on another device than before.
    for (int i = 0; i < 3000 && pid > 0 && device_of(at) == below; ++i) {
      // The program ended before mounting, for example because the exec failed. It is reaped here
      // and forgotten, and the loop stops early instead of using up its 3000 rounds of 10 ms,
      // about 30 s.
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        daemon_ = -1;
        break;
      }
      ::usleep(10000);
    }
    mounted_ = daemon_ > 0 && device_of(at) != below;
    if (mounted_) return std::string();
    // Still running but not mounted in time: it is ended so that it cannot mount over the folder
    // while the kernel's driver is tried.
    if (daemon_ > 0) {
      ::kill(daemon_, SIGKILL);
      ::waitpid(daemon_, nullptr, 0);
      daemon_ = -1;
    }
  }
  const std::string loop = "mount -t vfat -o loop '" + image_ + "' '" + at + "' >/dev/null 2>&1";
  mounted_ = std::system(loop.c_str()) == 0 && device_of(at) != below;
  return mounted_ ? std::string() : "neither fusefat nor the kernel's vfat mounts a FAT card here";
}

fatcard::~fatcard() {
  // MNT_DETACH takes the mount out of the tree at once, even if a file on it is still open.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  if (daemon_ > 0) {
    // The daemon ends once its mount went; a bound wait, then it is killed.
    for (int i = 0; i < 500 && ::waitpid(daemon_, nullptr, WNOHANG) == 0; ++i) ::usleep(10000);
    ::kill(daemon_, SIGKILL);
    ::waitpid(daemon_, nullptr, 0);
  }
}

bool without_links() {
  if (!std::getenv(k_no_links)) return false;
  // The stand-in is in place: a link fails as on such a file system.
  errno = 0;
  // The variable alone does not prove that the library was loaded, so a link is tried. "/" exists
  // already, so the call cannot create anything.
  return ::link("/", "/") != 0 && errno == EPERM;
}

as_nobody::as_nobody() {
  // Without root there is nothing to give up: the ids stay as they are, and the destructor does
  // nothing because active was not set.
  if (::geteuid() != 0) return;
  const struct passwd* nobody = ::getpwnam("nobody");
  const uid_t uid = nobody ? nobody->pw_uid : 65534;
  const gid_t gid = nobody ? nobody->pw_gid : 65534;
  // With a size of 0 getgroups only gives the number of groups. max turns an error of -1 into 0,
  // and the second call's result sets the final size.
  std::vector<gid_t> groups(size_t(std::max(::getgroups(0, nullptr), 0)));
  if (!groups.empty()) groups.resize(size_t(std::max(::getgroups(int(groups.size()), groups.data()), 0)));
  groups_.assign(groups.begin(), groups.end());
  egid_ = ::getegid();
  // Groups first: they, and the group and user, need root to be set. Only
  // the effective user changes, so root comes back at the end.
  EXPECT_EQ(::setgroups(0, nullptr), 0);
  EXPECT_EQ(::setegid(gid), 0);
  EXPECT_EQ(::seteuid(uid), 0);
  active = true;
}

as_nobody::~as_nobody() {
  if (!active) return;
  // The reverse order: the effective user goes back to root first, which the two calls after it
  // need. That is possible because the real user was never changed.
  EXPECT_EQ(::seteuid(0), 0);
  EXPECT_EQ(::setegid(gid_t(egid_)), 0);
  const std::vector<gid_t> groups(groups_.begin(), groups_.end());
  EXPECT_EQ(::setgroups(groups.size(), groups.data()), 0);
}

disktrouble::disktrouble(disktrouble_t trouble, const std::string& disk, const std::string& folder)
    : trouble_(trouble), folder_(folder) {
  if (trouble == disktrouble_t::FolderNotWritable) {
    struct stat st;
    EXPECT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // Keeps the set-id and sticky bits besides the permissions, so that the destructor puts back
    // the exact mode.
    folder_mode_ = st.st_mode & 07777;
    // The files may be written; the folder may not.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      if (entry.is_regular_file(ec)) ::chmod(entry.path().c_str(), 0666);
    EXPECT_EQ(::chmod(folder.c_str(), 0555), 0);
    // Comes after the chmod calls, which need the owner or root. Root passes over permission bits,
    // so without this step the folder would still be writable.
    nobody_ = std::make_unique<as_nobody>();
    // AT_EACCESS checks with the effective ids. The plain check uses the real ones, which are
    // still root's in a run started by root.
    EXPECT_NE(::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS), 0) << "the folder is still writable: " << folder;
    return;
  }
  // Everything that fills the disk lies under this one folder, so the destructor frees it all by
  // removing it.
  filler_ = disk + "/filler";
  EXPECT_EQ(::mkdir(filler_.c_str(), 0755), 0) << filler_;
  int error = 0;
  if (trouble == disktrouble_t::NoFreeBlock) {
    const int fd = ::open((filler_ + "/blocks").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    // A short write counts as progress, so the rest is filled too. With 100 KiB free, the first
    // write takes 65536 bytes, the second 36864, and the third fails with ENOSPC.
    const std::vector<char> chunk(65536, 'f');
    while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    // Saved before close, which may change it.
    error = errno;
    if (fd >= 0) ::close(fd);
  } else {
    // Each empty file uses up an inode but no data block. The bound ends the loop on a disk whose
    // inodes do not run out, and the check below then fails.
    for (int n = 0; n < 1000000; ++n) {
      const int fd = ::open((filler_ + "/" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) break;
      ::close(fd);
    }
    error = errno;
  }
  EXPECT_EQ(error, ENOSPC) << "the disk did not fill: " << std::strerror(error);
}

disktrouble::~disktrouble() {
  if (trouble_ == disktrouble_t::FolderNotWritable) {
    // Root has to be back before the chmod, since nobody may not change the mode of a folder it
    // does not own.
    nobody_.reset();
    ::chmod(folder_.c_str(), mode_t(folder_mode_));
    return;
  }
  std::error_code ec;
  std::filesystem::remove_all(filler_, ec);
}

}  // namespace tltest

int main(int argc, char** argv) {
  char templ[] = "/tmp/vistrel-test-XXXXXX";
  // mkdtemp fills in templ itself and returns a pointer to it, so home stays valid until main()
  // ends.
  const char* home = mkdtemp(templ);
  if (!home) {
    std::perror("mkdtemp");
    return 2;
  }
  tltest::g_home = home;
  setenv("HOME", home, 1);
  setenv("TMPDIR", home, 1);
  // These would take precedence over HOME and lead out of the private folder.
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                        "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
    unsetenv(v);
  setenv("TZ", "UTC", 1);
  // Makes the C library take over the new TZ at once.
  tzset();
  // The variable is for child processes and later setlocale calls; the call after it sets this
  // process.
  setenv("LC_ALL", "C", 1);
  std::setlocale(LC_ALL, "C");

  testing::InitGoogleTest(&argc, argv);
  // Both hooks are in place before init, so assertions and log lines of the startup reach them as
  // well.
  tl::debug_set_assert_hook(tltest::on_assert, nullptr);
  tl::log_set_test_sink(tltest::on_log_line, nullptr);
  tl::init();
  // The data folder then lies inside the temporary home: tests that run in
  // parallel processes never share it, nor the working folder.
  tltest::configure_runtime();
  int rc = RUN_ALL_TESTS();
  tl::term();
  // Removed only after term(), so that the shutdown still runs with both hooks in place.
  tl::log_set_test_sink(nullptr, nullptr);
  tl::debug_set_assert_hook(nullptr, nullptr);

  // The home goes last, once the runtime has ended. With the error code a failed removal neither
  // throws nor changes the result of the tests.
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
