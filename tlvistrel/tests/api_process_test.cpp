// The External API and the Lightroom link of the running program, driven from
// outside by api_process_test.py: a pyzmq client, and a TCP stand-in of the
// plug-in's two servers. Each row is one case of the script, run against
// `vistrel4 --cli` with a temporary HOME and free loopback ports.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tltest.h"

namespace {

struct process_case_t {
  const char* name;
};

void PrintTo(const process_case_t& c, std::ostream* os) { *os << c.name; }

class ApiProcess : public testing::TestWithParam<process_case_t> {};

TEST_P(ApiProcess, Case) {
  const process_case_t& c = GetParam();
  const std::string dir = tltest::make_temp_dir(std::string("api_process_") + c.name);
  const std::string out = dir + "/script.txt";
  const std::string command = std::string("'") + TL_PYTHON3 + "' '" + TL_API_PROCESS_SCRIPT + "' '" + TL_VISTREL4_EXE +
                              "' " + c.name + " '" + dir + "/run' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << tltest::read_file(out);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << tltest::read_file(out);
  EXPECT_EQ(WEXITSTATUS(status), 0) << tltest::read_file(out) << "\n--- program output:\n"
                                    << tltest::read_file(dir + "/run/out.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ApiProcess,
    testing::Values(process_case_t{"replies"}, process_case_t{"bad_inputs"}, process_case_t{"allow_list"},
                    process_case_t{"shutdown"}, process_case_t{"sigint"}, process_case_t{"logged_requests"},
                    process_case_t{"connect_get_camera"}, process_case_t{"photo_updated"},
                    process_case_t{"camera_lost"}, process_case_t{"shoot_not_fired"}, process_case_t{"sigterm_records"},
                    process_case_t{"sigterm_rig_records"}, process_case_t{"second_signal"},
                    process_case_t{"second_signal_at_once"}, process_case_t{"second_signal_idle"},
                    process_case_t{"data_folder_lock"}, process_case_t{"data_folder_read_only"},
                    process_case_t{"api_port_taken"}, process_case_t{"demo_client"}, process_case_t{"link"},
                    process_case_t{"link_shutdown"}, process_case_t{"link_cache"}),
    [](const testing::TestParamInfo<process_case_t>& info) { return std::string(info.param.name); });

}  // namespace
