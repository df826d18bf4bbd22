// The scene's style file "%s_imguistyle.json": 31 sizes and 50 colours of
// the immediate-mode style, looked up in the data folder, then the resource
// folder, then the product record's built-in text.
//
// The file names colours as the docking release of the interface library
// does; this library has other colours at other indices, so a fixed table
// matches the 50 names to its own colours by name. Its two docking colours
// have no place in this library's style: they live in a side record, so a
// file read and saved again keeps them. The five table colours this library
// has and the file does not keep the library's defaults.
//
// Reading a JSON text starts from the built-in style, so a key the file leaves
// out keeps its built-in value; a text that is not JSON gives an Error naming
// the file and changes nothing (the library's own style on a window's first
// frame); a value that is no number reads as 0. Every value gets a finite range the library
// survives (it ends or crashes the process on some others): roundings 0 or 1
// to SCENESTYLE_MAX_ROUNDING, border sizes up to SCENESTYLE_MAX_BORDER, the
// window's least size and the scroll bar's 1 and other sizes and spacings 0 up
// to SCENESTYLE_MAX_SIZE, alpha, alignments and colour components 0 to 1;
// what is replaced gets one Warning naming the file and each key with what it
// held and what is used.
//
// The tables, reading a text and writing a style need the library and the
// core only (scenestyle.cpp); finding, loading and saving the file are in
// scenestylefile.cpp. All of it acts on the current ImGui context's style:
// call it while the context of the display window concerned is current. GUI
// thread only.
#pragma once

#include "imgui.h"
#include "tl/core/string.h"

constexpr int SCENESTYLE_NUM_SCALARS = 31;
constexpr float SCENESTYLE_MAX_ROUNDING = 256.0f;
constexpr float SCENESTYLE_MAX_BORDER = 16.0f;
constexpr float SCENESTYLE_MAX_SIZE = 256.0f;
constexpr int SCENESTYLE_NUM_COLOURS = 50;
// The style colours of the file that this library has no slot for.
constexpr int SCENESTYLE_NUM_EXTRA = 2;

struct scenestyleextra_t {
  ImVec4 colours[SCENESTYLE_NUM_EXTRA];  // DockingPreview, DockingEmptyBg
};

// The file's colour i: its name, and the library's colour it sets (an
// ImGuiCol value), or -1 - k for side colour k.
const char* scenestyle_colour_name(int i);
int scenestyle_colour_index(int i);
// The file's scalar i: its key.
const char* scenestyle_scalar_name(int i);

// The built-in side colours.
void scenestyleextra_init(scenestyleextra_t& extra);

// Finds the style (data folder with an Info line, resource folder, built-in
// text) and reads it.
void scenestyle_load(scenestyleextra_t& extra);
// The built-in style, then the text over it; `source` names the text's file
// in log lines (null: the built-in text).
void scenestyle_read(const tl::string_t& text, scenestyleextra_t& extra, const char* source = nullptr);
// The text's values over `style` and `extra`, brought into range (the one
// Warning); false, with an Error naming `source`, when it is not JSON.
bool scenestyle_apply(const tl::string_t& text, const char* source, ImGuiStyle& style, scenestyleextra_t& extra);
// The current style as "%s_imguistyle.json" in the data folder (safe save,
// byte-order mark). False when it could not be written (an Error says so).
bool scenestyle_save(const scenestyleextra_t& extra);
// The current style as the text a save writes.
void scenestyle_write(const scenestyleextra_t& extra, tl::string_t& out);
