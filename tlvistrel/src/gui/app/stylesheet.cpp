#include "gui/app/stylesheet.h"

#include <QApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QStyleFactory>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "appinfo.h"
#include "gui/app/iconset.h"
#include "gui/app/qtmessages.h"
#include "gui/app/stablepalettestyle.h"
#include "gui/base/guicontext.h"
#include "platformhelpers.h"
#include "settingsfile.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"

namespace {

// ---- Checking a sheet before Qt sees it ---------------------------------------------------------
//
// The scan follows Qt's reading of a sheet closely enough to find what Qt
// would act on: comments, quoted strings and backslash escapes (Qt drops the
// backslash), blocks in braces, declarations ended by ';' or '}'. What it
// leaves out it cuts from the text; everything else reaches Qt byte for byte.

// A hostile sheet does not flood the log: the first few get a line each.
constexpr int CHECK_MAX_WARNINGS = 8;
// Bytes of a url or declaration a Warning shows.
constexpr size_t CHECK_MAX_SHOWN = 120;

struct sheetcheck_t {
  const std::string& text;
  const char* where;
  std::vector<std::pair<size_t, size_t>> cuts;  // [begin, end) left out, in order
  int faults;
};

bool is_ident(char c) { return std::isalnum(uint8_t(c)) || c == '-' || c == '_'; }
bool is_blank(char c) { return std::isspace(uint8_t(c)) != 0; }

bool starts_nocase(const std::string& s, size_t i, const char* word) {
  for (size_t k = 0; word[k]; ++k)
    if (i + k >= s.size() || std::tolower(uint8_t(s[i + k])) != word[k]) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(uint8_t(c)));
  return s;
}

// The index past the comment or quoted string that starts at i; i itself
// when none starts there. A string without its closing quote ends at the
// line's end, and "/*" without "*/" is no comment, as Qt reads them.
size_t skip_opaque(const std::string& s, size_t i) {
  if (s.compare(i, 2, "/*") == 0) {
    const size_t end = s.find("*/", i + 2);
    return end == std::string::npos ? i : end + 2;
  }
  if (s[i] != '"' && s[i] != '\'') return i;
  for (size_t j = i + 1; j < s.size(); ++j) {
    if (s[j] == '\\')
      ++j;
    else if (s[j] == s[i])
      return j + 1;
    else if (s[j] == '\n')
      return j;
  }
  return s.size();
}

size_t line_of(const std::string& s, size_t pos) {
  return 1 + size_t(std::count(s.begin(), s.begin() + std::min(pos, s.size()), '\n'));
}

// At most CHECK_MAX_SHOWN bytes of a text for a Warning, not cut inside a
// UTF-8 sequence.
std::string shown(const std::string& s) {
  if (s.size() <= CHECK_MAX_SHOWN) return s;
  size_t end = CHECK_MAX_SHOWN;
  while (end > 0 && (uint8_t(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end) + "...";
}

// True when this fault gets a line of its own.
bool count_fault(sheetcheck_t& c) { return c.faults++ < CHECK_MAX_WARNINGS; }

// The argument of the url( at i, as Qt takes it (escapes' backslashes
// dropped, blanks and quotes taken off), with `end` past its ')'.
std::string url_argument(const std::string& s, size_t i, size_t& end) {
  size_t j = i + 4;
  while (j < s.size() && is_blank(s[j])) ++j;
  std::string arg;
  const char quote = (j < s.size() && (s[j] == '"' || s[j] == '\'')) ? s[j++] : 0;
  while (j < s.size() && s[j] != (quote ? quote : ')')) {
    if (s[j] == '\\' && j + 1 < s.size()) ++j;
    arg += s[j++];
  }
  if (!quote)
    while (!arg.empty() && is_blank(arg.back())) arg.pop_back();
  end = s.find(')', j);
  end = end == std::string::npos ? s.size() : end + 1;
  return arg;
}

// Why Qt must not open the file a url() names, or null when it may. Qt's own
// file lookup resolves it ("icons:" through its search folders, ":" in the
// built-in resources, a relative path from the current folder), so this looks
// at the very file Qt would open, without opening it.
const char* url_fault(const std::string& url) {
  const QFileInfo info(QString::fromUtf8(url.data(), int(url.size())));
  if (!info.exists()) return "is missing";
  if (!info.isFile()) return "is not a regular file";
  if (!info.isReadable()) return "cannot be read";
  if (uint64_t(info.size()) > STYLESHEET_MAX_IMAGE_BYTES) return "is too large for an image";
  return nullptr;
}

struct lengthbound_t {
  const char* word;  // a property whose name holds it
  double px;
  bool plain;  // Qt also takes its lengths without a unit, as pixels
};

// The bounds by property; the first word the name holds decides. A border
// image's plain numbers cut the image, a font's plain number is its weight.
// Qt clamps a radius to its box, so radii take the sizes' bound.
const lengthbound_t k_length_bounds[] = {
    {"image", STYLESHEET_MAX_LENGTH_PX, false},   {"radius", STYLESHEET_MAX_LENGTH_PX, true},
    {"padding", STYLESHEET_MAX_SPACING_PX, true}, {"margin", STYLESHEET_MAX_SPACING_PX, true},
    {"border", STYLESHEET_MAX_SPACING_PX, true},  {"outline", STYLESHEET_MAX_SPACING_PX, true},
    {"spacing", STYLESHEET_MAX_SPACING_PX, true}, {"font", STYLESHEET_MAX_FONT_PX, false},
    {"icon", STYLESHEET_MAX_ICON_PX, true},       {"width", STYLESHEET_MAX_LENGTH_PX, true},
    {"height", STYLESHEET_MAX_LENGTH_PX, true},   {"size", STYLESHEET_MAX_LENGTH_PX, true},
    {"top", STYLESHEET_MAX_LENGTH_PX, true},      {"bottom", STYLESHEET_MAX_LENGTH_PX, true},
    {"left", STYLESHEET_MAX_LENGTH_PX, true},     {"right", STYLESHEET_MAX_LENGTH_PX, true},
};

lengthbound_t length_bound(const std::string& name) {
  for (const lengthbound_t& b : k_length_bounds)
    if (name.find(b.word) != std::string::npos) return b;
  return lengthbound_t{"", STYLESHEET_MAX_LENGTH_PX, false};
}

// The pixels of a number with its unit, roughly; NaN when it is no length.
double length_px(double value, const std::string& unit, bool plain) {
  if (unit == "px") return value;
  if (unit.empty()) return plain ? value : NAN;
  if (unit == "pt") return value * 96.0 / 72.0;
  if (unit == "em" || unit == "ex") return value * 16.0;
  return NAN;
}

// The declaration s[b, e) as Qt reads it: comments and strings become
// blanks, escapes lose their backslash.
std::string plain_declaration(const std::string& s, size_t b, size_t e) {
  std::string out;
  for (size_t i = b; i < e;) {
    const size_t j = skip_opaque(s, i);
    if (j != i) {
      out += ' ';
      i = j;
    } else if (s[i] == '\\' && i + 1 < e) {
      out += s[i + 1];
      i += 2;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// True (with a Warning) when the declaration s[b, e) holds a length beyond
// the bound, outside any function's parentheses. A large maximum only lifts
// a limit, so those are not looked at.
bool length_fault(sheetcheck_t& c, size_t b, size_t e) {
  const std::string d = plain_declaration(c.text, b, e);
  size_t i = 0;
  while (i < d.size() && is_blank(d[i])) ++i;
  const size_t name_begin = i;
  while (i < d.size() && is_ident(d[i])) ++i;
  const std::string name = lower(d.substr(name_begin, i - name_begin));
  while (i < d.size() && is_blank(d[i])) ++i;
  if (name.empty() || i >= d.size() || d[i] != ':' || name.find("max") != std::string::npos) return false;
  const lengthbound_t bound = length_bound(name);
  int parens = 0;
  for (++i; i < d.size(); ++i) {
    const char ch = d[i];
    if (ch == '(') ++parens;
    if (ch == ')' && parens > 0) --parens;
    const bool signed_start = (ch == '-' || ch == '+') && i + 1 < d.size();
    const size_t digits = signed_start ? i + 1 : i;
    const bool number = digits < d.size() && (std::isdigit(uint8_t(d[digits])) ||
                                              (d[digits] == '.' && std::isdigit(uint8_t(d[digits + 1]))));
    const char before = d[i - 1];
    if (parens > 0 || !number || is_ident(before) || before == '#' || before == '.') continue;
    size_t k = digits;
    while (k < d.size() && std::isdigit(uint8_t(d[k]))) ++k;
    if (k < d.size() && d[k] == '.') {
      ++k;
      while (k < d.size() && std::isdigit(uint8_t(d[k]))) ++k;
    }
    const double value = std::strtod(d.substr(i, k - i).c_str(), nullptr);
    size_t u = k;
    while (u < d.size() && (std::isalpha(uint8_t(d[u])) || d[u] == '%')) ++u;
    const double px = length_px(value, lower(d.substr(k, u - k)), bound.plain);
    if (!std::isnan(px) && std::fabs(px) > bound.px) {
      if (count_fault(c)) {
        size_t at = b;
        while (at < e && is_blank(c.text[at])) ++at;
        std::string text = d.substr(name_begin);
        while (!text.empty() && (is_blank(text.back()) || text.back() == ';' || text.back() == '}')) text.pop_back();
        tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                       "style sheet %s, line %zu: %s is beyond %d px; that declaration is left out", c.where,
                       line_of(c.text, at), TL_LOG_TEXT(shown(text).c_str()), int(bound.px));
      }
      return true;
    }
    i = u - 1;
  }
  return false;
}

// The sheet without the rules whose images Qt must not open and without the
// declarations whose lengths are beyond the bound.
std::string check_sheet(const std::string& s, const char* where) {
  sheetcheck_t c{s, where, {}, 0};
  size_t statement = 0;       // where the statement at the top level began
  size_t statement_cuts = 0;  // cuts made before it
  size_t declaration = 0;     // where the declaration being read began
  bool bad_image = false;     // in the statement, outside its block
  bool bad_declaration = false;
  bool block = false;
  int depth = 0;
  // A declaration ends at ';' (cut with it) or at '}' (left standing).
  auto end_declaration = [&](size_t end) {
    if (bad_declaration || length_fault(c, declaration, end))
      c.cuts.emplace_back(declaration, end < s.size() && s[end] == ';' ? end + 1 : end);
    bad_declaration = false;
    declaration = end + 1;
  };
  auto end_statement = [&](size_t end) {
    // Declarations outside a block are read as Qt might: as declarations.
    if (!block) {
      declaration = statement;
      end_declaration(end > statement && s[end - 1] == ';' ? end - 1 : end);
    }
    if (bad_image) {
      c.cuts.resize(statement_cuts);
      c.cuts.emplace_back(statement, end);
    }
    statement = end;
    statement_cuts = c.cuts.size();
    bad_image = false;
    block = false;
  };
  size_t i = 0;
  while (i < s.size()) {
    const size_t j = skip_opaque(s, i);
    if (j != i) {
      i = j;
      continue;
    }
    const char ch = s[i];
    if (ch == '\\') {
      i += 2;
      continue;
    }
    if (starts_nocase(s, i, "url(") && (i == 0 || !is_ident(s[i - 1]))) {
      size_t end = 0;
      const std::string url = url_argument(s, i, end);
      if (const char* fault = url_fault(url)) {
        // Inside a block only its declaration goes; the rule's others stay.
        (depth > 0 ? bad_declaration : bad_image) = true;
        if (count_fault(c))
          tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                         "style sheet %s, line %zu: image %s %s; that declaration is left out", where, line_of(s, i),
                         TL_LOG_TEXT(shown(url).c_str()), fault);
      }
      i = end;
      continue;
    }
    if (ch == '{') {
      ++depth;
      block = true;
      declaration = i + 1;
    } else if (ch == ';' && depth > 0) {
      end_declaration(i);
    } else if (ch == ';') {
      end_statement(i + 1);
    } else if (ch == '}' && depth > 0) {
      end_declaration(i);
      if (--depth == 0) end_statement(i + 1);
    }
    ++i;
  }
  // A block left open runs to the end, its last declaration with it.
  if (depth > 0) end_declaration(s.size());
  if (statement < s.size()) end_statement(s.size());
  if (c.faults > CHECK_MAX_WARNINGS)
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "style sheet %s: %d more images or lengths like these, left out without a line of their own", where,
                   c.faults - CHECK_MAX_WARNINGS);
  if (c.cuts.empty()) return s;
  std::string out;
  size_t from = 0;
  for (const auto& cut : c.cuts) {
    if (cut.first > from) out.append(s, from, cut.first - from);
    from = std::max(from, cut.second);
  }
  if (from < s.size()) out.append(s, from, std::string::npos);
  return out;
}

// ---- Finding the sheet --------------------------------------------------------------------------

// True with the text when the file exists, is within the size bound, reads
// whole and holds a sheet; a file that exists and fails one of these gets a
// Warning.
bool read_sheet(const tl::dirname_t& folder, const tl::string_t& name, tl::string_t& path, tl::string_t& text) {
  if (!tl::dirname_is_valid(folder)) return false;
  tl::filename_scope file;
  tl::filename_set(file, tl::dirname_str(folder), name);
  if (!tl::filesys_exists(file.get())) return false;
  tl::pathinfo_t info;
  tl::pathinfo_init(info);
  tl::pathinfo_query(info, file.get());
  const uint64_t size = info.num_bytes;
  tl::pathinfo_term(info);
  const char* refusal = nullptr;
  bool ok = false;
  if (size > STYLESHEET_MAX_BYTES) {
    refusal = "is larger than a style sheet can be";
  } else {
    tl::textfile_t tf;
    tl::textfile_init(tf);
    ok = tl::textfile_load(tf, file.get());
    if (ok) tl::string_set(text, tl::textfile_str(tf));
    tl::textfile_term(tf);
    if (!ok) refusal = "cannot be read";
  }
  // It may have grown since; and a sheet that begins so is the name of
  // another file to Qt, which opens it itself.
  if (ok && tl::string_length(text) > STYLESHEET_MAX_BYTES) refusal = "is larger than a style sheet can be";
  if (ok && std::strncmp(tl::string_cstr(text), "file:///", 8) == 0) refusal = "names another file";
  if (refusal) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "style sheet %s %s; looking further",
                   tl::filename_cstr(file), refusal);
    tl::string_clear(text);
    return false;
  }
  tl::string_set(path, tl::filename_str(file));
  return true;
}

// The built-in sheet's rules that give the icon-only buttons their pictures
// (one rule a line, "QToolButton#name { image: url(icons:...) }"): a user's
// sheet that sets no picture of its own for such a button keeps these, as
// its own rules come after them.
std::string builtin_icon_rules(const tl::string_t& builtin) {
  std::string out;
  const std::string all(tl::string_cstr(builtin), tl::string_length(builtin));
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    const bool button = line.compare(0, 12, "QToolButton#") == 0 || line.compare(0, 12, "QPushButton#") == 0;
    if (button && line.find("image: url(icons:") != std::string::npos) out += line + "\n";
    at = end + 1;
  }
  return out;
}

}  // namespace

void stylesheet_load() {
  QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!TL_ASSERT(app != nullptr)) return;
  const appinfo_t* info = appinfo_get();
  tl::string_scope name;
  tl::string_setf(name, "%s_qtstyle.qss", info ? tl::string_cstr(info->lname) : "vistrel4");

  tl::string_scope path;
  tl::string_scope text;
  std::string icons;
  if (read_sheet(tl::get_datadir(), name, path, text)) {
    if (info) icons = builtin_icon_rules(info->qt_style);
    tl::string_scope excerpt;
    settingsfile_excerpt(text, excerpt);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "using custom stylesheet: %s, %s", tl::string_cstr(path),
                   tl::string_cstr(excerpt));
  } else {
    tl::dirname_scope resources;
    gui_resource_dir(resources);
    if (!read_sheet(resources, name, path, text)) {
      tl::string_clear(path);
      if (info) tl::string_set(text, info->qt_style);
    }
  }
  // The check looks the built-in images up where Qt will.
  resources_register_builtin();
  const char* where = tl::string_not_empty(path) ? tl::string_cstr(path) : "(built in)";
  const std::string sheet = icons + check_sheet(std::string(tl::string_cstr(text), tl::string_length(text)), where);
  // Under the sheet's own palettes, Fusion's cached pixmaps are found again.
  app->setStyle(new StablePaletteStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
  // Qt parses the sheet when it first styles a widget and only says so in a
  // message of its own: a probe tells which sheet that was.
  qtmessages_capture capture;
  app->setStyleSheet(QString::fromUtf8(sheet.data(), int(sheet.size())));
  {
    QPushButton probe;
    probe.ensurePolished();
  }
  for (const std::string& t : capture.texts) {
    if (t.find("parse") == std::string::npos) continue;
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "style sheet %s does not parse; Qt applies only the rules it can read", where);
    break;
  }
}
