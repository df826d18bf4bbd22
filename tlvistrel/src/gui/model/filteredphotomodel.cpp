/*
 * Filters and sorts photo rows in front of the shared photo table. setSourceModel notes whether
 * the source is that table; if so, filterAcceptsRow and lessThan reach its records directly, and
 * otherwise they take the general route through model indexes. The four switches store a flag and
 * invalidate the filter, which makes Qt test the rows again.
 */
#include "gui/model/filteredphotomodel.h"

#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/photogridmodel.h"
#include "tl/core/debug.h"
#include "tl/grid/gridphoto.h"

FilteredPhotoModel::FilteredPhotoModel(QObject* parent)
    : QSortFilterProxyModel(parent),
      m_photos(nullptr),
      m_showHidden(true),
      m_showDeleted(true),
      m_showOnCard(true),
      m_showVideos(true) {
  setSortRole(MODELROLE_SortKey);
  // Without an application object there is nothing to filter (a wiring fault).
  if (QAbstractItemModel* source = gui_photo_model())
    setSourceModel(source);
  else
    TL_ASSERT(gui_app() != nullptr);
}

void FilteredPhotoModel::setSourceModel(QAbstractItemModel* source) {
  // The cast gives null for any other model, which turns both shortcuts off. It comes before the
  // base call, whose reset can make views read rows at once.
  m_photos = qobject_cast<const PhotoGridModel*>(source);
  QSortFilterProxyModel::setSourceModel(source);
}

bool FilteredPhotoModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  // The shortcut holds only while the base class would order by the sort key without the locale;
  // another role or foreign indexes go to the base.
  if (m_photos && sortRole() == MODELROLE_SortKey && !isSortLocaleAware() && left.model() == m_photos &&
      right.model() == m_photos)
    return m_photos->sortsBefore(left, right, sortCaseSensitivity(), sortOrder());
  return QSortFilterProxyModel::lessThan(left, right);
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
  // One failed test is enough: a deleted photo that is not saved stays hidden until both
  // showDeleted and showOnCard are on.
  if (!m_showDeleted && photo.photo.location == tl::PHOTOLOCATION_Deleted) return false;
  if (!m_showHidden && photo.photo.is_hidden) return false;
  if (!m_showOnCard && !photo.is_saved) return false;
  if (!m_showVideos && !photo.photo.is_image) return false;
  return true;
}

bool FilteredPhotoModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const QAbstractItemModel* source = sourceModel();
  if (!source) return true;
  // The photo table's record straight from its row: this runs for every
  // row of a refilter and for every update.
  tl::gridphoto_t* photo = m_photos && !sourceParent.isValid()
                               ? m_photos->photoAtRow(sourceRow)
                               : model_record<tl::gridphoto_t>(source->index(sourceRow, 0, sourceParent));
  if (!TL_ASSERT(photo != nullptr)) return true;
  return accepts(*photo);
}
