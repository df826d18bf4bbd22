# The include check refuses what it is there to refuse: in a scratch copy of
# the tree's sources, which passes as it is, each planted include (or file)
# below in turn must fail the check with its own line.
#
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch folder> -DQTWIDGETS_DIR=<folder> -P check_includes_test.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT WORK_DIR OR NOT QTWIDGETS_DIR)
  message(FATAL_ERROR
    "usage: cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<folder> -DQTWIDGETS_DIR=<folder> -P check_includes_test.cmake")
endif()
set(tree ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${WORK_DIR})
file(GLOB folders LIST_DIRECTORIES true ${SOURCE_DIR}/tl*)
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY ${folder})
    file(COPY ${folder} DESTINATION ${tree} FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp")
  endif()
endforeach()

function(run_check out_result out_text)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DQTWIDGETS_DIR=${QTWIDGETS_DIR}
                          -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_includes.cmake
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_text} "${output}${errors}" PARENT_SCOPE)
endfunction()

run_check(result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the unchanged copy fails the check:\n${text}")
endif()

# plant(<file> <line> <expected>): <line> appended to <file> (made when
# missing) must fail the check with a line holding <expected>; the file is
# then as it was.
set(planted 0)
function(plant file line expected)
  set(path ${tree}/${file})
  set(existed FALSE)
  if(EXISTS ${path})
    set(existed TRUE)
    file(READ ${path} original)
  endif()
  file(APPEND ${path} "\n${line}\n")
  run_check(result text)
  if(existed)
    file(WRITE ${path} "${original}")
  else()
    file(REMOVE ${path})
  endif()
  if(result EQUAL 0)
    message(FATAL_ERROR "${file}: the check passed with ${line}")
  endif()
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${file}: with ${line} the check failed, but without the line\n  ${expected}\nit said:\n${text}")
  endif()
  math(EXPR count "${planted} + 1")
  set(planted ${count} PARENT_SCOPE)
endfunction()

# Backward between the camera library's parts and between libraries.
plant(tlcamera/src/camera/camera.cpp [=[#include "tl/mtp/mtpdevice.h"]=]
  [=[tlcamera/src/camera/camera.cpp (camera.records): includes "tl/mtp/mtpdevice.h" of camera.ptp]=])
plant(tlcamera/src/mtp/mtpbuffer.cpp [=[#include "tl/camera/trmanager.h"]=]
  [=[(camera.ptp): includes "tl/camera/trmanager.h" of camera.transport]=])
plant(tlcamera/src/cameraserver/cameraserver.cpp [=[#include "tl/grid/grid.h"]=]
  [=[(camera.server): includes "tl/grid/grid.h" of grid]=])
plant(tlgrid/src/grid/grid.cpp [=[#include "tl/camera/cameraserver.h"]=]
  [=[tlgrid/src/grid/grid.cpp (grid): includes "tl/camera/cameraserver.h" of camera.server]=])
plant(tlvistrel/src/options.cpp [=[#include "gui/shell/actions.h"]=]
  [=[(application): includes "gui/shell/actions.h" of gui.shell]=])
plant(tlcamera/tests/camera/camera_test.cpp [=[#include "grid_test_support.h"]=]
  [=[(test.camera): includes "grid_test_support.h" of test.grid]=])
# Another library's private header.
plant(tlgrid/src/grid/grid.cpp [=[#include "mtp/mtpdevice_internal.h"]=]
  [=[includes "mtp/mtpdevice_internal.h", a private header of tlcamera]=])
# Inside the desktop: the scene reaches the display's records only.
plant(tlvistrel/src/gui/scene/scenegeometry.cpp [=[#include "gui/display/gpuwindow.h"]=]
  [=[(gui.scene): includes "gui/display/gpuwindow.h" of gui.display]=])
# The GPU layer stands below the scene and the display.
plant(tlvistrel/src/gui/gpu/gpu.cpp [=[#include "gui/scene/scenegeometry.h"]=]
  [=[(gui.gpu): includes "gui/scene/scenegeometry.h" of gui.scene]=])
# The shell reaches the window and the confirmation dialogs through the GUI
# context, not through the application or the dialogs.
plant(tlvistrel/src/gui/shell/actions_photo.cpp [=[#include "gui/app/mainwindow.h"]=]
  [=[tlvistrel/src/gui/shell/actions_photo.cpp (gui.shell): includes "gui/app/mainwindow.h" of gui.app]=])
plant(tlvistrel/src/gui/shell/actions_node.cpp [=[#include "gui/dialog/cleandialog.h"]=]
  [=[(gui.shell): includes "gui/dialog/cleandialog.h" of gui.dialog]=])
# A view hears the application through its signals, not its header.
plant(tlvistrel/src/gui/dock/logwidget.cpp [=[#include "gui/app/guiapplication.h"]=]
  [=[(gui.dock): includes "gui/app/guiapplication.h" of gui.app]=])
# QtWidgets in the scene, and reached by the GPU layer through its own
# input record.
plant(tlvistrel/src/gui/scene/scenegeometry.cpp [=[#include <QWidget>]=]
  [=[scenegeometry.cpp (gui.scene): reaches QtWidgets, tlvistrel/src/gui/scene/scenegeometry.cpp includes <QWidget>]=])
plant(tlvistrel/src/gui/gpu/displayinput.h [=[#include <QWidget>]=]
  [=[tlvistrel/src/gui/gpu/gpu.h (gui.gpu): reaches QtWidgets, tlvistrel/src/gui/gpu/gpu.h -> tlvistrel/src/gui/gpu/displayinput.h includes <QWidget>]=])
# A folder the list does not know.
plant(tlvistrel/src/gui/panel/panel.cpp [=[#include "tl/core/log.h"]=]
  [=[tlvistrel/src/gui/panel/panel.cpp: in no unit]=])

run_check(result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the copy fails the check after the plants were taken out:\n${text}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "${planted} planted includes refused, each with its own line")
