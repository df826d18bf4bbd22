// [SECTION] Building
// [SECTION] Options to editors
// [SECTION] Status
// [SECTION] Editors to options
#include "gui/tab/nodedbwidget.h"

#include <QHostAddress>
#include <QMenu>
#include <QSignalBlocker>

#include "appcontext.h"
#include "appenums.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/menu/menutable.h"
#include "gui/menu/nodemenu.h"
#include "gui/model/modelformat.h"
#include "gui/model/nodegridmodel.h"
#include "gui/shell/actions.h"
#include "gui/tab/flowlayout.h"
#include "gui/tab/nodedbdelegate.h"
#include "gui/tab/tabtable.h"
#include "network.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/core/debug.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridenums.h"
#include "tl/grid/gridtransfer.h"
#include "ui_nodedbwidget.h"

namespace {

// The options hold the transfer size in bytes and the spin box shows whole megabytes of 1024 *
// 1024 bytes, so this factor is applied on the way in and on the way out.
constexpr int32_t MEGABYTE = 1048576;

QPixmap icon_pixmap(resourceentry_t entry) { return modelformat_icon(entry).pixmap(16, 16); }

}  // namespace

bool nodedb_is_multicast_group(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  for (const QString& p : parts) {
    bool ok = false;
    // toUInt gives 0 for text it can't read, which would pass the test against 255, so ok is
    // looked at as well. It has to stand to the right of the call that sets it.
    if (p.isEmpty() || p.size() > 3 || p.toUInt(&ok) > 255 || !ok) return false;
    // toUInt also reads a number with a plus sign or blanks around it, such as "+1"; looking at
    // each character turns those away.
    for (QChar c : p)
      if (!c.isDigit()) return false;
  }
  // The first part alone decides: 224 to 239 are the values whose top four bits are 1110, which is
  // the /4 prefix.
  const uint32_t first = parts[0].toUInt();
  return first >= 224 && first <= 239;
}

// ---- [SECTION] Building -------------------------------------------------------------------------

NodeDBWidget::NodeDBWidget(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::NodeDBWidget),
      m_table(&options_t::nodedbState, "nodedbState", "node"),
      m_actions(nullptr),
      m_delegate(nullptr),
      m_menu(nullptr),
      m_cleanMenu(nullptr) {
  // The order of the steps matters. The combo boxes need their items and the transfer size its
  // maximum before populateOptions selects values. The table needs its model before its selection
  // model is connected, and connectTable uses the Actions and the menu made in buildMenus. The
  // editors are connected after their first filling.
  m_ui->setupUi(this);
  buildLayout();
  buildEditors();
  populateOptions();
  buildTable();
  buildMenus();
  connectApplication();
  connectEditors();
  connectTable();
  // The application's signals tell of later changes, so each status text is filled once here to
  // show the present state when the page opens.
  updateNetwork();
  updateNodes();
  updateCameras();
  updateBandwidth();
  updateTransfers();
  m_table.updateSelection();
}

// The rows and the three option groups wrap where the page is narrow (docks
// on both sides, a laptop's screen) rather than hide behind a scroll bar.
void NodeDBWidget::buildLayout() {
  flowlayout_keep_together(m_ui->horizontalLayout_2, {m_ui->buttonRefresh, m_ui->buttonShowColumns});
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout_3);
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout_2);
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout_4);
}

void NodeDBWidget::buildEditors() {
  // These texts are data as well as labels, so they are not translated: populateOptions selects an
  // item by the text the grid's to_str function gives, and the slots hand the chosen text to the
  // from_str function. A text that differs from the grid's name would not be found, and a combo
  // box that is not editable then keeps its old selection.
  for (const char* mode : {"P2P", "Master", "Slave"}) m_ui->combo_networkMode->addItem(QLatin1String(mode));
  for (const char* mode : {"None", "All", "JPEG"}) m_ui->combo_networkTransferMode->addItem(QLatin1String(mode));
  // The item's text comes from the enum's own name because setDiscoveryMode stores that text in
  // the options; the number goes along as item data. The loop relies on the modes being numbered 0
  // to 2.
  for (int mode = 0; mode < 3; ++mode)
    m_ui->combo_networkDiscoveryMode->addItem(to_QString(discoverymode_to_str(discoverymode_t(mode))), mode);
  // A screen reader names each editor by its label.
  m_ui->label_NIC->setBuddy(m_ui->combo_NIC);
  m_ui->label_networkPort->setBuddy(m_ui->spin_networkPort);
  m_ui->label_networkDiscoveryMode->setBuddy(m_ui->combo_networkDiscoveryMode);
  m_ui->label_networkMulticastGroup->setBuddy(m_ui->text_networkMulticastGroup);
  m_ui->label_48->setBuddy(m_ui->spin_networkMaxTransfers);
  m_ui->label_7->setBuddy(m_ui->spin_networkTransferSize);
  m_ui->label_15->setBuddy(m_ui->spin_nodeTimeout);
  m_ui->label_9->setBuddy(m_ui->combo_networkMode);
  m_ui->label_2->setBuddy(m_ui->combo_networkTransferMode);
  // The icon label shows a picture without text, so a screen reader needs a name for it;
  // updateNetwork later adds the state to this name.
  m_ui->label_statusIcon->setAccessibleName(tr("Network status"));
  // The transfer size travels as one chunk of one GRID message.
  m_ui->spin_networkTransferSize->setMaximum(int(tl::GRIDTRANSFER_MAX_CHUNK_BYTES / uint32_t(MEGABYTE)));
  // Stays hidden until checkMulticastGroup has something to complain about.
  m_ui->label_networkMulticastMessage->hide();
}

void NodeDBWidget::buildTable() {
  // The box is not connected to the filter until connectTable, so checking it here changes the box
  // alone and the filter is told separately on the next line. Both have to start with the same
  // value.
  m_ui->checkShowAbsent->setChecked(true);
  m_nodes.showAbsent(true);
  m_nodes.showPrivate(false);
  m_table.setup(m_ui->table, &m_nodes, NodeGridModel::COL_Address);
  m_delegate = new NodeDBDelegate(this);
  m_table.setEditable(m_delegate);
  // Comes after setup, when the table has the columns the saved layout is applied to. The
  // destructor's saveHeader is the other half.
  m_table.restoreHeader();
}

void NodeDBWidget::buildMenus() {
  // Both menus below and the buttons in connectTable run their commands on this object, so it is
  // made first. As a child of the page it is deleted with it.
  m_actions = new Actions(this);
  m_menu = new NodeMenu(m_actions, this);
  m_ui->buttonNode->setMenu(m_menu);
  m_ui->table->setContextMenuPolicy(Qt::CustomContextMenu);
  m_table.addColumnsMenu(m_ui->buttonShowColumns, this);
  // Each entry pairs a text with the Actions method it runs. QT_TR_NOOP only marks the text for
  // translation under this class, and the meta object passed along carries the class's name.
  m_cleanMenu = menutable_menu(this, staticMetaObject, m_actions,
                               {{QT_TR_NOOP("Clean selected nodes"), &Actions::nodeClean},
                                {QT_TR_NOOP("Clean local node"), &Actions::nodeCleanLocal},
                                {QT_TR_NOOP("Clean remote nodes"), &Actions::nodeCleanRemote},
                                {QT_TR_NOOP("Clean all nodes"), &Actions::nodeCleanAll}});
  m_ui->buttonCleanNode->setMenu(m_cleanMenu);
}

void NodeDBWidget::connectApplication() {
  AppSignals* app = gui_app_signals();
  // Without the application's signals the page keeps the values it was built with, and the Refresh
  // button below stays unconnected too.
  if (!TL_ASSERT(app != nullptr)) return;
  connect(app, &AppSignals::optionsChanged, this, &NodeDBWidget::populateOptions);
  connect(app, &AppSignals::networkChanged, this, &NodeDBWidget::updateNetwork);
  connect(app, &AppSignals::nodesChanged, this, &NodeDBWidget::updateNodes);
  connect(app, &AppSignals::camerasChanged, this, &NodeDBWidget::updateCameras);
  connect(app, &AppSignals::bandwidthChanged, this, &NodeDBWidget::updateBandwidth);
  connect(app, &AppSignals::transfersChanged, this, &NodeDBWidget::updateTransfers);
  // Refresh resets the application's node model, not this page's filter. Without a model the
  // button does nothing.
  if (NodeGridModel* nodes = gui_node_model())
    connect(m_ui->buttonRefresh, &QToolButton::clicked, nodes, &NodeGridModel::reset);
}

// Check boxes send on their change of state (a click, a key, a screen
// reader's toggle); a refresh from the options sets them with their signals
// blocked, so it writes nothing back.
void NodeDBWidget::connectEditors() {
  connect(m_ui->check_enableNetwork, &QCheckBox::toggled, this, &NodeDBWidget::enableNetwork);
  // activated and textActivated come only from a user's choice, not from a selection made in code.
  // They also come when the user picks the current item again, so a slot can be called with the
  // value already stored.
  connect(m_ui->combo_networkDiscoveryMode, QOverload<int>::of(&QComboBox::activated), this,
          &NodeDBWidget::setDiscoveryMode);
  connect(m_ui->check_networkSendDiscovery, &QCheckBox::toggled, this, &NodeDBWidget::setSendDiscovery);
  connect(m_ui->check_networkLiveviewConsumer, &QCheckBox::toggled, this, &NodeDBWidget::setIsLiveviewConsumer);
  connect(m_ui->check_networkPriorityMode, &QCheckBox::toggled, this, &NodeDBWidget::setNetworkPriorityMode);
  connect(m_ui->combo_NIC, &QComboBox::textActivated, this, &NodeDBWidget::setNIC);
  connect(m_ui->combo_networkMode, &QComboBox::textActivated, this, &NodeDBWidget::setNetworkMode);
  connect(m_ui->combo_networkTransferMode, &QComboBox::textActivated, this, &NodeDBWidget::setTransferMode);
  // valueChanged also fires when code sets a new value, which is why populateOptions blocks it.
  // Whether it fires while digits are typed depends on the box's keyboardTracking, which is not
  // set here; it has to be off for one commit per finished number.
  connect(m_ui->spin_networkPort, QOverload<int>::of(&QSpinBox::valueChanged), this, &NodeDBWidget::setPort);
  connect(m_ui->spin_networkMaxTransfers, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &NodeDBWidget::setMaxTransfers);
  connect(m_ui->spin_networkTransferSize, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &NodeDBWidget::setTransferSize);
  connect(m_ui->spin_nodeTimeout, QOverload<int>::of(&QSpinBox::valueChanged), this, &NodeDBWidget::setNodeTimeout);
  // editingFinished comes on Enter and again when the focus leaves, so one edit can reach the slot
  // twice; setMulticastGroup compares with the stored text before it commits.
  connect(m_ui->text_networkMulticastGroup, &QLineEdit::editingFinished, this, &NodeDBWidget::setMulticastGroup);
  // textEdited is sent for the user's typing and not for setText, so a complaint disappears as
  // soon as the user starts to correct the address.
  connect(m_ui->text_networkMulticastGroup, &QLineEdit::textEdited, this,
          [this] { m_ui->label_networkMulticastMessage->hide(); });
}

// The table, its filter and the commands on its selection.
void NodeDBWidget::connectTable() {
  QTableView* table = m_ui->table;
  connect(table, &QTableView::activated, m_actions, &Actions::nodeActivate);
  // Setting a model gives a view a new selection model, so this connection holds only because
  // buildTable has already run. Setting another model later would leave it on the old one.
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, m_menu, &NodeMenu::setNode);
  m_table.showSelection(m_ui->labelSelection);
  // The table sends this signal only under the custom context menu policy set in buildMenus.
  connect(table, &QTableView::customContextMenuRequested, m_menu, &NodeMenu::popupFromTable);
  connect(m_ui->button_cancelTransfers, &QPushButton::clicked, m_actions, &Actions::photoCancelTransfers);
  connect(m_ui->buttonAddNode, &QPushButton::clicked, m_actions, &Actions::nodeAdd);
  connect(m_ui->checkShowAbsent, &QCheckBox::toggled, &m_nodes, &FilteredNodeModel::showAbsent);
}

NodeDBWidget::~NodeDBWidget() {
  // The header is read while the table still exists. Deleting m_ui frees only the struct of
  // pointers; the widgets themselves are children and go with the QWidget base.
  m_table.saveHeader();
  delete m_ui;
}

// ---- [SECTION] Options to editors ---------------------------------------------------------------

void NodeDBWidget::populateOptions() {
  appcontext_scope ctx;
  const options_t& o = *appcontext_options(ctx);
  Ui::NodeDBWidget& ui = *m_ui;
  // The blockers last until the function returns, so they cover each setter below. Without them a
  // refresh could write back a rounded value: a size of 2621440 bytes shows as 2 MB, and a
  // valueChanged for it would commit 2097152.
  const QSignalBlocker blockers[] = {QSignalBlocker(ui.check_enableNetwork),
                                     QSignalBlocker(ui.check_networkSendDiscovery),
                                     QSignalBlocker(ui.check_networkLiveviewConsumer),
                                     QSignalBlocker(ui.check_networkPriorityMode),
                                     QSignalBlocker(ui.spin_networkPort),
                                     QSignalBlocker(ui.spin_networkMaxTransfers),
                                     QSignalBlocker(ui.spin_networkTransferSize),
                                     QSignalBlocker(ui.spin_nodeTimeout),
                                     QSignalBlocker(ui.text_networkMulticastGroup),
                                     QSignalBlocker(ui.combo_networkMode),
                                     QSignalBlocker(ui.combo_networkTransferMode),
                                     QSignalBlocker(ui.combo_networkDiscoveryMode),
                                     QSignalBlocker(ui.combo_NIC)};
  (void)blockers;
  ui.check_enableNetwork->setChecked(o.enableNetwork);
  ui.check_networkSendDiscovery->setChecked(o.networkSendDiscovery);
  ui.check_networkLiveviewConsumer->setChecked(o.networkLiveviewConsumer);
  ui.check_networkPriorityMode->setChecked(o.networkPriorityMode);
  ui.spin_networkPort->setValue(o.networkPort);
  ui.spin_networkMaxTransfers->setValue(o.networkMaxTransfers);
  // The division drops any part of a megabyte, and the box limits the result to its own range, so
  // the number shown can differ from the option without the option being changed.
  ui.spin_networkTransferSize->setValue(o.networkTransferSize / MEGABYTE);
  ui.spin_nodeTimeout->setValue(o.nodeTimeout);
  // What the user is typing stays until they finish it.
  if (!ui.text_networkMulticastGroup->hasFocus()) {
    ui.text_networkMulticastGroup->setText(to_QString(o.networkMulticastGroup));
    ui.label_networkMulticastMessage->hide();
  }
  // The option holds the mode as a plain integer, which is turned into the grid's name to find the
  // item that buildEditors added under it.
  ui.combo_networkMode->setCurrentText(to_QString(tl::gridnetworkmode_to_str(tl::gridnetworkmode_t(o.networkMode))));
  ui.combo_networkTransferMode->setCurrentText(
      to_QString(tl::gridtransfermode_to_str(tl::gridtransfermode_t(o.networkTransferMode))));
  // This option is stored as text already, so it selects its item without a conversion.
  ui.combo_networkDiscoveryMode->setCurrentText(to_QString(o.networkDiscoveryMode));
  // The list of addresses is filled again too, since its selection can depend on the address
  // option. fillNIC opens a context scope of its own while this one is still held, so scopes have
  // to be able to nest.
  fillNIC();
}

void NodeDBWidget::fillNIC() {
  appcontext_scope ctx;
  const options_t& o = *appcontext_options(ctx);
  const network_t& net = *appcontext_network(ctx);
  QComboBox* combo = m_ui->combo_NIC;
  const QSignalBlocker blocker(combo);
  // The list is rebuilt from the network's addresses on each call, so an address that has gone
  // does not linger in it.
  combo->clear();
  const tl::stringarray_t& ips = network_get_ips(net);
  for (size_t i = 0; i < tl::stringarray_size(ips); ++i) combo->addItem(to_QString(tl::stringarray_get(ips, i)));
  // While the network is up the address it uses is selected; in any other state it is the address
  // from the options.
  const QString current =
      network_get_status(net) == NETWORKSTATUS_Up ? to_QString(network_get_address(net)) : to_QString(o.networkAddress);
  const int index = combo->findText(current);
  // An address that is not in the list falls back to the first item, and an empty list to no
  // selection. This changes only what is shown: neither the options nor the network is told.
  combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

// ---- [SECTION] Status ---------------------------------------------------------------------------

void NodeDBWidget::updateNetwork() {
  {
    // The inner block ends this context scope before fillNIC opens its own.
    appcontext_scope ctx;
    const network_t& net = *appcontext_network(ctx);
    const int32_t status = network_get_status(net);
    // Stays null for a status the switch does not know; the label and icon then keep what they
    // showed before.
    const char* text = nullptr;
    resourceentry_t icon = RESOURCE_Network;
    switch (status) {
      case NETWORKSTATUS_Down: text = QT_TR_NOOP("Down"), icon = RESOURCE_Network; break;
      case NETWORKSTATUS_Up: text = QT_TR_NOOP("Ready"), icon = RESOURCE_NodeStatus; break;
      case NETWORKSTATUS_Error: text = QT_TR_NOOP("Error"), icon = RESOURCE_NodeStatusBusy; break;
      default: TL_ASSERT(!"unexpected network status"); break;
    }
    if (text) {
      m_ui->label_statusNetwork->setText(tr(text));
      m_ui->label_statusIcon->setPixmap(icon_pixmap(icon));
      m_ui->label_statusIcon->setAccessibleName(tr("Network status: %1").arg(tr(text)));
    }
    m_ui->label_statusAddress->setText(to_QString(network_get_address(net)));
    const int32_t port = network_get_port(net);
    // No port in use reads 0 or -1 by the transport's state.
    m_ui->label_statusPort->setText(port <= 0 ? QStringLiteral("-") : QString::number(port));
  }
  // The selected address depends on the status just read, so the list has to follow each change of
  // the network.
  fillNIC();
  updateBandwidth();
}

void NodeDBWidget::updateNodes() {
  const tl::gridstatus_t& s = tl::grid_get_status(gui_grid());
  m_ui->label_statusNodes->setText(tr("%1 connected (%2 pending, %3 unresponsive)")
                                       .arg(s.nodes_connected)
                                       .arg(s.nodes_pending)
                                       .arg(s.nodes_unresponsive));
}

void NodeDBWidget::updateCameras() {
  const tl::gridstatus_t& s = tl::grid_get_status(gui_grid());
  m_ui->label_statusCameras->setText(
      tr("%1 connected (%2 available, %3 lost)").arg(s.cameras_connected).arg(s.cameras_available).arg(s.cameras_lost));
}

void NodeDBWidget::updateBandwidth() {
  const tl::gridstatus_t& s = tl::grid_get_status(gui_grid());
  // The total is worked out here from the two directions: 1.25 in and 0.50 out read "1.75 MB/sec
  // (1.25 in, 0.50 out)". The casts give asprintf the double that %.2f expects, whatever type the
  // fields have.
  m_ui->label_statusBandwidth->setText(QString::asprintf("%.2f MB/sec (%.2f in, %.2f out)",
                                                         double(s.bandwidth_in + s.bandwidth_out),
                                                         double(s.bandwidth_in), double(s.bandwidth_out)));
}

void NodeDBWidget::updateTransfers() {
  const tl::gridstatus_t& s = tl::grid_get_status(gui_grid());
  // The pending count alone decides whether the bar is visible; the active count only appears in
  // the text.
  if (s.transfers_pending > 0) {
    m_ui->label_statusTransfers->setText(tr("%1 pending (%2 active)").arg(s.transfers_pending).arg(s.transfers_active));
    // Progress is capped before it is converted, so a reading of 104 shows as 100.
    m_ui->progress_transfers->setValue(int(s.transfer_progress > 100 ? 100 : s.transfer_progress));
    m_ui->progress_transfers->show();
  } else {
    m_ui->label_statusTransfers->setText(QStringLiteral("-"));
    m_ui->progress_transfers->hide();
  }
}

// ---- [SECTION] Editors to options ---------------------------------------------------------------

namespace {

// Stores the value and commits when it differs; an equal value writes nothing.
template <typename T>
void commit_if_changed(T options_t::*field, T value) {
  // Both arguments have to give the same T, which is why callers with an int cast it to int32_t.
  // The field is written before options_commit is called, and the scope is held across both.
  appcontext_scope ctx;
  options_t& o = *appcontext_options(ctx);
  if (o.*field == value) return;
  o.*field = value;
  options_commit(o, gui_grid());
}

}  // namespace

void NodeDBWidget::enableNetwork(bool on) { commit_if_changed(&options_t::enableNetwork, on); }
void NodeDBWidget::setSendDiscovery(bool on) { commit_if_changed(&options_t::networkSendDiscovery, on); }
void NodeDBWidget::setIsLiveviewConsumer(bool on) { commit_if_changed(&options_t::networkLiveviewConsumer, on); }
void NodeDBWidget::setNetworkPriorityMode(bool on) { commit_if_changed(&options_t::networkPriorityMode, on); }

void NodeDBWidget::setNIC(const QString& text) {
  // Unlike most editors here, the address is handed to the network instead of being written to the
  // options in this slot. The same goes for the port below, and neither compares with the old
  // value first.
  appcontext_scope ctx;
  tl::string_scope address;
  string_set(address, text);
  network_set_address(*appcontext_network(ctx), address);
}

void NodeDBWidget::setPort(int port) {
  appcontext_scope ctx;
  network_set_port(*appcontext_network(ctx), port);
}

void NodeDBWidget::setMaxTransfers(int n) { commit_if_changed(&options_t::networkMaxTransfers, int32_t(n)); }
void NodeDBWidget::setTransferSize(int mb) {
  // 4 MB becomes 4194304 bytes. The product fits an int32_t up to 2047 MB, so the maximum set in
  // buildEditors also guards this multiplication.
  commit_if_changed(&options_t::networkTransferSize, int32_t(mb) * MEGABYTE);
}
void NodeDBWidget::setNodeTimeout(int seconds) { commit_if_changed(&options_t::nodeTimeout, int32_t(seconds)); }

bool NodeDBWidget::checkMulticastGroup() {
  // Blanks around the address are forgiven here, but the editor's text is left as it is, so both
  // callers trim it again before they store it.
  const QString text = m_ui->text_networkMulticastGroup->text().trimmed();
  const bool ok = nodedb_is_multicast_group(text);
  m_ui->label_networkMulticastMessage->setText(
      ok ? QString() : tr("\"%1\" is no IPv4 multicast address (224.0.0.0 to 239.255.255.255)").arg(text));
  m_ui->label_networkMulticastMessage->setVisible(!ok);
  return ok;
}

void NodeDBWidget::setDiscoveryMode(int) {
  appcontext_scope ctx;
  options_t& o = *appcontext_options(ctx);
  string_set(o.networkDiscoveryMode, m_ui->combo_networkDiscoveryMode->currentText());
  // The group goes with the mode, when it is one.
  if (checkMulticastGroup()) string_set(o.networkMulticastGroup, m_ui->text_networkMulticastGroup->text().trimmed());
  // One commit after both fields are set, so a new mode and its group are passed on together.
  options_commit(o, gui_grid());
}

void NodeDBWidget::setMulticastGroup() {
  // A bad address leaves the option untouched and the text in the editor, with the message beside
  // it, so the user can correct it.
  if (!checkMulticastGroup()) return;
  appcontext_scope ctx;
  options_t& o = *appcontext_options(ctx);
  const QString text = m_ui->text_networkMulticastGroup->text().trimmed();
  if (to_QString(o.networkMulticastGroup) == text) return;
  string_set(o.networkMulticastGroup, text);
  options_commit(o, gui_grid());
}

void NodeDBWidget::setNetworkMode(const QString& text) {
  tl::string_scope name;
  string_set(name, text);
  // The chosen text goes back through the grid's own names to the integer the option holds, the
  // reverse of what populateOptions does.
  commit_if_changed(&options_t::networkMode, int32_t(tl::gridnetworkmode_from_str(name)));
}

void NodeDBWidget::setTransferMode(const QString& text) {
  tl::string_scope name;
  string_set(name, text);
  commit_if_changed(&options_t::networkTransferMode, int32_t(tl::gridtransfermode_from_str(name)));
}
