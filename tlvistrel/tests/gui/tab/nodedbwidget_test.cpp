// The Network tab: its proxy under the model tester, the status texts, and
// the network editors driven by real keys: a value commits once when the
// user finishes it, a bad multicast group is refused beside the box, and
// option changes made elsewhere reach every editor without a commit.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include "gui/app/guiapplication.h"
#include "gui/tab/nodedbwidget.h"
#include "tabtest.h"

namespace {

// Drives a NodeDBWidget in two directions over the fixture's grid and options. Going in, a test
// writes the grid's status record or options() directly, emits the matching signal of
// appSignals(), and reads the labels and editors back. Going out, it sends keys or clicks to an
// editor and reads options() back. The options' version count serves as the commit counter, so a
// test notes it first and compares differences, which shows both a missing commit and a doubled
// one. Values an editor should start with are set before the widget is built.
class NetworkTab : public tabtest::TabTest {
 protected:
  uint32_t commits() const { return options().version.count; }
  template <typename T>
  static T* child(QWidget& w, const char* name) {
    // The lookup is by object name and by type together, so a renamed widget or one of another
    // class gives null. The check is an EXPECT because a fatal ASSERT cannot be used in a function
    // that returns a value.
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Selects the box's text and types over it, then Enter.
  static void type(QWidget* box, const char* text) {
    box->setFocus();
    // Without the selection the keys would be added to the old number or address instead of
    // replacing it. A spin box is not a QLineEdit, so at most one of the two casts succeeds.
    if (QSpinBox* s = qobject_cast<QSpinBox*>(box)) s->selectAll();
    if (QLineEdit* e = qobject_cast<QLineEdit*>(box)) e->selectAll();
    // Enter is left to the caller, which lets a test look at the state between the last keystroke
    // and the commit.
    QTest::keyClicks(box, QLatin1String(text));
  }
};

}  // namespace

TEST(MulticastGroup, OnlyIPv4MulticastAddresses) {
  const std::pair<const char*, bool> rows[] = {
      {"239.4.6.8", true},  {"224.0.0.1", true}, {"239.255.255.255", true}, {"223.255.255.255", false},
      {"240.0.0.1", false}, {"239.4.6", false},  {"239.4.6.8.1", false},    {"239.4.6.256", false},
      {"", false},          {"hello", false},    {"239.+4.6.8", false},     {"239.4.6.8 ", false},
  };
  for (const auto& r : rows) EXPECT_EQ(nodedb_is_multicast_group(QLatin1String(r.first)), r.second) << r.first;
}

TEST_F(NetworkTab, StatusTextsAndProxy) {
  NodeDBWidget w(nullptr);
  testers.watch(w.table()->model());
  g.peer("127.0.0.9");
  tl::gridstatus_t& s = g.grid().status;
  s.nodes_connected = 2;
  s.nodes_pending = 1;
  s.nodes_unresponsive = 1;
  s.cameras_connected = 3;
  s.cameras_available = 4;
  s.cameras_lost = 1;
  // Both rates are exact in binary, so the sum 1.75 and its parts print to two decimals with no
  // rounding to depend on.
  s.bandwidth_in = 1.5f;
  s.bandwidth_out = 0.25f;
  s.transfers_pending = 3;
  s.transfers_active = 2;
  s.transfer_progress = 40;
  Q_EMIT app.app().appSignals().nodesChanged();
  Q_EMIT app.app().appSignals().camerasChanged();
  Q_EMIT app.app().appSignals().bandwidthChanged();
  Q_EMIT app.app().appSignals().transfersChanged();
  EXPECT_EQ(child<QLabel>(w, "label_statusNodes")->text().toStdString(), "2 connected (1 pending, 1 unresponsive)");
  EXPECT_EQ(child<QLabel>(w, "label_statusCameras")->text().toStdString(), "3 connected (4 available, 1 lost)");
  EXPECT_EQ(child<QLabel>(w, "label_statusBandwidth")->text().toStdString(), "1.75 MB/sec (1.50 in, 0.25 out)");
  EXPECT_EQ(child<QLabel>(w, "label_statusTransfers")->text().toStdString(), "3 pending (2 active)");
  // The widget is never shown here, so isVisible() would be false for every child; isHidden()
  // tells whether the bar itself was hidden.
  EXPECT_FALSE(child<QWidget>(w, "progress_transfers")->isHidden());
  // Two transfers are still active and the progress is still 40: a pending count of zero is enough
  // for the dash and the hidden bar.
  s.transfers_pending = 0;
  Q_EMIT app.app().appSignals().transfersChanged();
  EXPECT_EQ(child<QLabel>(w, "label_statusTransfers")->text().toStdString(), "-");
  EXPECT_TRUE(child<QWidget>(w, "progress_transfers")->isHidden());
  EXPECT_EQ(child<QLabel>(w, "label_statusPort")->text().toStdString(), "-") << "not open";
}

TEST_F(NetworkTab, NumbersCommitOnceWhenFinished) {
  options().networkPort = 1000;
  // The option is in bytes and the box in units of 1048576: 50 * 1048576 = 52428800, and the 8
  // typed below is stored as 8388608.
  options().networkTransferSize = 52428800;
  NodeDBWidget w(nullptr);
  w.show();
  QSpinBox* port = child<QSpinBox>(w, "spin_networkPort");
  QSpinBox* size = child<QSpinBox>(w, "spin_networkTransferSize");
  EXPECT_EQ(port->minimum(), 1);
  EXPECT_EQ(port->maximum(), 65535);
  EXPECT_EQ(size->value(), 50);
  EXPECT_EQ(size->maximum(), 95);
  const uint32_t before = commits();
  type(port, "54442");
  EXPECT_EQ(commits(), before) << "no commit per keystroke";
  QTest::keyClick(port, Qt::Key_Return);
  EXPECT_EQ(commits(), before + 1);
  EXPECT_EQ(options().networkPort, 54442);
  type(size, "8");
  QTest::keyClick(size, Qt::Key_Return);
  EXPECT_EQ(options().networkTransferSize, 8388608);
  EXPECT_EQ(commits(), before + 2);
}

TEST_F(NetworkTab, MulticastGroupRefusedBesideTheBoxAndStoredWithTheMode) {
  tl::string_set(options().networkMulticastGroup, "239.4.6.8");
  tl::string_set(options().networkDiscoveryMode, "Broadcast");
  NodeDBWidget w(nullptr);
  w.show();
  QLineEdit* group = child<QLineEdit>(w, "text_networkMulticastGroup");
  QLabel* message = child<QLabel>(w, "label_networkMulticastMessage");
  const uint32_t before = commits();
  // Four parts, but 800 is more than an octet holds, so Enter must leave both the counter and the
  // stored group as they were.
  type(group, "239.4.6.800");
  QTest::keyClick(group, Qt::Key_Return);
  EXPECT_EQ(commits(), before);
  EXPECT_EQ(tltest::str(options().networkMulticastGroup), "239.4.6.8");
  EXPECT_FALSE(message->isHidden());
  EXPECT_NE(message->text().indexOf(QStringLiteral("239.4.6.800")), -1);
  type(group, "239.1.2.3");
  EXPECT_TRUE(message->isHidden()) << "typing clears the message";
  QTest::keyClick(group, Qt::Key_Return);
  EXPECT_EQ(commits(), before + 1);
  EXPECT_EQ(tltest::str(options().networkMulticastGroup), "239.1.2.3");

  // Choosing the mode stores the group shown with it.
  group->setText(QStringLiteral("239.9.9.9"));
  QComboBox* mode = child<QComboBox>(w, "combo_networkDiscoveryMode");
  mode->setFocus();
  // One step down from Broadcast has to land on Multicast, so this relies on the order of the
  // combo's entries.
  QTest::keyClick(mode, Qt::Key_Down);
  EXPECT_EQ(tltest::str(options().networkDiscoveryMode), "Multicast");
  EXPECT_EQ(tltest::str(options().networkMulticastGroup), "239.9.9.9");
  EXPECT_EQ(commits(), before + 2);
}

// A change made elsewhere: every editor follows, nothing is committed, and a
// click on a check box writes what it then shows.
TEST_F(NetworkTab, OptionsChangedElsewhereReachEveryEditor) {
  NodeDBWidget w(nullptr);
  w.show();
  options_t& o = options();
  // The flags are flipped, not set to fixed values, so each differs from what its box showed when
  // built; a box that ignored the signal would fail.
  o.enableNetwork = !o.enableNetwork;
  o.networkSendDiscovery = !o.networkSendDiscovery;
  o.networkLiveviewConsumer = !o.networkLiveviewConsumer;
  o.networkPriorityMode = !o.networkPriorityMode;
  o.networkPort = 4321;
  o.networkMaxTransfers = 9;
  o.networkTransferSize = 3 * 1048576;
  o.nodeTimeout = 45;
  o.networkMode = tl::GRIDNETWORKMODE_Master;
  o.networkTransferMode = tl::GRIDTRANSFERMODE_JPEG;
  tl::string_set(o.networkDiscoveryMode, "Manual");
  tl::string_set(o.networkMulticastGroup, "239.7.7.7");
  // Taken after the direct writes, so the comparison covers only what the signal sets off,
  // including editors reacting to their own new values.
  const uint32_t before = commits();
  Q_EMIT app.app().appSignals().optionsChanged();
  EXPECT_EQ(commits(), before);
  EXPECT_EQ(child<QCheckBox>(w, "check_enableNetwork")->isChecked(), o.enableNetwork);
  EXPECT_EQ(child<QCheckBox>(w, "check_networkSendDiscovery")->isChecked(), o.networkSendDiscovery);
  EXPECT_EQ(child<QCheckBox>(w, "check_networkLiveviewConsumer")->isChecked(), o.networkLiveviewConsumer);
  EXPECT_EQ(child<QCheckBox>(w, "check_networkPriorityMode")->isChecked(), o.networkPriorityMode);
  EXPECT_EQ(child<QSpinBox>(w, "spin_networkPort")->value(), 4321);
  EXPECT_EQ(child<QSpinBox>(w, "spin_networkMaxTransfers")->value(), 9);
  EXPECT_EQ(child<QSpinBox>(w, "spin_networkTransferSize")->value(), 3);
  EXPECT_EQ(child<QSpinBox>(w, "spin_nodeTimeout")->value(), 45);
  EXPECT_EQ(child<QComboBox>(w, "combo_networkMode")->currentText().toStdString(), "Master");
  EXPECT_EQ(child<QComboBox>(w, "combo_networkTransferMode")->currentText().toStdString(), "JPEG");
  EXPECT_EQ(child<QComboBox>(w, "combo_networkDiscoveryMode")->currentText().toStdString(), "Manual");
  EXPECT_EQ(child<QLineEdit>(w, "text_networkMulticastGroup")->text().toStdString(), "239.7.7.7");
  const bool was = o.enableNetwork;
  // The click toggles what the box shows, so a box left stale would write the value the option
  // already has.
  child<QCheckBox>(w, "check_enableNetwork")->click();
  EXPECT_EQ(o.enableNetwork, !was);
  EXPECT_EQ(commits(), before + 1);
}

// A name being typed survives the row's refresh.
TEST_F(NetworkTab, NodeEditorKeepsTypedTextOverARefresh) {
  tl::gridnode_t* peer = g.peer("127.0.0.9");
  NodeDBWidget w(nullptr);
  w.show();
  QTableView* t = w.table();
  int row = -1;
  // The row is looked up by address, so the test does not depend on the sort order or on which
  // other nodes are listed.
  for (int r = 0; r < t->model()->rowCount(); ++r)
    if (modeltest::cell(*t->model(), r, 2) == "127.0.0.9") row = r;
  ASSERT_GE(row, 0);
  t->setFocus();
  t->setCurrentIndex(t->model()->index(row, 1));
  QTest::keyClick(t, Qt::Key_F2);
  QLineEdit* editor = t->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // The text is put in without Enter, so the edit is still open when the peer's name changes
  // underneath it. An item view reloads an open editor when its cell's data changes, which would
  // replace the typed name unless that is prevented.
  editor->setText(QStringLiteral("Studio B"));
  tl::string_set(peer->name, "renamed elsewhere");
  g.updated(peer);
  EXPECT_EQ(editor->text().toStdString(), "Studio B");
}
