// Camera presets and script parameters: find, remove and apply with their
// notifications, and both settings files through load and save.
//
// [SECTION] Presets
// [SECTION] Presets file
// [SECTION] Script parameters
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "presets.h"
#include "scriptparameters.h"
#include "tl/core/file.h"
#include "tl/core/path.h"
#include "tltest.h"

namespace {

using tltest::str;

// Exercises two lists that are kept in JSON files: camera presets, and script parameters keyed by
// script file name plus parameter name. The behaviour tests call the list functions and compare
// the callbacks or setters that were recorded, as text and in order. The file tests work in a
// temporary directory: they write a file or save a list to it, load it into another list and
// compare the entries, the log or the file itself. Table-driven suites take their cases from the
// array next to them, and each case's name becomes part of the test name, so names must be unique
// within a table and use only letters, digits and underscores.
struct presets_scope : tl::scoped<presets_t, presets_init, presets_term> {};
struct parameters_scope : tl::scoped<scriptparameters_t, scriptparameters_init, scriptparameters_term> {};

// Use the result only within the call it is passed to. Some callers pass c_str() of a temporary
// std::string, which is destroyed at the end of that statement.
tl::string_t S(const char* s) { return tl::string_make(s); }

// ---- [SECTION] Presets --------------------------------------------------------------------------

// Records every callback with the list as the callback saw it.
struct watcher_t {
  // Must be set before the watcher is registered, since every callback walks this list.
  presets_t* presets = nullptr;
  std::vector<std::string> events;
  // Builds one line from the action, the preset's name and the whole list as name@index. Reading
  // the list during the callback shows whether the notification comes before or after the change:
  // "removed b [a@0,b@1,c@2]" means b was still in place when it was announced.
  static void on(void* user, camerapreset_t* p, const char* what) {
    watcher_t& w = *static_cast<watcher_t*>(user);
    std::string e = std::string(what) + " " + str(p->name) + " [";
    for (uint64_t i = 0; i < presets_num(*w.presets); ++i) {
      camerapreset_t* q = presets_get(*w.presets, i);
      e += (i ? "," : "") + str(q->name) + "@" + std::to_string(q->index);
    }
    w.events.push_back(e + "]");
  }
  static void added(void* u, camerapreset_t* p) { on(u, p, "added"); }
  static void updated(void* u, camerapreset_t* p) { on(u, p, "updated"); }
  static void removed(void* u, camerapreset_t* p) { on(u, p, "removed"); }
};

class Presets : public testing::Test {
 protected:
  void SetUp() override {
    w.presets = &p.value;
    presetsclient_initialise(p, client, &w, watcher_t::added, watcher_t::updated, watcher_t::removed);
  }
  // Releases the client while list, client and watcher all still exist. Members are destroyed in
  // reverse order, so w would otherwise be gone before p is terminated.
  void TearDown() override { presetsclient_release(p, client); }
  presets_scope p;
  presetsclient_t client{};
  watcher_t w;
};

// Finding an unknown name adds it. A second find returns the same pointer, raises no event and
// leaves the version alone, and an empty name yields null instead of a preset.
TEST_F(Presets, FindCreatesOnceAndNotifiesOnce) {
  camerapreset_t* a = presets_find(p, S("Studio"));
  ASSERT_NE(a, nullptr);
  // Copied by value, so the later comparison is against the version as it was here.
  const tl::version_t v = *presets_version(p);
  EXPECT_EQ(presets_find(p, S("Studio")), a);
  EXPECT_TRUE(tl::version_eq(v, *presets_version(p)));
  EXPECT_EQ(w.events, (std::vector<std::string>{"added Studio [Studio@0]"}));
  EXPECT_EQ(presets_find(p, S("")), nullptr);
}

// The third spelling is checked with presets_exists, because presets_find would add it.
TEST_F(Presets, NamesDifferingInCaseAreTwo) {
  camerapreset_t* a = presets_find(p, S("studio"));
  camerapreset_t* b = presets_find(p, S("Studio"));
  EXPECT_NE(a, b);
  EXPECT_EQ(presets_num(p), 2u);
  EXPECT_TRUE(presets_exists(p, S("Studio")));
  EXPECT_FALSE(presets_exists(p, S("STUDIO")));
}

// The callback runs while b is still listed with its old index. Afterwards the entries behind it
// move up, so c goes from index 2 to 1, and the version changes. Removing null adds no event.
TEST_F(Presets, RemoveSeesTheListThenRenumbers) {
  presets_find(p, S("a"));
  camerapreset_t* b = presets_find(p, S("b"));
  presets_find(p, S("c"));
  // Drops the three "added" events so that the exact comparison below covers the removal only.
  w.events.clear();
  const tl::version_t v = *presets_version(p);
  presets_remove(p, b);
  EXPECT_EQ(w.events, (std::vector<std::string>{"removed b [a@0,b@1,c@2]"}));
  ASSERT_EQ(presets_num(p), 2u);
  EXPECT_EQ(str(presets_get(p, 0)->name), "a");
  EXPECT_EQ(presets_get(p, 1)->index, 1u);
  EXPECT_EQ(str(presets_get(p, 1)->name), "c");
  EXPECT_FALSE(tl::version_eq(v, *presets_version(p)));
  presets_remove(p, nullptr);
  EXPECT_EQ(w.events.size(), 1u);
}

// The test writes the field directly and then reports it with presets_updated, which is what
// notifies the client. The null call in between must leave "updated a" as the last event.
TEST_F(Presets, UpdatedRaisesTheVersion) {
  camerapreset_t* a = presets_find(p, S("a"));
  const tl::version_t v = *presets_version(p);
  tl::string_set(a->iso, "400");
  presets_updated(p, a);
  presets_updated(p, nullptr);
  EXPECT_FALSE(tl::version_eq(v, *presets_version(p)));
  EXPECT_EQ(w.events.back(), "updated a [a@0]");
}

// Records the setters called, in order.
struct setters_t : camerasetters_t {
  std::vector<std::string> calls;
  // toStdString gives UTF-8, so expected values in the tables are written as UTF-8 bytes.
  void call(const char* name, const QString& v) { calls.push_back(std::string(name) + "=" + v.toStdString()); }
  void cameraSetAperture(const QString& v) override { call("Aperture", v); }
  void cameraSetShutterSpeed(const QString& v) override { call("ShutterSpeed", v); }
  void cameraSetISO(const QString& v) override { call("ISO", v); }
  void cameraSetExposure(const QString& v) override { call("Exposure", v); }
  void cameraSetQuality(const QString& v) override { call("Quality", v); }
  void cameraSetMeteringMode(const QString& v) override { call("MeteringMode", v); }
  void cameraSetWhiteBalance(const QString& v) override { call("WhiteBalance", v); }
  void cameraSetColourTemperature(const QString& v) override { call("ColourTemperature", v); }
  void cameraSetFocusMode(const QString& v) override { call("FocusMode", v); }
  void cameraSetDriveMode(const QString& v) override { call("DriveMode", v); }
  void cameraSetStorage(const QString& v) override { call("Storage", v); }
  void cameraSetMirrorLockup(const QString& v) override { call("MirrorLockup", v); }
  void cameraSetPixelShiftMode(const QString& v) override { call("PixelShiftMode", v); }
};

struct activate_case_t {
  const char* name;
  // Pointers to members let a case name the fields to fill, in an order of its own choosing.
  std::vector<std::pair<tl::string_t camerapreset_t::*, const char*>> values;
  std::vector<std::string> calls;
};

class PresetsActivate : public testing::TestWithParam<activate_case_t> {};

// Fields left empty must not reach a setter, so activating a preset changes only what it holds.
// The calls are compared after the null activation too, which therefore must add none.
TEST_P(PresetsActivate, CallsTheSettersOfNonEmptyValuesInOrder) {
  presets_scope p;
  camerapreset_t* a = presets_find(p, S("x"));
  for (const auto& v : GetParam().values) tl::string_set(a->*v.first, v.second);
  setters_t s;
  presets_activate(p, a, s);
  presets_activate(p, nullptr, s);
  EXPECT_EQ(s.calls, GetParam().calls);
}

// The call order is fixed by presets_activate, not by the order in which fields were filled: the
// third case fills pixel_shift first and aperture last, yet expects Aperture first and
// PixelShiftMode last. The last case gives each field its own number, so a value sent to the wrong
// setter shows up.
const activate_case_t k_activate_cases[] = {
    {"IsoAlone", {{&camerapreset_t::iso, "800"}}, {"ISO=800"}},
    {"Nothing", {}, {}},
    {"WhiteBalanceBeforeFocusAndUtf8",
     {{&camerapreset_t::pixel_shift, "On"},
      {&camerapreset_t::focus_mode, "AF-S"},
      {&camerapreset_t::colour_temp, "5600K"},
      {&camerapreset_t::white_balance, "Lumi\xc3\xa8re"},
      {&camerapreset_t::aperture, "f/8"}},
     {"Aperture=f/8", "WhiteBalance=Lumi\xc3\xa8re", "ColourTemperature=5600K", "FocusMode=AF-S", "PixelShiftMode=On"}},
    {"AllThirteen",
     {{&camerapreset_t::aperture, "1"},
      {&camerapreset_t::shutter_speed, "2"},
      {&camerapreset_t::iso, "3"},
      {&camerapreset_t::exposure, "4"},
      {&camerapreset_t::quality, "5"},
      {&camerapreset_t::metering_mode, "6"},
      {&camerapreset_t::white_balance, "7"},
      {&camerapreset_t::colour_temp, "8"},
      {&camerapreset_t::focus_mode, "9"},
      {&camerapreset_t::drive_mode, "10"},
      {&camerapreset_t::storage, "11"},
      {&camerapreset_t::mirror_lockup, "12"},
      {&camerapreset_t::pixel_shift, "13"}},
     {"Aperture=1", "ShutterSpeed=2", "ISO=3", "Exposure=4", "Quality=5", "MeteringMode=6", "WhiteBalance=7",
      "ColourTemperature=8", "FocusMode=9", "DriveMode=10", "Storage=11", "MirrorLockup=12", "PixelShiftMode=13"}},
};

INSTANTIATE_TEST_SUITE_P(Table, PresetsActivate, testing::ValuesIn(k_activate_cases),
                         [](const testing::TestParamInfo<activate_case_t>& i) { return std::string(i.param.name); });

// ---- [SECTION] Presets file ---------------------------------------------------------------------

std::string temp_file(const std::string& dir, const char* name) { return tltest::make_temp_dir(dir) + "/" + name; }

TEST(PresetsFile, RoundTripsInListOrderWithEveryKey) {
  const std::string path = temp_file("presets_roundtrip", "p.json");
  tl::filename_scope file;
  tl::filename_set(file, path.c_str());
  {
    presets_scope p;
    camerapreset_t* z = presets_find(p, S("zeta"));
    tl::string_set(z->drive_mode, "Single");
    tl::string_set(z->iso, "100");
    presets_find(p, S("alpha"));
    presets_save(p, file);
  }
  const std::string text = tltest::read_file(path);
  // Creation order, not name order; all fourteen members, in file order.
  EXPECT_LT(text.find("\"zeta\""), text.find("\"alpha\""));
  // These are the keys as spelled in the file, which can differ from the member names: drive_mode
  // is stored under "drives_mode". Keys are expected even for members that were never set.
  const char* keys[] = {"\"name\"",          "\"aperture\"",   "\"shutter_speed\"", "\"iso\"",
                        "\"exposure\"",      "\"quality\"",    "\"metering_mode\"", "\"white_balance\"",
                        "\"colour_temp\"",   "\"focus_mode\"", "\"drives_mode\"",   "\"storage\"",
                        "\"mirror_lockup\"", "\"pixel_shift\""};
  // Each search starts where the previous key was found, so a key that is present but out of order
  // fails as well.
  size_t at = 0;
  for (const char* k : keys) {
    const size_t next = text.find(k, at);
    ASSERT_NE(next, std::string::npos) << k;
    at = next;
  }
  // A separate list, so everything checked below can only have come from the file.
  presets_scope q;
  presets_load(q, file);
  ASSERT_EQ(presets_num(q), 2u);
  EXPECT_EQ(str(presets_get(q, 0)->name), "zeta");
  EXPECT_EQ(str(presets_get(q, 0)->drive_mode), "Single");
  EXPECT_EQ(str(presets_get(q, 0)->iso), "100");
  EXPECT_EQ(str(presets_get(q, 1)->name), "alpha");
}

struct load_case_t {
  const char* name;
  const char* text;                  // null: no file
  std::vector<std::string> presets;  // "name:iso"
  // Text that must occur in the log; it tells a missing file from an unreadable one, as both leave
  // the list empty.
  const char* log;
};

class PresetsLoad : public testing::TestWithParam<load_case_t> {};

// Only name and iso are compared, so a case that is about another field needs the format extended.
// The log capture has to exist before the load in order to see its message.
TEST_P(PresetsLoad, Rule) {
  const load_case_t& c = GetParam();
  const std::string path = temp_file(std::string("presets_load_") + c.name, "p.json");
  if (c.text) tltest::write_file(path, c.text);
  tl::filename_scope file;
  tl::filename_set(file, path.c_str());
  presets_scope p;
  tltest::log_capture log;
  presets_load(p, file);
  std::vector<std::string> got;
  for (uint64_t i = 0; i < presets_num(p); ++i)
    got.push_back(str(presets_get(p, i)->name) + ":" + str(presets_get(p, i)->iso));
  EXPECT_EQ(got, c.presets);
  EXPECT_TRUE(log.contains(c.log)) << c.log;
}

// Records with a missing or empty name are dropped without stopping the load, so the third record
// still arrives as "a:3". A repeated name fills the preset already there: iso goes from 1 to 2 and
// the list keeps one entry.
const load_case_t k_preset_load_cases[] = {
    {"Missing", nullptr, {}, "unable to load camera presets"},
    {"Broken", "{ \"camerapresets\": [", {}, "unable to read camera presets"},
    {"NamelessSkipped",
     R"({"camerapresets":[{"iso":"1"},{"name":"","iso":"2"},{"name":"a","iso":"3"}]})",
     {"a:3"},
     "camera presets loaded from"},
    {"RepeatedNameFillsOne",
     R"({"camerapresets":[{"name":"a","iso":"1","quality":"RAW"},{"name":"a","iso":"2"}]})",
     {"a:2"},
     "camera presets loaded from"},
};

INSTANTIATE_TEST_SUITE_P(Table, PresetsLoad, testing::ValuesIn(k_preset_load_cases),
                         [](const testing::TestParamInfo<load_case_t>& i) { return std::string(i.param.name); });

TEST(PresetsFile, SavingAnEmptyListDeletesTheFile) {
  const std::string path = temp_file("presets_empty", "p.json");
  tltest::write_file(path, R"({"camerapresets":[{"name":"a"}]})");
  tl::filename_scope file;
  tl::filename_set(file, path.c_str());
  presets_scope p;
  presets_load(p, file);
  // Empties the list again, since find hands back the preset named a and remove takes it out.
  presets_remove(p, presets_find(p, S("a")));
  tltest::log_capture log;
  presets_save(p, file);
  EXPECT_FALSE(tl::filesys_exists(file));
  EXPECT_TRUE(log.contains("camera presets file deleted: " + path));
  presets_save(p, file);  // no file, nothing to say
}

// ---- [SECTION] Script parameters ----------------------------------------------------------------

TEST(ScriptParameters, RestoreUnknownLeavesOutputsAlone) {
  parameters_scope t;
  tl::filename_scope a;
  tl::filename_set(a, "/a/run.py");
  // Both outputs start with values that a stray write would be likely to change, so a failed
  // restore that touches them is noticed.
  bool enabled = true;
  tltest::text value("keep");
  EXPECT_FALSE(scriptparameters_restorestate(t, a, S("threshold"), enabled, value.value));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(str(value), "keep");
}

// The key is the script's file name without its folder, a bar and the parameter name. Both
// /a/run.py and /b/run.py give "run.py|threshold", so they share one state, while /a/other.py in
// the same folder does not.
TEST(ScriptParameters, SameFileNameSharesTheState) {
  parameters_scope t;
  tl::filename_scope a, b, c;
  tl::filename_set(a, "/a/run.py");
  tl::filename_set(b, "/b/run.py");
  tl::filename_set(c, "/a/other.py");
  scriptparameters_savestate(t, a, S("threshold"), true, S("0.5"));
  bool enabled = false;
  tltest::text value;
  ASSERT_TRUE(scriptparameters_restorestate(t, b, S("threshold"), enabled, value.value));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(str(value), "0.5");
  EXPECT_FALSE(scriptparameters_restorestate(t, c, S("threshold"), enabled, value.value));
  EXPECT_EQ(str(scriptparameters_find(t, S("run.py|threshold"))->value), "0.5");
  EXPECT_EQ(scriptparameters_find(t, S("")), nullptr);
}

struct params_case_t {
  const char* name;
  std::vector<std::string> keys;  // saved in this order
  std::vector<std::string> file_order;
};

class ScriptParametersSave : public testing::TestWithParam<params_case_t> {};

// The saved value is the key's position and even positions are enabled, so "width", "Width",
// "alpha", "Zeta" become 0 to 3 with the first and third on. After loading, each key must still
// have its own pair, whatever order the file used.
TEST_P(ScriptParametersSave, FileListsKeysInByteOrderAndLoadsBack) {
  const params_case_t& c = GetParam();
  const std::string path = temp_file(std::string("params_") + c.name, "s.json");
  tl::filename_scope file;
  tl::filename_set(file, path.c_str());
  {
    parameters_scope t;
    tl::filename_scope script;
    tl::filename_set(script, "/x/s.py");
    for (size_t i = 0; i < c.keys.size(); ++i)
      scriptparameters_savestate(t, script, S(c.keys[i].c_str()), i % 2 == 0, S(std::to_string(i).c_str()));
    scriptparameters_save(t, file);
  }
  const std::string text = tltest::read_file(path);
  size_t at = 0;
  for (const std::string& k : c.file_order) {
    // The closing quote is part of the search, otherwise "s.py|a" would also match inside
    // "s.py|ab".
    const size_t next = text.find("\"s.py|" + k + "\"", at);
    ASSERT_NE(next, std::string::npos) << k << " in\n" << text;
    at = next;
  }
  parameters_scope back;
  scriptparameters_load(back, file);
  for (size_t i = 0; i < c.keys.size(); ++i) {
    scriptparameter_t* p = scriptparameters_find(back, S(("s.py|" + c.keys[i]).c_str()));
    EXPECT_EQ(str(p->value), std::to_string(i));
    EXPECT_EQ(p->is_enabled, i % 2 == 0);
  }
}

// Upper-case letters have lower byte values than lower-case ones, so "Zeta" comes before "alpha".
// A key that is a prefix of another comes first.
const params_case_t k_params_cases[] = {
    {"UpperBeforeLower", {"width", "Width", "alpha", "Zeta"}, {"Width", "Zeta", "alpha", "width"}},
    {"PrefixFirst", {"ab", "a", "abc"}, {"a", "ab", "abc"}},
    {"One", {"x"}, {"x"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptParametersSave, testing::ValuesIn(k_params_cases),
                         [](const testing::TestParamInfo<params_case_t>& i) { return std::string(i.param.name); });

struct params_load_case_t {
  const char* name;
  const char* text;                  // null: no file
  std::vector<std::string> records;  // "key=value/enabled"
  const char* log;
};

class ScriptParametersLoad : public testing::TestWithParam<params_load_case_t> {};

// Reads the table's own array rather than looking keys up, so the order of the records is checked
// too.
TEST_P(ScriptParametersLoad, Rule) {
  const params_load_case_t& c = GetParam();
  const std::string path = temp_file(std::string("params_load_") + c.name, "s.json");
  if (c.text) tltest::write_file(path, c.text);
  tl::filename_scope file;
  tl::filename_set(file, path.c_str());
  parameters_scope t;
  tltest::log_capture log;
  scriptparameters_load(t, file);
  std::vector<std::string> got;
  for (const scriptparameter_t* p : t.value.parameters)
    got.push_back(str(p->key) + "=" + str(p->value) + "/" + (p->is_enabled ? "1" : "0"));
  EXPECT_EQ(got, c.records);
  EXPECT_TRUE(log.contains(c.log)) << c.log;
  // The text itself is not logged.
  if (c.text) {
    // The trailing quote limits the match to the JSON key; the log messages write "script
    // parameters" as two words.
    EXPECT_FALSE(log.contains("scriptparameters\""));
  }
}

// The repeated b|x record has no value, so it only switches the entry on and the earlier 3 stays,
// giving "b|x=3/1". A record that never had a value loads with an empty one, as in "a|y=/1". The
// result is in key order although b|x comes first in the file.
const params_load_case_t k_params_load_cases[] = {
    {"Missing", nullptr, {}, "unable to load script parameters"},
    {"Broken", "{", {}, "unable to read script parameters"},
    {"KeylessSkippedRepeatUpdates",
     R"({"scriptparameters":[{"value":"1"},{"key":"","value":"2"},{"key":"b|x","value":"3"},)"
     R"({"key":"a|y","is_enabled":true},{"key":"b|x","is_enabled":true}]})",
     {"a|y=/1", "b|x=3/1"},
     "script parameters loaded from: "},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptParametersLoad, testing::ValuesIn(k_params_load_cases),
                         [](const testing::TestParamInfo<params_load_case_t>& i) { return std::string(i.param.name); });

// The table is never loaded or filled here; saving it empty removes the existing file instead of
// writing an empty list.
TEST(ScriptParameters, EmptyTableDeletesTheFile) {
  const std::string path = temp_file("params_empty", "s.json");
  tltest::write_file(path, "{}");
  tl::filename_scope file;
  tl::filename_set(file, path.c_str());
  parameters_scope t;
  tltest::log_capture log;
  scriptparameters_save(t, file);
  EXPECT_FALSE(tl::filesys_exists(file));
  EXPECT_TRUE(log.contains("script parameters file deleted: " + path));
}

}  // namespace
