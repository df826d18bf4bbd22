#include "gui/model/filteredphotomodel.h"

#include "gui/app/guiapplication.h"
#include "gui/app/guicontext.h"
#include "gui/model/modelroles.h"
#include "gui/model/photogridmodel.h"
#include "tl/core/debug.h"
#include "tl/grid/gridphoto.h"

FilteredPhotoModel::FilteredPhotoModel(QObject* parent)
    : QSortFilterProxyModel(parent), m_showHidden(true), m_showDeleted(true), m_showOnCard(true), m_showVideos(true) {
  setSortRole(MODELROLE_SortKey);
  GUIApplication* app = gui_app();
  if (TL_ASSERT(app != nullptr)) setSourceModel(app->getPhotoGridModel());
}

void FilteredPhotoModel::showHidden(bool show) {
  m_showHidden = show;
  invalidateFilter();
}

void FilteredPhotoModel::showDeleted(bool show) {
  m_showDeleted = show;
  invalidateFilter();
}

void FilteredPhotoModel::showOnCard(bool show) {
  m_showOnCard = show;
  invalidateFilter();
}

void FilteredPhotoModel::showVideos(bool show) {
  m_showVideos = show;
  invalidateFilter();
}

bool FilteredPhotoModel::accepts(const tl::gridphoto_t& photo) const {
  if (!m_showDeleted && photo.photo.location == tl::PHOTOLOCATION_Deleted) return false;
  if (!m_showHidden && photo.photo.is_hidden) return false;
  if (!m_showOnCard && !photo.is_saved) return false;
  if (!m_showVideos && !photo.photo.is_image) return false;
  return true;
}

bool FilteredPhotoModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QAbstractItemModel* source = sourceModel();
  if (!source) return true;
  tl::gridphoto_t* photo = model_record<tl::gridphoto_t>(source->index(sourceRow, 0, sourceParent));
  if (!TL_ASSERT(photo != nullptr)) return true;
  return accepts(*photo);
}
