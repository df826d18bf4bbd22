// The program itself as a child process, for the benchmarks that measure it
// whole: `vistrel4` as the desktop (on the benchmark's own virtual X server,
// see xvfbbench.h) or with `--cli`, with its own HOME, options file and ipc
// endpoints of its External API under the run's temporary folder and N
// simulated cameras. Its log is read from its standard output line by line;
// each line's time is the program's own stamp, in milliseconds after the
// start. A REQ client asks its External API.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zmq.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

extern char** environ;

namespace programbench {

// Milliseconds since midnight, local time, as the log stamps its lines.
inline double wall_ms_of_day() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  localtime_r(&ts.tv_sec, &local);
  return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// "[12:35:17.015 ..." gives its milliseconds since midnight; -1 for a line without a stamp.
inline double stamp_ms(const std::string& line) {
  const size_t at = line.find('[');
  unsigned h = 0, m = 0, s = 0, ms = 0;
  if (at == std::string::npos || std::sscanf(line.c_str() + at, "[%2u:%2u:%2u.%3u", &h, &m, &s, &ms) != 4) return -1;
  return ((h * 60.0 + m) * 60.0 + s) * 1000.0 + ms;
}

struct line_t {
  double ms;  // after the start
  std::string text;
};

struct program_t {
  pid_t pid = -1;
  std::string home, rep, pub;
  double start_ms = 0;
  std::thread reader;
  std::mutex mutex;
  std::condition_variable cond;
  std::vector<line_t> lines;
  bool ended = false;

  // `name` is its folder under the run's temporary one, made fresh; `prepare`
  // (when given) fills it, its data folder already made, before the start.
  bool start(const std::string& name, bool desktop, int cameras, const std::string& options = "",
             bool (*prepare)(const std::string& home) = nullptr) {
    home = tlbench::temp_root() + "/" + name;
    const std::string data = home + "/share/Vistrel 4";
    if (std::system(("rm -rf '" + home + "' && mkdir -p '" + data + "'").c_str()) != 0) return false;
    if (prepare && !prepare(home)) return false;
    rep = "ipc://" + home + "/rep";
    pub = "ipc://" + home + "/pub";
    std::ofstream(data + "/vistrel4_options.json")
        << "{ \"enableAPI\": true, \"apiServerEndpoint\": \"" << rep << "\", \"apiPublisherEndpoint\": \"" << pub
        << "\"" << (options.empty() ? "" : ", ") << options << " }\n";
    std::vector<std::string> env = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/share",
                                    "XDG_CONFIG_HOME=" + home + "/config",
                                    "VISTREL4_SIMULATED_CAMERAS=" + std::to_string(cameras)};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("HOME=", 0) != 0 && v.rfind("XDG_", 0) != 0 && v.rfind("VISTREL4_", 0) != 0) env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string exe = TL_VISTREL4_EXE, cli = "--cli";
    std::vector<char*> argv = {&exe[0]};
    if (!desktop) argv.push_back(&cli[0]);
    argv.push_back(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    start_ms = wall_ms_of_day();
    const bool ok = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (!ok) {
      ::close(fds[0]);
      pid = -1;
      return false;
    }
    reader = std::thread([this, fd = fds[0]] { read_lines(fd); });
    return true;
  }

  void read_lines(int fd) {
    std::string partial;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      partial.append(buf, size_t(n));
      size_t end;
      std::lock_guard<std::mutex> lock(mutex);
      while ((end = partial.find('\n')) != std::string::npos) {
        const double stamp = stamp_ms(partial.substr(0, end));
        lines.push_back(line_t{stamp < 0 ? -1 : stamp - start_ms, partial.substr(0, end)});
        partial.erase(0, end + 1);
      }
      cond.notify_all();
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    cond.notify_all();
  }

  // The time of the n-th line (1 = the first) that holds `text`; -1 when it
  // did not come within the bound or the program ended first.
  double wait_line(const std::string& text, int timeout_s, size_t n = 1) {
    std::unique_lock<std::mutex> lock(mutex);
    size_t seen = 0, next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    for (;;) {
      for (; next < lines.size(); ++next)
        if (lines[next].text.find(text) != std::string::npos && ++seen == n) return lines[next].ms;
      if (ended || cond.wait_until(lock, deadline) == std::cv_status::timeout) return -1;
    }
  }

  size_t count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const line_t& l : lines) n += l.text.find(text) != std::string::npos;
    return n;
  }

  double rss_mib() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (in >> key) {
      if (key == "VmRSS:") {
        double kib = 0;
        in >> kib;
        return kib / 1024.0;
      }
      std::string rest;
      std::getline(in, rest);
    }
    return 0;
  }

  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
      pid = -1;
    }
    if (reader.joinable()) reader.join();
  }

  ~program_t() { stop(); }
};

// A REQ client that survives an unanswered request.
struct client_t {
  void* zctx = nullptr;
  void* req = nullptr;

  void open(const std::string& endpoint) {
    zctx = zmq_ctx_new();
    req = zmq_socket(zctx, ZMQ_REQ);
    const int one = 1, linger = 0;
    zmq_setsockopt(req, ZMQ_REQ_RELAXED, &one, sizeof one);
    zmq_setsockopt(req, ZMQ_REQ_CORRELATE, &one, sizeof one);
    zmq_setsockopt(req, ZMQ_LINGER, &linger, sizeof linger);
    zmq_connect(req, endpoint.c_str());
  }

  // The reply, or empty when none came within the bound.
  std::string ask(const std::string& request, int timeout_ms) {
    zmq_setsockopt(req, ZMQ_RCVTIMEO, &timeout_ms, sizeof timeout_ms);
    if (zmq_send(req, request.data(), request.size(), 0) < 0) return std::string();
    zmq_msg_t msg;
    zmq_msg_init(&msg);
    std::string reply;
    if (zmq_msg_recv(&msg, req, 0) >= 0) reply.assign(static_cast<const char*>(zmq_msg_data(&msg)), zmq_msg_size(&msg));
    zmq_msg_close(&msg);
    return reply;
  }

  void close() {
    if (req) zmq_close(req);
    if (zctx) zmq_ctx_term(zctx);
    req = zctx = nullptr;
  }

  ~client_t() { close(); }
};

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace programbench
