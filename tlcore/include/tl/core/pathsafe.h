// Path safety: outside names placed under a root folder.
//
// Names that come from outside the process (barcodes, camera strings, peer
// names, API arguments) become paths only through these functions. A name is
// read component by component: '\' separates like '/'; NUL, control bytes
// and bytes outside valid UTF-8 become '_'; empty and "." components are
// dropped and a ".." component refuses the whole name, so the result can
// never leave its root. Components longer than the file system's name limit
// are shortened on a UTF-8 boundary (a file name keeps its extension), so one
// long text cannot make every later save fail. The checks are lexical; the
// root itself is trusted.
#pragma once

#include <cstddef>

#include "tl/core/string.h"

namespace tl {

// Longest path component, in bytes, that the file systems we write to accept.
constexpr size_t PATHSAFE_MAX_NAME_BYTES = 255;

// NUL, control bytes and bytes that are not valid UTF-8 become '_', so no
// later conversion of the text (the path layer drops invalid UTF-8) can
// change what was checked.
void pathsafe_clean_text(string_t& text);

// Shortens one component to at most max_bytes bytes, never splitting a UTF-8
// sequence. With keep_ext the extension (from the last '.' that is not the
// first byte) stays whole when at least one byte of stem fits beside it; a
// cut that leaves a name of extension only turns its leading '.' into '_'.
void pathsafe_shorten(string_t& component, size_t max_bytes, bool keep_ext);

// The relative path of an outside name, components joined by '/'; the last
// component is treated as a file name. False (Error line, out cleared) when a
// ".." component is present or nothing is left.
bool pathsafe_clean(string_t& out, const string_t& relative);

// root + "/" + the cleaned name. False (Error line, out cleared) when the
// root is empty or the name is refused.
bool pathsafe_join(string_t& out, const string_t& root, const string_t& relative);

// True when path lies strictly inside root: root, then "/", then one or more
// components none of which is empty, ".", ".." or longer than the name limit.
bool pathsafe_is_inside(const string_t& root, const string_t& path);

}  // namespace tl
