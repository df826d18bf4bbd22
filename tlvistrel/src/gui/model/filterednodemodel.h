// FilteredNodeModel: a view's own filter in front of the application's one
// computer table (gui_node_model()): absent and removed
// computers, and private ones (in-process peers such as the API hub), can be
// hidden. By default private nodes are hidden and absent ones shown. Rows
// sort on the table's sort keys; every switch refilters.
//
// The source is found at construction; with no GUI application the proxy
// stays without one (an assertion). Main thread only.
#pragma once

#include <QSortFilterProxyModel>

class FilteredNodeModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit FilteredNodeModel(QObject* parent = nullptr);

 public Q_SLOTS:
  void showAbsent(bool show);
  void showPrivate(bool show);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  bool m_showAbsent;
  bool m_showPrivate;
};
