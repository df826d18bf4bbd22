// NodeDBWidget: the Network tab: every computer of the GRID in one sortable,
// filterable table (its own filter, selection and Actions, the node menu and
// the clean commands), this computer's network state and the GRID's counts,
// and the editors of the network options, each committing what the user
// changed at once. Numbers commit when the user finishes a value (Enter, an
// arrow step, leaving the box), never per keystroke; the multicast group
// only when it is an IPv4 multicast address. Option changes made elsewhere
// refresh every editor without writing anything back. The header's layout
// is kept in the option nodedbState. Main thread only.
#pragma once

#include <QWidget>

#include "gui/model/filterednodemodel.h"
#include "gui/tab/tabtable.h"

class Actions;
class NodeDBDelegate;
class NodeMenu;
class QMenu;
class QTableView;
namespace Ui {
class NodeDBWidget;
}

// True for a dotted IPv4 address in 224.0.0.0/4.
bool nodedb_is_multicast_group(const QString& text);

class NodeDBWidget : public QWidget {
  Q_OBJECT

 public:
  explicit NodeDBWidget(QWidget* parent);
  ~NodeDBWidget() override;
  NodeDBWidget(const NodeDBWidget&) = delete;
  NodeDBWidget& operator=(const NodeDBWidget&) = delete;

  QTableView* table() const { return m_table.table(); }
  FilteredNodeModel& filter() { return m_nodes; }
  Actions* actions() const { return m_actions; }
  QMenu* columnsMenu() const { return m_table.columnsMenu(); }

 public Q_SLOTS:
  void populateOptions();
  void updateNetwork();
  void updateNodes();
  void updateCameras();
  void updateBandwidth();
  void updateTransfers();
  void enableNetwork(bool on);
  void setSendDiscovery(bool on);
  void setIsLiveviewConsumer(bool on);
  void setNetworkPriorityMode(bool on);
  void setNIC(const QString& text);
  void setPort(int port);
  void setMaxTransfers(int n);
  void setTransferSize(int mb);
  void setNodeTimeout(int seconds);
  void setDiscoveryMode(int index);
  void setMulticastGroup();
  void setNetworkMode(const QString& text);
  void setTransferMode(const QString& text);

 private:
  // The constructor's steps, in this order.
  void buildLayout();
  void buildEditors();
  void buildTable();
  void buildMenus();
  void connectApplication();
  void connectEditors();
  void connectTable();

  void fillNIC();
  // Checks the multicast group's text, showing why beside it; true when good.
  bool checkMulticastGroup();

  Ui::NodeDBWidget* m_ui;
  FilteredNodeModel m_nodes;
  TabTable m_table;
  Actions* m_actions;
  NodeDBDelegate* m_delegate;
  NodeMenu* m_menu;
  QMenu* m_cleanMenu;
};
