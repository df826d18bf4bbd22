// Selections: life and validity.
#include "tl/grid/gridselection.h"

namespace tl {

// Has to run before the other gridcameraselection functions, since it sets up the array and the
// string they work on. The new selection has mode None, which gridcameraselection_is_valid refuses
// until a mode and its member are filled in.
void gridcameraselection_init(gridcameraselection_t& sel) {
  sel.mode = CAMERASELECTION_None;
  sel.camera = nullptr;
  array_init(sel.cameras);
  string_init(sel.group);
}

// Releases the array and the string but leaves the selected camera alone, as the selection just
// points at it. With the mode back at None, a later validity check answers false without looking
// at the released members.
void gridcameraselection_term(gridcameraselection_t& sel) {
  sel.mode = CAMERASELECTION_None;
  sel.camera = nullptr;
  array_term(sel.cameras);
  string_term(sel.group);
}

// Unlike the term function, this leaves the array and the string set up, so the selection can be
// filled again without another init.
void gridcameraselection_clear(gridcameraselection_t& sel) {
  sel.mode = CAMERASELECTION_None;
  sel.camera = nullptr;
  array_clear(sel.cameras);
  string_clear(sel.group);
}

// Looks just at the member the mode uses: Multiple with an empty list is false even when `camera`
// is set. Whether a group has cameras in it, or a list holds null entries, is not checked here.
bool gridcameraselection_is_valid(const gridcameraselection_t& sel) {
  switch (sel.mode) {
    case CAMERASELECTION_Single: return sel.camera != nullptr;
    case CAMERASELECTION_Group: return string_not_empty(sel.group);
    case CAMERASELECTION_Multiple: return array_not_empty(sel.cameras);
    case CAMERASELECTION_All: return true;
    default: return false;
  }
}

void gridnodeselection_init(gridnodeselection_t& sel) {
  sel.mode = GRIDNODESELECTIONMODE_None;
  sel.node = nullptr;
  array_init(sel.nodes);
}

void gridnodeselection_term(gridnodeselection_t& sel) {
  sel.mode = GRIDNODESELECTIONMODE_None;
  sel.node = nullptr;
  array_term(sel.nodes);
}

void gridnodeselection_clear(gridnodeselection_t& sel) {
  sel.mode = GRIDNODESELECTIONMODE_None;
  sel.node = nullptr;
  array_clear(sel.nodes);
}

bool gridnodeselection_is_valid(const gridnodeselection_t& sel) {
  switch (sel.mode) {
    case GRIDNODESELECTIONMODE_Single: return sel.node != nullptr;
    case GRIDNODESELECTIONMODE_Multiple: return array_not_empty(sel.nodes);
    case GRIDNODESELECTIONMODE_All: return true;
    default: return false;
  }
}

void gridphotoselection_init(gridphotoselection_t& sel) {
  sel.mode = PHOTOSELECTION_None;
  sel.photo = nullptr;
  array_init(sel.photos);
}

void gridphotoselection_term(gridphotoselection_t& sel) {
  sel.mode = PHOTOSELECTION_None;
  sel.photo = nullptr;
  array_term(sel.photos);
}

void gridphotoselection_clear(gridphotoselection_t& sel) {
  sel.mode = PHOTOSELECTION_None;
  sel.photo = nullptr;
  array_clear(sel.photos);
}

bool gridphotoselection_is_valid(const gridphotoselection_t& sel) {
  switch (sel.mode) {
    case PHOTOSELECTION_Single: return sel.photo != nullptr;
    case PHOTOSELECTION_Multiple: return array_not_empty(sel.photos);
    case PHOTOSELECTION_All: return true;
    default: return false;
  }
}

// Barcode selections have no modes of their own: they share the PHOTOSELECTION values, so a new
// photo mode has to be considered in gridbarcodeselection_is_valid too.
void gridbarcodeselection_init(gridbarcodeselection_t& sel) {
  sel.mode = PHOTOSELECTION_None;
  sel.barcode_record = nullptr;
  array_init(sel.barcodes);
}

void gridbarcodeselection_term(gridbarcodeselection_t& sel) {
  sel.mode = PHOTOSELECTION_None;
  sel.barcode_record = nullptr;
  array_term(sel.barcodes);
}

void gridbarcodeselection_clear(gridbarcodeselection_t& sel) {
  sel.mode = PHOTOSELECTION_None;
  sel.barcode_record = nullptr;
  array_clear(sel.barcodes);
}

bool gridbarcodeselection_is_valid(const gridbarcodeselection_t& sel) {
  switch (sel.mode) {
    case PHOTOSELECTION_Single: return sel.barcode_record != nullptr;
    case PHOTOSELECTION_Multiple: return array_not_empty(sel.barcodes);
    case PHOTOSELECTION_All: return true;
    default: return false;
  }
}

}  // namespace tl
