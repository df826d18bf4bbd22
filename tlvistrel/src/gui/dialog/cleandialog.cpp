#include "gui/dialog/cleandialog.h"

#include "platformhelpers.h"
#include "tl/core/file.h"
#include "tl/core/ownfolder.h"
#include "tl/grid/gridphoto.h"
#include "ui_cleandialog.h"

CleanDialog::CleanDialog(QWidget* parent)
    : ConfirmationDialog(parent, QT_TR_NOOP("Clean photo downloads"), QT_TR_NOOP("Clean photo downloads"),
                         QT_TR_NOOP("Please confirm you really want to clean affected nodes.")),
      m_ui(new Ui::CleanDialog) {
  m_ui->setupUi(this);
  setWindowTitle(tr("Clean photo downloads"));
  bind(m_ui->buttonClean, m_ui->buttonCancel, m_ui->checkConfirmation);
}

CleanDialog::~CleanDialog() { delete m_ui; }

void CleanDialog::setFolder(const tl::string_t& folder) {
  const QString name = to_QString(folder);
  QString text;
  if (tl::string_is_empty(folder) || !tl::filesys_exists(folder))
    text = tr("On this computer the photo download directory %1 is not there; the photo records go.");
  else if (tl::gridphoto_folder_is_protected(folder))
    text =
        tr("On this computer the photo download directory %1 is the home folder or holds the data folder: it "
           "is left as it is; the photo records go.");
  else if (tl::ownfolder_is_own(folder))
    text =
        tr("On this computer the photo download directory %1 was made by the program: it goes whole, with "
           "everything in it, and the photo records go.");
  else
    text =
        tr("On this computer the photo download directory %1 was not made by the program: only the session's "
           "photos and the folders made for them go, and the photo records; every other file stays.");
  text += QLatin1Char(' ') + tr("Other nodes clean theirs the same way.");
  m_ui->labelFolder->setText(text.arg(name.isEmpty() ? tr("(none)") : name));
  m_ui->labelFolder->setVisible(true);
}
