# The include directions of the tree: which folder's code may include which.
# check_includes.cmake reads this list; a file in no unit, or an #include
# that goes up or sideways without a line here, fails the check.
#
# tl_unit(<unit> [BELOW <unit>...] PATHS <regex>...)
#   The files whose path from the repository's top matches one of the
#   regexes (the first unit that matches a file is its), and the units it
#   stands on. What a unit may include is itself, the units BELOW it, and
#   theirs in turn.
# tl_allow_file(<unit>... FILE <path> WHY <text>)
#   One header that the units named may include although their rule would
#   refuse it; no more than that file (what it includes is checked as its own).
# tl_no_qtwidgets(<unit>...)
#   Units whose files reach no QtWidgets header, through any project header
#   they include either.
# Headers under a library's src/ are its private ones (tlvistrel's headers
# beside its sources are the application's public ones): only that library's
# own files may include them.

# ---- Libraries -----------------------------------------------------------------------------
# core <- image <- camera <- grid <- application <- GUI; services and the GPU
# layer stand on the core beside them.
tl_unit(core PATHS "^tlcore/(include|src)/")
tl_unit(image BELOW core PATHS "^tlimage/(include|src)/")
tl_unit(services BELOW core PATHS "^tlservices/(include|src)/")
tl_unit(gfx BELOW core PATHS "^tlgfx/(include|src)/")

# Inside the camera library: records <- PTP <- transports <- camera server.
# The records include the GRID vocabulary the camera server answers in
# (gridfield.h), so the server needs nothing of the GRID itself.
tl_unit(camera.records BELOW image PATHS
  "^tlcamera/include/tl/camera/(camera|cameracontext|cameraenums|camerafield|camerakey|camerametadata|cameraoptions|gridfield|photo|photodigest|photofile|photofilename|photofolder|photoremoval)\\.h$"
  "^tlcamera/src/camera/")
tl_unit(camera.ptp BELOW camera.records PATHS "^tlcamera/include/tl/mtp/" "^tlcamera/src/mtp/")
tl_unit(camera.transport BELOW camera.ptp PATHS
  "^tlcamera/include/tl/camera/(pnpid|transport|trdevice|trmanager)\\.h$"
  "^tlcamera/src/cameratransport/")
tl_unit(camera.server BELOW camera.transport PATHS
  "^tlcamera/include/tl/camera/(cameraserver|cameralist)\\.h$"
  "^tlcamera/src/cameraserver/")

# The GRID sees the camera records only: the PTP devices, the transports and
# the camera server are behind the camera thread's messages.
tl_unit(grid BELOW camera.records PATHS "^tlgrid/(include|src)/")

# The application runs the camera thread and the GRID.
tl_unit(application BELOW grid camera.server services PATHS
  "^tlvistrel/src/[^/]+$" "^tlvistrel/src/(cli|python|thread)/")

# ---- The desktop ---------------------------------------------------------------------------
# app -> dialog, menu, tab, dock, display -> shell -> model -> base -> application
# services; display -> scene -> gpu -> tlgfx; scene -> shell; app -> shell. The
# base floor (the GUI context, the prompter, the model roles, the grid's and the
# application's signals) is what every desktop folder may stand on; the shell
# (the Actions, through which every command goes) is what every view may use. The
# shell reaches the main window and the clean, delete and format confirmations
# through the GUI context, which app fills: it includes nothing of app or dialog.
# The application object's header is app's own. The scene holds
# the display's options record and the table of widget-side commands it calls
# (the display fills it), the GPU layer the view's input and frame records.
tl_unit(gui.base BELOW application PATHS "^tlvistrel/src/gui/base/")
tl_unit(gui.gpu BELOW gfx application PATHS "^tlvistrel/src/gui/gpu/")
tl_unit(gui.model BELOW gui.base PATHS "^tlvistrel/src/gui/model/")
tl_unit(gui.shell BELOW gui.model PATHS "^tlvistrel/src/gui/shell/")
tl_unit(gui.scene BELOW gui.gpu gui.base gui.shell PATHS "^tlvistrel/src/gui/scene/")
tl_unit(gui.menu BELOW gui.shell PATHS "^tlvistrel/src/gui/menu/")
# A display builds its own context menus and slider menus.
tl_unit(gui.display BELOW gui.scene gui.shell gui.menu PATHS "^tlvistrel/src/gui/display/")
# The extra display window holds a display widget.
tl_unit(gui.dialog BELOW gui.shell gui.display PATHS "^tlvistrel/src/gui/dialog/")
# The tabs hold the context menus of their tables, and Capture a display.
tl_unit(gui.tab BELOW gui.menu gui.shell gui.display PATHS "^tlvistrel/src/gui/tab/")
tl_unit(gui.dock BELOW gui.shell PATHS "^tlvistrel/src/gui/dock/")
tl_unit(gui.app BELOW gui.dialog gui.menu gui.tab gui.dock gui.display gui.shell PATHS "^tlvistrel/src/gui/app/")
tl_unit(program BELOW gui.app PATHS "^tlvistrel/main\\.cpp$" "^tlvistrel/tools/")

tl_no_qtwidgets(gui.scene gui.gpu)

# Two panels host a piece beside them: the photo list its photo menu, the
# presets panel the add-preset dialog.
tl_allow_file(gui.dock FILE tlvistrel/src/gui/menu/photomenu.h WHY "the photo list's context menu")
tl_allow_file(gui.dock FILE tlvistrel/src/gui/dialog/addpresetdialog.h WHY "the presets panel's Add")

# ---- Tests ---------------------------------------------------------------------------------
# A library's tests and their helpers reach that library and the ones below
# it, with the helpers of those libraries' tests.
tl_unit(test.core BELOW core PATHS "^tlcore/tests/")
tl_unit(test.image BELOW image test.core PATHS "^tlimage/tests/")
tl_unit(test.camera BELOW camera.server test.image PATHS "^tlcamera/tests/")
tl_unit(test.grid BELOW grid camera.server test.camera PATHS "^tlgrid/tests/")
tl_unit(test.gfx BELOW gfx test.core PATHS "^tlgfx/tests/")
# The desktop's tests, before the headless ones that never reach the desktop.
tl_unit(test.gui BELOW gui.app test.application test.gfx PATHS "^tlvistrel/tests/(gui|support)/")
tl_unit(test.application BELOW application test.grid PATHS "^tlvistrel/tests/" "^tlvistrel/testnode/")
