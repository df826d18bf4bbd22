// Any pattern text through the checked compile, then a whole match against
// the rest of the input. The properties: the check never reads past the text,
// and whatever it lets through compiles and matches a name of up to 512 bytes
// within the run's time-out (see fuzz_regexp.options).
//
// Input: the pattern, a NUL, then the text to match (the pattern itself when
// there is no NUL).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "support.h"
#include "tl/core/regexp.h"

namespace {

using namespace tl;

struct text {
  string_t v;
  explicit text(const std::string& t) {
    string_init(v);
    string_set(v, t.data(), t.size());
  }
  ~text() { string_term(v); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  const void* nul = std::memchr(p, 0, size);
  const size_t cut = nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : size;
  const std::string pattern(p, cut);
  std::string subject = nul ? std::string(p + cut + 1, size - cut - 1) : pattern;
  if (subject.size() > 512) subject.resize(512);
  const size_t zero = subject.find('\0');
  if (zero != std::string::npos) subject.resize(zero);

  text pat(pattern), sub(subject);
  regexp_t re;
  regexp_init(re);
  const char* reason = nullptr;
  bool refused = false;
  const bool passes = regexp_check(pat.v, reason, refused);
  if (passes == (reason != nullptr) || (passes && refused)) __builtin_trap();
  if (regexp_compile(re, pat.v, refused)) {
    if (!passes) __builtin_trap();
    regexp_match_whole(re, sub.v);
  }
  regexp_term(re);
  return 0;
}
