// The filename panel: names commit at the end of an edit, not per key; the
// barcode field takes one scan after another, keeps a typed code whole, and
// takes a paste.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>

#include "appcontext.h"
#include "gui/dock/filenameoptions.h"
#include "modeltest.h"
#include "options.h"
#include "platformhelpers.h"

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
