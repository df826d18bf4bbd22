// Path safety: outside names placed under a root folder.
#include "tl/core/pathsafe.h"

#include <cstdint>
#include <string>
#include <vector>

#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/string.h"

namespace tl {

namespace {

bool is_control(unsigned char c) { return c < 32 || c == 127; }

// NUL, control bytes and bytes outside valid UTF-8 become '_'.
void replace_unsafe(std::string& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    size_t n = utf8_sequence_length(p + i, text.size() - i, code);
    if (n == 0 || (n == 1 && is_control(p[i]))) {
      text[i] = '_';
      n = 1;
    }
    i += n;
  }
}

// Largest cut <= n that does not split a UTF-8 sequence of text. A sequence
// has at most three continuation bytes; a longer run is not UTF-8 and is cut
// where it stands, so a cut never empties a long component.
size_t utf8_cut(const std::string& text, size_t n) {
  if (n >= text.size()) return text.size();
  size_t cut = n;
  while (cut > 0 && n - cut < 3 && utf8_is_continuation(static_cast<uint8_t>(text[cut]))) --cut;
  return utf8_is_continuation(static_cast<uint8_t>(text[cut])) ? n : cut;
}

void shorten(std::string& c, size_t max_bytes, bool keep_ext) {
  if (c.size() <= max_bytes) return;
  if (keep_ext) {
    // Kept only behind a stem of at least one byte.
    const size_t dot = name_ext_offset(c.data(), c.size());
    if (dot != c.size() && dot > 0 && c.size() - dot < max_bytes) {
      std::string ext = c.substr(dot);
      std::string stem = c.substr(0, dot);
      stem.resize(utf8_cut(stem, max_bytes - ext.size()));
      if (!stem.empty()) {
        c = stem + ext;
        return;
      }
    }
  }
  c.resize(utf8_cut(c, max_bytes));
  // A file name cut before its real extension keeps a stem: ".x" would be
  // all extension.
  if (keep_ext && !c.empty() && c[0] == '.' && c.rfind('.') == 0) c[0] = '_';
}

// The components of an outside name, or false when one of them is "..".
bool split_clean(const std::string& text, std::vector<std::string>& parts) {
  parts.clear();
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur == "..") return false;
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    cur.clear();
    return true;
  };
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else {
      cur += ch;
    }
  }
  return flush();
}

// What an Error line may show of an outside name.
std::string printable(const std::string& text) {
  std::string out = text;
  replace_unsafe(out);
  return out;
}

bool clean(std::string& out, const std::string& relative) {
  out.clear();
  std::vector<std::string> parts;
  std::string text = relative;
  replace_unsafe(text);
  if (!split_clean(text, parts)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "path refused, it leaves its folder: %s", text.c_str());
    return false;
  }
  if (parts.empty()) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "path refused, it names no file: %s", text.c_str());
    return false;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    shorten(parts[i], PATHSAFE_MAX_NAME_BYTES, i + 1 == parts.size());
    if (i) out += '/';
    out += parts[i];
  }
  return true;
}

std::string normal_root(const string_t& root) {
  dirname_scope d;
  dirname_set(d, root);
  return string_bytes(d->str);
}

}  // namespace

void pathsafe_clean_text(string_t& text) {
  std::string t = string_bytes(text);
  replace_unsafe(t);
  string_set(text, t.data(), t.size());
}

void pathsafe_shorten(string_t& component, size_t max_bytes, bool keep_ext) {
  if (string_length(component) <= max_bytes) return;
  std::string c = string_bytes(component);
  shorten(c, max_bytes, keep_ext);
  string_set(component, c.data(), c.size());
}

bool pathsafe_clean(string_t& out, const string_t& relative) {
  std::string rel;
  if (!clean(rel, string_bytes(relative))) {
    string_clear(out);
    return false;
  }
  string_set(out, rel.data(), rel.size());
  return true;
}

bool pathsafe_join(string_t& out, const string_t& root, const string_t& relative) {
  std::string base = normal_root(root);
  std::string rel;
  if (base.empty()) {
    log_writef(LOGLEVEL_Error, LOGMODULE_General, "path refused, it has no folder: %s",
               printable(string_bytes(relative)).c_str());
    string_clear(out);
    return false;
  }
  if (!clean(rel, string_bytes(relative))) {
    string_clear(out);
    return false;
  }
  std::string full = base == "/" ? base + rel : base + "/" + rel;
  string_set(out, full.data(), full.size());
  return true;
}

bool pathsafe_is_inside(const string_t& root, const string_t& path) {
  std::string base = normal_root(root);
  std::string p = string_bytes(path);
  if (base.empty()) return false;
  if (base != "/") base += '/';
  if (p.size() <= base.size() || p.compare(0, base.size(), base) != 0) return false;
  size_t start = base.size();
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    std::string c = p.substr(start, end - start);
    if (c.empty() || c == "." || c == ".." || c.size() > PATHSAFE_MAX_NAME_BYTES) return false;
    for (char ch : c)
      if (ch == '\\' || ch == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace tl
