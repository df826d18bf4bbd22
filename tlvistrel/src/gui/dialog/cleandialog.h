// CleanDialog: the confirmation of "Clean photo downloads" (confirmationdialog.h).
// It names this computer's photo folder and what of it goes.
#pragma once

#include "gui/dialog/confirmationdialog.h"
#include "tl/core/string.h"

namespace Ui {
class CleanDialog;
}
namespace tl {
struct grid_t;
}

// The session's photos saved on this computer outside its photo folder and
// fallback folder (earlier photo folders of the session), which a Clean leaves.
int cleandialog_earlier_photos(const tl::grid_t& grid);

class CleanDialog : public ConfirmationDialog {
  Q_OBJECT

 public:
  explicit CleanDialog(QWidget* parent);
  ~CleanDialog() override;
  // This computer's photo folder (the options' download path): whether it
  // loses the session's photos (and what else is proven the program's), is
  // refused or is not there; the headline says what goes, and that the
  // session's photos in earlier photo folders (earlierPhotos of them) stay.
  void setFolder(const tl::string_t& folder, int earlierPhotos = 0);

 private:
  Ui::CleanDialog* m_ui;
};
