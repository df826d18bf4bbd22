// The commands on barcodes.
#include "appcontext.h"
#include "gui/base/guicontext.h"
#include "gui/shell/actions.h"
#include "options.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"

// Runs the barcode commands either on the barcode selection the class holds or, for the grid-wide
// hide and unhide, on a temporary selection of every barcode. Activating copies the barcode's text
// into the options, sets the sequence and batch numbers to 1 where the options ask for it, and
// commits the options last so that they go out complete. Viewing goes from the barcode to its
// photo.
void Actions::barcodeActivate() {
  tl::gridbarcode_t* barcode = m_barcodeSelection.barcode_record;
  if (m_barcodeSelection.mode != tl::PHOTOSELECTION_Single || !barcode) return;
  appcontext_scope ctx;
  options_t& options = *appcontext_options(ctx);
  tl::string_set(options.barcode, barcode->text);
  if (options.resetSequenceNumOnEdit) tl::grid_set_sequence_num(gui_grid(), 1);
  if (options.resetBatchNumOnEdit) tl::grid_set_batch_num(gui_grid(), 1);
  options_commit(options, gui_grid());
}

void Actions::barcodeView() {
  tl::gridbarcode_t* barcode = m_barcodeSelection.barcode_record;
  if (m_barcodeSelection.mode != tl::PHOTOSELECTION_Single || !barcode) return;
  tl::gridphoto_t* photo = barcode->photo;
  // A barcode may have no photo, and one that is not a saved image is not shown.
  if (!photo || !photo->photo.is_image || !photo->is_saved) return;
  showPhoto(photo);
}

namespace {
// Pairs one init with one term, on every way out of a command.
struct allbarcodes {
  allbarcodes() {
    tl::gridbarcodeselection_init(sel);
    sel.mode = tl::PHOTOSELECTION_All;
  }
  ~allbarcodes() { tl::gridbarcodeselection_term(sel); }
  allbarcodes(const allbarcodes&) = delete;
  allbarcodes& operator=(const allbarcodes&) = delete;
  tl::gridbarcodeselection_t sel;
};
}  // namespace

void Actions::barcodeHide() { tl::grid_hide_barcode(gui_grid(), m_barcodeSelection, true); }
void Actions::barcodeUnhide() { tl::grid_hide_barcode(gui_grid(), m_barcodeSelection, false); }

void Actions::barcodeHideAll() {
  allbarcodes all;
  tl::grid_hide_barcode(gui_grid(), all.sel, true);
}

void Actions::barcodeUnhideAll() {
  allbarcodes all;
  tl::grid_hide_barcode(gui_grid(), all.sel, false);
}
