/*
 * Maps each icon entry to its file path and sets up and checks the record that holds the loaded
 * icons. No icon is loaded or deleted here: init only clears the pointers, and term only asserts
 * that they are clear again.
 */
#include "resources.h"

#include "tl/core/debug.h"

namespace {

// The entry's value is the index, so the strings must stand in the order of resourceentry_t:
// RESOURCE_BatteryLow is 5 and takes the sixth string. Inserting an entry in one list alone shifts
// the icons after it. Repeated paths are intended, as two entries may show the same file.
const char* const k_paths[RESOURCE_COUNT] = {
    "icons:/icons/svg/camera-lens.svg",
    "icons:/icons/svg/barcode-2d.svg",
    "icons:/icons/svg/battery-empty.svg",
    "icons:/icons/svg/battery-full.svg",
    "icons:/icons/svg/battery.svg",
    "icons:/icons/svg/battery-low.svg",
    "icons:/icons/svg/battery-plug.svg",
    "icons:/icons/svg/battery--exclamation.svg",
    "icons:/icons/svg/folder-open-image.svg",
    "icons:/icons/svg/camera.svg",
    "icons:/icons/svg/cross-small.svg",
    "icons:/icons/svg/clock--arrow.svg",
    "icons:/icons/svg/clock--pencil.svg",
    "icons:/icons/svg/plus.svg",
    "icons:/icons/svg/cross.svg",
    "icons:/icons/svg/drive-download.svg",
    "icons:/icons/svg/minus.svg",
    "icons:/icons/svg/monitor.svg",
    "icons:/icons/svg/image--pencil.svg",
    "icons:/icons/svg/exclamation.svg",
    "icons:/icons/svg/location_2.svg",
    "icons:/icons/svg/location_3.svg",
    "icons:/icons/svg/location_4.svg",
    "icons:/icons/svg/location_1.svg",
    "icons:/icons/svg/drive-network.svg",
    "icons:/icons/svg/question-white.svg",
    "icons:/icons/svg/images.svg",
    "icons:/icons/svg/information.svg",
    "icons:/icons/svg/computer-network.svg",
    "icons:/icons/svg/network.svg",
    "icons:/icons/svg/network-ip-local.svg",
    "icons:/icons/svg/status.svg",
    "icons:/icons/svg/status-offline.svg",
    "icons:/icons/svg/status-busy.svg",
    "icons:/icons/svg/network-wireless.svg",
    "icons:/icons/svg/status-away.svg",
    "icons:/icons/svg/status.svg",
    "icons:/icons/svg/status-away.svg",
    "icons:/icons/svg/status-busy.svg",
    "icons:/icons/svg/network-status-offline.svg",
    "icons:/icons/svg/status-offline.svg",
    "icons:/icons/svg/arrow-circle-315.svg",
    "icons:/icons/svg/document-task.svg",
    "icons:/icons/svg/edit-image-center.svg",
    "icons:/icons/svg/arrow-circle-315.svg",
    "icons:/icons/svg/edit-signiture.svg",
    "icons:/icons/svg/trigger-index.svg",
    "icons:/icons/svg/image--arrow.svg",
};

}  // namespace

// RESOURCE_COUNT and anything above it give an empty string instead of a read past the table.
const char* resources_path(resourceentry_t entry) { return entry < RESOURCE_COUNT ? k_paths[entry] : ""; }

void resources_init(resources_t& obj) {
  for (resourceicon_t& e : obj.entries) e = resourceicon_t{nullptr, nullptr};
}

// Both pointers of an entry must be null by now, because nothing is deleted here.
void resources_term(resources_t& obj) {
  for (const resourceicon_t& e : obj.entries) TL_ASSERT(e.pixmap == nullptr && e.icon == nullptr);
}
