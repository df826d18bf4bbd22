// Selections: which records an action or a GRID request applies to.
//
// A selection names one record (Single), a list (Multiple), every record of
// its kind (All) or, for cameras, every camera of a group (Group); the other
// members are ignored in each mode. It does not own the records it names:
// grid_computelist (grid.h) expands it into the records it stands for when it
// is used. All is valid even on an empty grid; None never is.
#pragma once

#include <cstdint>

#include "tl/camera/cameraenums.h"
#include "tl/core/array.h"
#include "tl/core/string.h"
#include "tl/grid/gridenums.h"

namespace tl {

struct gridbarcode_t;
struct gridcamera_t;
struct gridnode_t;
struct gridphoto_t;

struct gridcameraselection_t {
  cameraselection_t mode;
  gridcamera_t* camera;            // Single
  array_t<gridcamera_t*> cameras;  // Multiple
  string_t group;                  // Group
};

struct gridnodeselection_t {
  gridnodeselectionmode_t mode;
  gridnode_t* node;
  array_t<gridnode_t*> nodes;
};

struct gridphotoselection_t {
  photoselection_t mode;
  gridphoto_t* photo;
  array_t<gridphoto_t*> photos;
};

// The mode takes the photo selection's values.
struct gridbarcodeselection_t {
  uint32_t mode;
  gridbarcode_t* barcode_record;
  array_t<gridbarcode_t*> barcodes;
};

// init: mode None, no record, empty list and group. term releases them.
// clear: as init, on a live selection.
void gridcameraselection_init(gridcameraselection_t& sel);
void gridcameraselection_term(gridcameraselection_t& sel);
void gridcameraselection_clear(gridcameraselection_t& sel);
bool gridcameraselection_is_valid(const gridcameraselection_t& sel);

void gridnodeselection_init(gridnodeselection_t& sel);
void gridnodeselection_term(gridnodeselection_t& sel);
void gridnodeselection_clear(gridnodeselection_t& sel);
bool gridnodeselection_is_valid(const gridnodeselection_t& sel);

void gridphotoselection_init(gridphotoselection_t& sel);
void gridphotoselection_term(gridphotoselection_t& sel);
void gridphotoselection_clear(gridphotoselection_t& sel);
bool gridphotoselection_is_valid(const gridphotoselection_t& sel);

void gridbarcodeselection_init(gridbarcodeselection_t& sel);
void gridbarcodeselection_term(gridbarcodeselection_t& sel);
void gridbarcodeselection_clear(gridbarcodeselection_t& sel);
bool gridbarcodeselection_is_valid(const gridbarcodeselection_t& sel);

}  // namespace tl
