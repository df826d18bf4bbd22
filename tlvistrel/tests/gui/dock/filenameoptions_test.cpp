// The filename panel: names commit at the end of an edit, not per key; a
// name being typed reaches the next shot the desktop asks for and the next
// tick, with one numbering restart per edit; a number being typed reaches
// the next shot and the end of its edit, never a tick half typed; the
// barcode field takes one scan after another, keeps a typed code whole, and
// takes a paste.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <string>

#include "appcontext.h"
#include "gui/app/guiapplication.h"
#include "gui/app/mainwindow.h"
#include "gui/dock/filenameoptions.h"
#include "modeltest.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"

namespace {

std::string option(tl::string_t options_t::*member) {
  appcontext_scope ctx;
  return tl::string_cstr(appcontext_options(ctx)->*member);
}

}  // namespace

TEST(FilenameOptions, NamesAtTheEndOfAnEditAndTheScanner) {
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  {
    appcontext_scope ctx;
    options_t& o = *appcontext_options(ctx);
    tl::string_set(o.sessionName, "Before");
    tl::string_set(o.barcode, "");
  }
  FilenameOptions panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  QLineEdit* session = panel.findChild<QLineEdit*>(QStringLiteral("textSessionName"));
  session->setFocus();
  session->selectAll();
  QTest::keyClicks(session, QStringLiteral("Wedding"));
  EXPECT_EQ(option(&options_t::sessionName), "Before") << "no commit per key";
  QTest::keyClick(session, Qt::Key_Return);
  EXPECT_EQ(option(&options_t::sessionName), "Wedding");

  QLineEdit* barcode = panel.findChild<QLineEdit*>(QStringLiteral("textBarcode"));
  struct step_t {
    const char* keys;
    bool select_all;
    const char* expected;
  };
  // Two scans in a row, then a code typed over a selection.
  for (const step_t& s : {step_t{"ABC123", false, "ABC123"}, step_t{"XYZ9", false, "XYZ9"}, step_t{"Q7", true, "Q7"}}) {
    barcode->setFocus();
    if (s.select_all) barcode->selectAll();
    QTest::keyClicks(barcode, QString::fromLatin1(s.keys));
    QTest::keyClick(barcode, Qt::Key_Return);
    EXPECT_EQ(option(&options_t::barcode), s.expected) << s.keys;
  }
  QApplication::clipboard()->setText(QStringLiteral("PASTED1"));
  panel.findChild<QPushButton*>(QStringLiteral("buttonPasteBarcode"))->click();
  EXPECT_EQ(option(&options_t::barcode), "PASTED1");
  barcode->setFocus();
  QTest::keyClicks(barcode, QStringLiteral("NEXT2"));
  QTest::keyClick(barcode, Qt::Key_Return);
  EXPECT_EQ(option(&options_t::barcode), "NEXT2") << "the scan after a paste replaces it";
}

// The tab bar's shoot button leaves the focus in the field: the shot still
// takes the name typed so far. Later keys reach the options at the next tick
// and restart the sequence number only once for the whole edit; the next
// edit restarts it again.
TEST(FilenameOptions, WhatIsTypedReachesTheNextShotWithOneRestartPerEdit) {
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  GUIApplication& app = started.app();
  bool kept_reset = false;
  {
    appcontext_scope ctx;
    options_t& o = *appcontext_options(ctx);
    tl::string_set(o.sessionName, "Before");
    kept_reset = o.resetSequenceNumOnEdit;
    o.resetSequenceNumOnEdit = true;
  }
  FilenameOptions panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.activateWindow();
  QToolButton* shoot = app.getWindow()->findChild<QToolButton*>(QStringLiteral("buttonCameraIcon"));
  ASSERT_NE(shoot, nullptr);
  auto sequence = [&] { return tl::grid_sequence_num(g.grid()); };

  QLineEdit* session = panel.findChild<QLineEdit*>(QStringLiteral("textSessionName"));
  session->setFocus();
  session->selectAll();
  tl::grid_set_sequence_num(g.grid(), 5);
  QTest::keyClicks(session, QStringLiteral("Wed"));
  EXPECT_EQ(option(&options_t::sessionName), "Before");
  shoot->click();
  EXPECT_EQ(option(&options_t::sessionName), "Wed") << "taken before the shot went out";
  EXPECT_EQ(sequence(), 1u);
  tl::grid_set_sequence_num(g.grid(), 7);  // the shots go on while the name is typed
  QTest::keyClicks(session, QStringLiteral("ding"));
  app.handleUpdate();
  EXPECT_EQ(option(&options_t::sessionName), "Wedding") << "one tick after the last key";
  QTest::keyClick(session, Qt::Key_Return);
  EXPECT_EQ(sequence(), 7u) << "one restart for the edit, not one per key or tick";
  QTest::keyClicks(session, QStringLiteral("2"));
  app.handleUpdate();
  EXPECT_EQ(option(&options_t::sessionName), "Wedding2");
  EXPECT_EQ(sequence(), 1u) << "a new edit restarts the numbering";

  appcontext_scope ctx;
  appcontext_options(ctx)->resetSequenceNumOnEdit = kept_reset;
}

// A number being typed goes nowhere at a tick: 150 typed key by key reaches
// the options or every computer once, whole, when the edit ends or a shot
// is asked for first.
TEST(FilenameOptions, ANumberIsTakenWholeAtTheEndOfItsEditOrBeforeAShot) {
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  GUIApplication& app = started.app();
  {
    appcontext_scope ctx;
    appcontext_options(ctx)->sessionNum = 3;
  }
  tl::grid_set_sequence_num(g.grid(), 3);
  tl::grid_set_batch_num(g.grid(), 3);
  app.handleUpdate();
  FilenameOptions panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.activateWindow();
  QToolButton* shoot = app.getWindow()->findChild<QToolButton*>(QStringLiteral("buttonCameraIcon"));
  ASSERT_NE(shoot, nullptr);
  const struct {
    const char* box;
    std::function<uint32_t()> taken;
    uint16_t request;  // what a commit sends to the camera thread
    bool by_shot;      // or by Enter
  } rows[] = {
      {"spinSessionNum",
       [] {
         appcontext_scope ctx;
         return uint32_t(appcontext_options(ctx)->sessionNum);
       },
       tl::GRIDMSG_SetOptions, true},
      {"spinSequenceNum", [&] { return tl::grid_sequence_num(g.grid()); }, tl::GRIDMSG_SetSequenceNum, false},
      {"spinBatchNum", [&] { return tl::grid_batch_num(g.grid()); }, tl::GRIDMSG_SetBatchNum, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.box);
    QSpinBox* number = panel.findChild<QSpinBox*>(QString::fromLatin1(row.box));
    ASSERT_NE(number, nullptr);
    number->setFocus();
    number->selectAll();
    const uint32_t before = row.taken();
    const size_t sent = g.received(row.request).size();
    for (const char* key : {"1", "5", "0"}) {
      QTest::keyClicks(number, QString::fromLatin1(key));
      app.handleUpdate();
      EXPECT_EQ(row.taken(), before) << "half typed at a tick: " << number->cleanText().toStdString();
    }
    EXPECT_EQ(g.received(row.request).size(), sent);
    if (row.by_shot)
      shoot->click();
    else
      QTest::keyClick(number, Qt::Key_Return);
    EXPECT_EQ(row.taken(), 150u);
    EXPECT_EQ(g.received(row.request).size(), sent + 1);
  }
}
