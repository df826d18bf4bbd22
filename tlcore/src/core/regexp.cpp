// Checked regular expressions: the text check, then the C library's compiler.
//
// The check walks the pattern the way the compiler will read it (GNU's POSIX
// extended syntax): groups, alternatives, bracket expressions, escapes,
// anchors and the repetition operators. For each atom it knows whether it can
// match the empty text, whether a bounded repetition lies inside it, and how
// many parts it becomes once every bounded repetition is written out. It
// refuses what the compiler or the matcher cannot handle in bounded time and
// leaves every other error (a bad range, {3,2}, a bad class name) to the
// compiler, which reports it.
#include "tl/core/regexp.h"

#include <regex.h>

#include <cstring>
#include <utility>

#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/pathsafe.h"

namespace tl {

struct regexpimpl_t {
  ::regex_t compiled;
};

namespace {

constexpr uint32_t REGEXP_TAG = make_tag("rgx");

// What the check knows of one atom, or of one alternative or group so far.
struct part_t {
  bool nullable;  // can match the empty text
  bool bounded;   // holds a bounded repetition
  uint32_t size;  // parts once written out
};

// One open group (the whole pattern is the outermost).
struct group_t {
  bool any_nullable;  // an alternative ended so far can match the empty text
  part_t seq;         // the alternative being read
  bool bounded;
  uint32_t size;  // of the alternatives ended so far
};

uint32_t add_sat(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }
uint32_t mul_sat(uint32_t a, uint32_t b) { return b != 0 && a > UINT32_MAX / b ? UINT32_MAX : a * b; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "{m}", "{m,}", "{m,n}" and "{,n}" from the '{' at i; false when the text
// there is no interval. Numbers saturate above the largest bound.
bool read_interval(const char* p, size_t n, size_t& i, uint32_t& low, uint32_t& high, bool& open) {
  size_t j = i + 1;
  auto number = [&](uint32_t& out) {
    bool any = false;
    out = 0;
    while (j < n && is_digit(p[j])) {
      out = out > REGEXP_MAX_BOUND ? out : out * 10 + uint32_t(p[j] - '0');
      ++j;
      any = true;
    }
    return any;
  };
  const bool has_low = number(low);
  if (!has_low) low = 0;
  open = false;
  if (j < n && p[j] == ',') {
    ++j;
    if (!number(high)) open = true;
    if (!has_low && open) return false;  // "{,}"
  } else {
    if (!has_low) return false;
    high = low;
  }
  if (j >= n || p[j] != '}') return false;
  i = j + 1;
  return true;
}

// A bracket expression from the '[' at i to its ']'; false when unterminated.
bool skip_bracket(const char* p, size_t n, size_t& i) {
  size_t j = i + 1;
  if (j < n && p[j] == '^') ++j;
  if (j < n && p[j] == ']') ++j;  // a leading ']' is a member
  while (j < n && p[j] != ']') {
    if (p[j] == '[' && j + 1 < n && (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
      const char kind = p[j + 1];
      size_t k = j + 2;
      while (k + 1 < n && !(p[k] == kind && p[k + 1] == ']')) ++k;
      if (k + 1 >= n) return false;
      j = k + 2;
      continue;
    }
    ++j;
  }
  if (j >= n) return false;
  i = j + 1;
  return true;
}

// The last reference to a compiled expression is gone.
void free_compiled(void* p, void*) { ::regfree(&static_cast<regexpimpl_t*>(p)->compiled); }

// The text an Error line shows: cut on a character boundary when long.
}  // namespace

void regexp_log_text(string_t& out, const string_t& pattern) {
  string_t cut;
  string_init(cut);
  string_set(cut, pattern);
  const bool long_text = string_length(cut) > REGEXP_MAX_TEXT_BYTES;
  if (long_text) pathsafe_shorten(cut, REGEXP_MAX_TEXT_BYTES, false);
  string_clear(out);
  log_append_text(out, cut);
  if (long_text) string_append(out, "...");
  string_term(cut);
}

void regexp_init(regexp_t& re) { re.impl = nullptr; }

void regexp_term(regexp_t& re) {
  if (re.impl) memory_decref(re.impl);
  re.impl = nullptr;
}

void regexp_set(regexp_t& re, const regexp_t& other) {
  regexpimpl_t* shared = other.impl;
  if (shared) memory_incref(shared);
  regexp_term(re);
  re.impl = shared;
}

bool regexp_is_valid(const regexp_t& re) { return re.impl != nullptr; }

void regexp_swap(regexp_t& a, regexp_t& b) { std::swap(a.impl, b.impl); }

bool regexp_check(const string_t& pattern, const char*& reason, bool& refused) {
  const char* p = string_cstr(pattern);
  const size_t n = string_length(pattern);
  reason = nullptr;
  refused = false;
  auto refuse = [&](const char* why) {
    reason = why;
    refused = true;
    return false;
  };
  auto malformed = [&](const char* why) {
    reason = why;
    return false;
  };
  if (n > REGEXP_MAX_TEXT_BYTES) {
    return refuse("longer than 256 bytes");
  }
  if (std::memchr(p, 0, n)) {
    return malformed("holds a NUL byte");
  }
  // The text is short, so groups nest at most n deep.
  group_t stack[REGEXP_MAX_TEXT_BYTES + 1];
  size_t depth = 0;
  stack[0] = group_t{false, part_t{true, false, 0}, false, 0};
  bool have_atom = false;
  part_t atom{false, false, 0};

  // The atom just read joins the alternative being read.
  auto commit = [&]() {
    if (!have_atom) return;
    part_t& seq = stack[depth].seq;
    seq.nullable = seq.nullable && atom.nullable;
    seq.bounded = seq.bounded || atom.bounded;
    seq.size = add_sat(seq.size, atom.size);
    have_atom = false;
  };
  auto begin_atom = [&](bool nullable, uint32_t size) {
    commit();
    atom = part_t{nullable, false, size};
    have_atom = true;
  };
  // The alternative being read ends (at '|' or ')').
  auto end_alternative = [&]() {
    commit();
    group_t& g = stack[depth];
    g.any_nullable = g.any_nullable || g.seq.nullable;
    g.bounded = g.bounded || g.seq.bounded;
    g.size = add_sat(g.size, g.seq.size);
    g.seq = part_t{true, false, 0};
  };
  // copies: how many times the compiler writes the atom out for it.
  auto repeat = [&](bool makes_nullable, uint32_t copies) {
    if (!have_atom) return malformed("a repetition with nothing to repeat");
    if (atom.nullable) return refuse("a repetition of a part that can match the empty text");
    atom.nullable = makes_nullable;
    atom.size = add_sat(mul_sat(atom.size, copies), 1);
    return true;
  };

  for (size_t i = 0; i < n;) {
    const char c = p[i];
    switch (c) {
      case '(':
        commit();
        stack[++depth] = group_t{false, part_t{true, false, 0}, false, 0};
        ++i;
        break;
      case ')':
        if (depth == 0) {  // unmatched: an ordinary character
          begin_atom(false, 1);
          ++i;
          break;
        }
        end_alternative();
        {
          const group_t g = stack[depth--];
          // An empty group "()" matches the empty text.
          const bool nullable = g.any_nullable;
          begin_atom(nullable, add_sat(g.size, 1));
          atom.bounded = g.bounded;
        }
        ++i;
        break;
      case '|':
        end_alternative();
        stack[depth].size = add_sat(stack[depth].size, 1);
        ++i;
        break;
      case '*':
      case '?':
        if (!repeat(true, 1)) return false;
        ++i;
        break;
      case '+':
        // "x+" is written out as "xx*".
        if (!repeat(false, 2)) return false;
        ++i;
        break;
      case '{': {
        uint32_t low = 0, high = 0;
        bool open = false;
        if (!read_interval(p, n, i, low, high, open)) {
          return malformed("a '{' that opens no repetition bound");
        }
        if (low > REGEXP_MAX_BOUND || (!open && high > REGEXP_MAX_BOUND)) {
          return refuse("a repetition bound above 255");
        }
        if (have_atom && atom.bounded) {
          return refuse("a bounded repetition inside another");
        }
        // Written out: the larger bound's copies, one more for an open end.
        const uint32_t copies = open ? low + 1 : (high > low ? high : low);
        if (!repeat(low == 0, copies > 0 ? copies : 1)) return false;
        atom.bounded = true;
        break;
      }
      case '[':
        if (!skip_bracket(p, n, i)) {
          return malformed("an unterminated bracket expression");
        }
        begin_atom(false, 1);
        break;
      case '\\': {
        if (i + 1 >= n) {
          return malformed("a trailing backslash");
        }
        const char e = p[i + 1];
        if (e >= '1' && e <= '9') {
          return refuse("a back-reference");
        }
        // Word and buffer boundaries match the empty text, like anchors.
        const bool zero_width = e == 'b' || e == 'B' || e == '<' || e == '>' || e == '`' || e == '\'';
        begin_atom(zero_width, 1);
        i += 2;
        break;
      }
      case '^':
      case '$':
        begin_atom(true, 1);
        ++i;
        break;
      default:
        begin_atom(false, 1);
        ++i;
        break;
    }
  }
  if (depth != 0) {
    return malformed("an unclosed group");
  }
  end_alternative();
  if (stack[0].size > REGEXP_MAX_EXPANSION) {
    return refuse("bounded repetitions that expand too far");
  }
  return true;
}

bool regexp_compile(regexp_t& re, const string_t& pattern, bool& refused) {
  regexp_term(re);
  const char* reason = nullptr;
  if (!regexp_check(pattern, reason, refused)) {
    string_t shown;
    string_init(shown);
    regexp_log_text(shown, pattern);
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "regular expression %s, %s: %s",
               refused ? "refused" : "does not compile", reason, string_cstr(shown));
    string_term(shown);
    return false;
  }
  auto* impl = static_cast<regexpimpl_t*>(memory_alloc(sizeof(regexpimpl_t), alignof(regexpimpl_t), REGEXP_TAG, 0));
  if (!impl) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "regular expression not compiled, out of memory");
    return false;
  }
  // Offsets are kept: they tell a whole match from a match inside the text.
  const int rc = ::regcomp(&impl->compiled, string_cstr(pattern), REG_EXTENDED);
  if (rc != 0) {
    char message[128];
    ::regerror(rc, &impl->compiled, message, sizeof message);
    memory_decref(impl);
    string_t shown;
    string_init(shown);
    regexp_log_text(shown, pattern);
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "regular expression does not compile, %s: %s", message,
               string_cstr(shown));
    string_term(shown);
    return false;
  }
  memory_atfree(impl, free_compiled, nullptr);
  re.impl = impl;
  return true;
}

bool regexp_compile(regexp_t& re, const string_t& pattern) {
  bool refused = false;
  return regexp_compile(re, pattern, refused);
}

bool regexp_match_whole(const regexp_t& re, const string_t& text) {
  if (!re.impl) return false;
  regmatch_t match;
  const size_t length = string_length(text);
  // The longest match at the leftmost place: a whole match, when there is
  // one, starts at 0 and ends at the end.
  return ::regexec(&re.impl->compiled, string_cstr(text), 1, &match, 0) == 0 && match.rm_so == 0 && match.rm_eo >= 0 &&
         static_cast<size_t>(match.rm_eo) == length;
}

}  // namespace tl
