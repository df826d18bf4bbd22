# A second configure of a fresh build tree must give every compile and link
# command the first gave: a changed command makes Ninja rebuild what it
# builds, so `make run` after `make build` would compile the tree again.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -P check_reconfigure.cmake
# The release build's configuration, as the Makefile's build target makes it.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT WORK_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<folder> -P check_reconfigure.cmake")
endif()
file(REMOVE_RECURSE ${WORK_DIR})

# The lines of build.ninja that make up its commands.
function(command_lines out)
  file(STRINGS ${WORK_DIR}/build.ninja lines REGEX "^  (FLAGS|INCLUDES|DEFINES|LINK_FLAGS|LINK_LIBRARIES|LINK_PATH) = ")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

foreach(run first second)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
                          -DTL_BUILD_TESTS=OFF
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the ${run} configure failed:\n${errors}")
  endif()
  command_lines(${run})
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

list(LENGTH first count)
if(count EQUAL 0)
  message(FATAL_ERROR "build.ninja holds no command lines")
endif()
if(NOT first STREQUAL second)
  foreach(line IN LISTS first)
    if(NOT line IN_LIST second)
      message(FATAL_ERROR "the second configure changed a command; the first gave:\n${line}")
    endif()
  endforeach()
  message(FATAL_ERROR "the second configure changed the commands")
endif()
message(STATUS "${count} command lines, the same after a second configure")
