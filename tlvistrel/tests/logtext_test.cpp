// Every log line of the application that prints a text from outside the
// process, each made by its own code with a text that tries to forge a line
// and drive the terminal: the line shows the text escaped, on its one line.
//
// The camera and GRID layers' lines are tested beside their records (DeviceInfo,
// ObjectInfo and property dumps in mtpdeviceinfo_test, mtpobjectinfo_test and
// mtpdevicepropdesc_test; barcode texts in tlimage's barcode_test and the
// capture context's filter in cameracontext_test; peer names and keys in the
// grid handler tests); this table is the application's, plus the three that
// were printed raw: the camera serial of the download rate, the photo name of
// the photo hash and the member name of an API request.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api.h"
#include "appcontext.h"
#include "appenums.h"
#include "camera_test_support.h"
#include "hostsetup.h"
#include "logic.h"
#include "options.h"
#include "python/pythoninterp.h"
#include "tl/camera/photofile.h"
#include "tl/core/json.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgjson.h"
#include "tl/core/time.h"
#include "tl/grid/gridphoto.h"
#include "tltest.h"

namespace {

// A line feed and a header would forge a line; CR and ESC drive the terminal.
// A text the format prints right after its own line feed must not begin with
// a header either.
const std::string k_hostile =
    "[00:00:00.000      App     Info:  0] forged\n[00:00:00.000      App     Info:  0] again\r\x1b[2J";
const std::string k_shown =
    "[00:00:00.000      App     Info:  0] forged\\n[00:00:00.000      App     Info:  0] again\\r\\x1b[2J";
const std::string k_shown_at_line_start = "\\x5b" + k_shown.substr(1);

// The text as a JSON string's contents.
std::string json_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\x1b')
      out += "\\u001b";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out;
}

void load_options(const std::string& json) {
  const std::string dir = tltest::make_temp_dir("logtext_options");
  tltest::write_file(dir + "/options.json", json);
  tl::scoped<options_t, options_init, options_term> options;
  tl::filename_set(options->optionsFile, (dir + "/options.json").c_str());
  options_reset(options);
  options_load(options);
}

struct line_case_t {
  const char* name;
  std::function<void(const std::string& text)> write;
  std::string before, after;  // around the escaped text in the line
  bool starts_line = false;   // the text follows a line feed of the format
  bool cut = false;           // only the text's beginning is shown
};

void PrintTo(const line_case_t& c, std::ostream* os) { *os << c.name; }

const std::vector<line_case_t>& cases() {
  static const std::vector<line_case_t> table = {
      {"CameraSerialInTheDownloadRate",
       [](const std::string& text) {
         cameratest::camera_scope camera;
         tl::string_set(camera->serial_number, text.c_str());
         tl::timer_t timer;
         tl::timer_init(timer);
         tl::timer_start(timer, 0, tl::TIMEUNIT_Infinite);
         tl::compute_download_rate(camera, timer, 1048576);
         tl::timer_term(timer);
       },
       "", "] USB download rate: "},
      {"PhotoNameInThePhotoHash",
       [](const std::string& text) {
         tl::string_scope out;
         tl::buffer_scope bytes;
         tl::buffer_set(bytes, "jpeg", 4);
         tl::compute_photo_hash(out, tltest::text(text), bytes);
       },
       "for photo: ", " - "},
      {"MemberNameOfAnApiRequest",
       [](const std::string& text) {
         // The grid registers the camera and GRID vocabularies.
         appcontext_scope ctx;
         appvocabularies_register();
         tl::json_scope doc;
         ASSERT_TRUE(tl::json_load(
             doc, tltest::text("{\"msg_id\": \"SetConfig\", \"CameraInfo\": {\"" + json_escaped(text) + "\": 1}}")));
         tl::msgbuilder_t b;
         tl::msgbuilder_init(b);
         tl::msgbuilder_lock(b);
         EXPECT_EQ(tl::msgbuilder_convert(b, doc), nullptr);
         tl::msgbuilder_unlock(b);
         tl::msgbuilder_term(b);
       },
       "msgjson: \"CameraInfo.", "\" is not a registered field name"},
      {"ApiRequestThatIsNoJson",
       [](const std::string& text) {
         appcontext_scope ctx;
         api_t& api = *appcontext_api(ctx);
         api_open(api);
         api_request(api, tltest::text(text), apireplysink_t{}, APICLIENT_ExternalApi);
         api_close(api);
       },
       "received invalid API request:\n", "", true},
      {"ExcerptOfTextThatIsNoJson",
       [](const std::string& text) {
         tl::json_scope doc;
         EXPECT_FALSE(tl::json_load(doc, tltest::text("{\"a\" " + text)));
       },
       "JSON parse failed at character 5:\n", "", true, true},
      {"ScriptPathOfARequest",
       [](const std::string& text) {
         appcontext_scope ctx;
         api_runscript(*appcontext_api(ctx), tltest::text("/nowhere/" + text));
       },
       "script file does not exist: /nowhere/", ""},
      {"ScriptParameterNameAndValue",
       [](const std::string& text) {
         const std::string dir = tltest::make_temp_dir("logtext_script");
         tltest::write_file(dir + "/s.py", "pass\n");
         pythoninterp_t interp;
         pythoninterp_init(interp);
         tl::stringarray_scope argv, parameters;
         tl::stringarray_append(argv, tltest::text(text));
         tl::stringarray_append(parameters, tltest::text(text));
         tl::stringarray_append(parameters, tltest::text(text));
         tltest::text result;
         pythoninterp_run(interp, tltest::text(dir + "/s.py"), argv, parameters, result);
         pythoninterp_term(interp);
       },
       "script parameter [", "]: \""},
      {"ScriptArgument",
       [](const std::string& text) {
         const std::string dir = tltest::make_temp_dir("logtext_script");
         tltest::write_file(dir + "/s.py", "pass\n");
         pythoninterp_t interp;
         pythoninterp_init(interp);
         tl::stringarray_scope argv, parameters;
         tl::stringarray_append(argv, tltest::text(text));
         tltest::text result;
         pythoninterp_run(interp, tltest::text(dir + "/s.py"), argv, parameters, result);
         pythoninterp_term(interp);
       },
       "script argv[0]: ", ""},
      {"OptionValueFromTheFile",
       [](const std::string& text) { load_options("{ \"networkMode\": \"" + json_escaped(text) + "\" }"); },
       "option networkMode: unknown value \"", "\", keeping \""},
      {"VersionFromTheFile",
       [](const std::string& text) { load_options("{ \"lastVersion\": \"" + json_escaped(text) + "\" }"); },
       "detected upgrade from version: ", ""},
      {"FilenameValidationPattern",
       [](const std::string& text) {
         appcontext_scope ctx;
         logic_t& logic = *appcontext_logic(ctx);
         logic_compile_validation(logic, true, tltest::text("(" + text));
         logic_compile_validation(logic, false, tltest::text(""));
       },
       "failed to compile filename validation regex: (", ""},
      {"PhotoNameAndCameraOfASavedPhoto",
       [](const std::string& text) {
         tl::gridphoto_t photo;
         tl::gridphoto_init(photo);
         tl::string_set(photo.photo.name, text.c_str());
         tl::string_set(photo.photo.owner, ("Nikon|D5300|" + text).c_str());
         host_log_photo_saved(photo);
         tl::gridphoto_term(photo);
       },
       " saved: ", ", camera Nikon|D5300|"},
  };
  return table;
}

class LogText : public testing::TestWithParam<line_case_t> {};

TEST_P(LogText, OutsideTextIsEscapedOnItsOneLine) {
  const line_case_t& c = GetParam();
  tltest::log_capture log;
  c.write(k_hostile);
  const std::string shown = c.starts_line ? k_shown_at_line_start : k_shown;
  EXPECT_TRUE(log.contains(c.before + (c.cut ? shown.substr(0, 60) : shown + c.after))) << [&] {
    std::string all;
    for (const std::string& line : log.lines()) all += line + "\n";
    return all;
  }();
  for (const std::string& line : log.lines()) {
    if (line.find("forged") == std::string::npos) continue;
    EXPECT_EQ(line.find_first_of("\r\x1b"), std::string::npos) << line;
    EXPECT_EQ(line.find("\n[00:00:00.000"), std::string::npos) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, LogText, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<line_case_t>& info) { return std::string(info.param.name); });

}  // namespace
