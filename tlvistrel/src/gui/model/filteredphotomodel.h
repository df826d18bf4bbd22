// FilteredPhotoModel: a view's own filter in front of the application's one
// photo table (gui_photo_model()): hidden and deleted photos,
// photos not on this computer (still on a card, or on another computer's
// disk) and files that are not images can be hidden. Rows sort on the
// table's sort keys (a file size sorts by its bytes, a date by its instant),
// compared without a QVariant; every switch refilters.
//
// The source is found at construction; with no GUI application the proxy
// stays without one (an assertion). Main thread only.
#pragma once

#include <QSortFilterProxyModel>

namespace tl {
struct gridphoto_t;
}

class PhotoGridModel;

class FilteredPhotoModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit FilteredPhotoModel(QObject* parent = nullptr);

  // The filter's test of one photo, as the switches stand now.
  bool accepts(const tl::gridphoto_t& photo) const;
  void setSourceModel(QAbstractItemModel* source) override;

 public Q_SLOTS:
  void showHidden(bool show);
  void showDeleted(bool show);
  void showOnCard(bool show);
  void showVideos(bool show);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  const PhotoGridModel* m_photos;  // the source, when it is the photo table
  bool m_showHidden;
  bool m_showDeleted;
  bool m_showOnCard;
  bool m_showVideos;
};
