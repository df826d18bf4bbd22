// Shared test support: the test main, assertion accounting and log capture.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tl/core/string.h"

namespace tltest {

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
  void clear();
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The fresh temporary HOME of this test run.
const std::string& temp_home();
// A fresh, empty folder inside the temporary home for one test.
std::string make_temp_dir(const std::string& name);

}  // namespace tltest
