# Source and test lists of the libraries, built so that a file cannot join or
# leave a target unseen.
include_guard(GLOBAL)

# The platform whose platform_<name>.cpp files build; the others' stay out.
string(TOLOWER "${CMAKE_SYSTEM_NAME}" TL_PLATFORM)

# tl_library_sources(<var> <folder>...): the .cpp files directly inside each
# named folder under src/ ("." names src/ itself), with this platform's
# platform_<name>.cpp and no other platform's. A source under src/ that no named folder holds, and a test
# source (*_test.cpp) anywhere under src/, stop the configure: a new folder is
# named here on purpose, and a test-only file never builds into the library.
function(tl_library_sources var)
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/src)
  set(sources "")
  foreach(folder IN LISTS ARGN)
    set(dir ${root}/${folder})
    if(folder STREQUAL ".")
      set(dir ${root})
    endif()
    if(NOT IS_DIRECTORY ${dir})
      message(FATAL_ERROR "${dir}: no such source folder")
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(file IN LISTS found)
      get_filename_component(name ${file} NAME)
      if(name MATCHES "^platform_" AND NOT name STREQUAL "platform_${TL_PLATFORM}.cpp")
        continue()
      endif()
      list(APPEND sources ${file})
    endforeach()
  endforeach()
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(file IN LISTS all)
    get_filename_component(name ${file} NAME)
    if(name MATCHES "_test\\.cpp$")
      message(FATAL_ERROR "${file}: a test source under src/; tests live in tests/")
    endif()
    if(NOT file IN_LIST sources AND NOT name MATCHES "^platform_")
      message(FATAL_ERROR "${file}: in no source folder of ${CMAKE_CURRENT_SOURCE_DIR}; name its folder in tl_library_sources")
    endif()
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# tl_test_support(<name> <library>...): the helpers in tests/support/ as a
# library of their own (an interface library while they are headers only).
function(tl_test_support name)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests/support)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${dir})
    target_link_libraries(${name} PUBLIC ${ARGN})
    tl_warnings(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${dir})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# tl_test_executable(<library> <link library>...): <library>_tests from every
# .cpp below tests/, sub-folders included (tests/support/ is the support
# library, tests/responder/ the scripted PTP camera, tests/preload/ the
# libraries a test preloads into a child, tests/data/ holds
# fixtures, tests/cameratransport/usb/ the tests that run under the USB test bench, tests/gl/
# the tests that need OpenGL under a virtual X server and tests/gui/ the
# desktop's tests, each in executables of their own), registered with gtest_discover_tests
# so that ctest lists every case.
function(tl_test_executable library)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(sources "")
  foreach(file IN LISTS found)
    # Folders that hold libraries or fixtures rather than tests.
    set(skip FALSE)
    foreach(folder support data responder preload cameratransport/usb gl gui)
      string(FIND "${file}" "${dir}/${folder}/" at)
      if(at EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    list(APPEND sources ${file})
  endforeach()
  set(target ${library}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_compile_definitions(${target} PRIVATE TL_TEST_DATA_DIR="${dir}/data")
  tl_warnings(${target})
  tl_unity_sources(${target})
  # Suites named *Child are payloads a test starts in a process of its own
  # (killed mid-write, on a small disk), not tests to run alone.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Child.*")
  tl_whole_test(${target})
endfunction()

# tl_whole_test(<target> [LAUNCHER <command>...] [ENV <name=value>...]): the
# program once more, all its cases in one process in a shuffled order
# (scripts/run-gtest: its seed printed, its failed cases named), so a case
# that leaves the process changed fails the cases after it. ENV reaches the
# program alone. It starts first (its cost) and runs beside the others.
function(tl_whole_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LAUNCHER;ENV")
  set(env "")
  foreach(e IN LISTS arg_ENV)
    list(APPEND env --env ${e})
  endforeach()
  add_test(NAME ${target}.WholeShuffled
           COMMAND ${arg_LAUNCHER} ${PROJECT_SOURCE_DIR}/scripts/run-gtest ${env}
                   --log ${CMAKE_CURRENT_BINARY_DIR}/${target}.whole.log
                   $<TARGET_FILE:${target}> --gtest_filter=-*Child.*:*Dpr2*)
  set_tests_properties(${target}.WholeShuffled PROPERTIES LABELS whole TIMEOUT 1800 COST 10000)
endfunction()

# tl_gl_tests(<target>): registers a test executable that needs OpenGL in real
# windows: every case runs under its own virtual X server (xvfb-run, found at
# configure, so the cases never skip for want of a display) with Qt's xcb
# platform and Mesa's software renderer, labelled "gl". Taking turns, they
# start early in a run (their cost), beside the other tests. Cases whose name holds
# "Dpr2" run again on a screen of device pixel ratio 2.
function(tl_gl_tests target)
  find_program(TL_XVFB_RUN xvfb-run REQUIRED)
  # The environment goes in front of the emulator: a list in the tests'
  # ENVIRONMENT property would not survive test discovery.
  set(env QT_QPA_PLATFORM=xcb LIBGL_ALWAYS_SOFTWARE=1 LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan-gl.supp)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "/usr/bin/env;${env};${TL_XVFB_RUN};-a;-s;-screen 0 1280x1024x24")
  # xvfb-run -a picks the first free display number without a lock, so two
  # started at once can both pick it: the virtual X servers take turns.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Dpr2*"
    PROPERTIES LABELS gl RESOURCE_LOCK xvfb COST 100)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "*Dpr2*" TEST_SUFFIX ".dpr2"
    PROPERTIES LABELS gl ENVIRONMENT QT_SCALE_FACTOR=2 RESOURCE_LOCK xvfb COST 100)
  tl_whole_test(${target} LAUNCHER /usr/bin/env ${env} ${TL_XVFB_RUN} -a -s "-screen 0 1280x1024x24")
  set_tests_properties(${target}.WholeShuffled PROPERTIES LABELS "gl;whole" RESOURCE_LOCK xvfb)
endfunction()
