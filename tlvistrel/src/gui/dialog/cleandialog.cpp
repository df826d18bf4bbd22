/*
 * Fills the form that asks before photo downloads are cleaned, and works out what it says about
 * this computer. cleandialog_earlier_photos counts the saved photos lying outside both photo
 * folders, and setFolder turns that count and the state of the folder into a headline and a longer
 * text. Nothing is deleted here: the locked button and the second question come from
 * ConfirmationDialog.
 */
#include "gui/dialog/cleandialog.h"

#include "platformhelpers.h"
#include "tl/core/file.h"
#include "tl/core/pathsafe.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridphoto.h"
#include "ui_cleandialog.h"

CleanDialog::CleanDialog(QWidget* parent)
    : ConfirmationDialog(parent, QT_TR_NOOP("Clean photo downloads"), QT_TR_NOOP("Clean photo downloads"),
                         QT_TR_NOOP("Please confirm you really want to clean affected nodes.")),
      m_ui(new Ui::CleanDialog) {
  m_ui->setupUi(this);
  setWindowTitle(tr("Clean photo downloads"));
  // The widgets exist once setupUi has run, so bind has to follow it.
  bind(m_ui->buttonClean, m_ui->buttonCancel, m_ui->checkConfirmation);
}

CleanDialog::~CleanDialog() { delete m_ui; }

int cleandialog_earlier_photos(const tl::grid_t& grid) {
  const tl::string_t& download = grid.options.camera.download_path;
  const tl::string_t& fallback = grid.options.camera.fallback_path;
  int n = 0;
  for (uint64_t i = 0; i < tl::array_size(grid.photos); ++i) {
    // Photos that were not saved, are marked deleted or have no valid file name are left out, as
    // there is no file to speak of. With a download folder /a, no fallback folder and the saved
    // files /a/1.jpg and /b/2.jpg, the result is 1.
    const tl::gridphoto_t* photo = tl::array_get(grid.photos, i);
    if (!photo->is_saved || photo->photo.location == tl::PHOTOLOCATION_Deleted ||
        !tl::filename_is_valid(photo->photo.file))
      continue;
    const tl::string_t& file = tl::filename_str(photo->photo.file);
    // An unset folder holds nothing; the emptiness test keeps it away from the path test.
    const bool inside = (tl::string_not_empty(download) && tl::pathsafe_is_inside(download, file)) ||
                        (tl::string_not_empty(fallback) && tl::pathsafe_is_inside(fallback, file));
    if (!inside) n += 1;
  }
  return n;
}

void CleanDialog::setFolder(const tl::string_t& folder, int earlierPhotos) {
  const QString name = to_QString(folder);
  QString text, headline;
  if (tl::string_is_empty(folder) || !tl::filesys_exists(folder)) {
    text = tr("On this computer the photo download directory %1 is not there; the photo records go.");
    headline = tr("This will delete the photo records on affected nodes; here no photo file goes.");
  } else if (tl::gridphoto_folder_is_protected(folder)) {
    text =
        tr("On this computer the photo download directory %1 is the home folder or holds the data folder: it "
           "is left as it is; the photo records go.");
    headline = tr("This will delete the photo records on affected nodes; here no photo file goes.");
  } else {
    // Made here or not, the folder loses only what is proven the program's:
    // a mark copied with a profile proves nothing of what is in it.
    text =
        tr("On this computer, from the photo download directory %1, only the session's photos go, with the "
           "program's own unfinished files and the folders it made once nothing else is in them, and the photo "
           "records; every other file stays and is named.");
    headline = tr("This will delete the session's photos on affected nodes; other files in the photo folders stay.");
  }
  text += QLatin1Char(' ') + tr("The session's photos in the fallback folder go too.");
  text += QLatin1Char(' ') + tr("Other nodes clean theirs the same way.");
  if (earlierPhotos > 0)
    headline += QLatin1Char(' ') +
                (earlierPhotos == 1 ? tr("1 photo of the session in an earlier photo folder stays.")
                                    : tr("%1 photos of the session in earlier photo folders stay.").arg(earlierPhotos));
  m_ui->label_2->setText(headline);
  // The folder name goes in last, after the extra sentences were joined on, so the %1 of whichever
  // text was chosen is filled in one place.
  m_ui->labelFolder->setText(text.arg(name.isEmpty() ? tr("(none)") : name));
  m_ui->labelFolder->setVisible(true);
}
