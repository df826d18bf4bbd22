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
  const char* waits_for;  // why the row is skipped for now; null when it runs
};

void PrintTo(const process_case_t& c, std::ostream* os) { *os << c.name; }

class ApiProcess : public testing::TestWithParam<process_case_t> {};

TEST_P(ApiProcess, Case) {
  const process_case_t& c = GetParam();
  if (c.waits_for) GTEST_SKIP() << c.waits_for;
  const std::string dir = tltest::make_temp_dir(std::string("api_process_") + c.name);
  const std::string out = dir + "/script.txt";
  const std::string command = std::string("'") + TL_PYTHON3 + "' '" + TL_API_PROCESS_SCRIPT + "' '" +
                              TL_VISTREL4_EXE + "' " + c.name + " '" + dir + "/run' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << tltest::read_file(out);
  EXPECT_EQ(WEXITSTATUS(status), 0) << tltest::read_file(out) << "\n--- program output:\n"
                                    << tltest::read_file(dir + "/run/out.txt");
}

// These rows pass once the grid's request handlers (Connect, GetCamera), its
// tick and the command-line run's camera wiring are in: clear waits_for then.
const char k_cameras[] =
    "waits for simulated cameras that connect: the GRID request handlers (Connect, GetCamera), the grid tick "
    "and the camera wiring of the command-line run";

INSTANTIATE_TEST_SUITE_P(Table, ApiProcess,
                         testing::Values(process_case_t{"replies", nullptr}, process_case_t{"bad_inputs", nullptr},
                                         process_case_t{"allow_list", nullptr}, process_case_t{"shutdown", nullptr},
                                         process_case_t{"sigint", nullptr},
                                         process_case_t{"connect_get_camera", k_cameras},
                                         process_case_t{"photo_updated", k_cameras},
                                         process_case_t{"camera_lost", k_cameras}, process_case_t{"link", nullptr},
                                         process_case_t{"link_shutdown", nullptr},
                                         process_case_t{"link_cache", k_cameras}),
                         [](const testing::TestParamInfo<process_case_t>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
