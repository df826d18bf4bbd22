// The tests' watch over the models: Qt's model tester's warnings (category
// "qt.modeltest", level Warning) are what fail a test; other categories and
// levels pass through.
#include <gtest/gtest.h>

#include <QAbstractTableModel>
#include <QLoggingCategory>

#include "modeltest.h"

namespace {

// Answers a check state that is none, which the tester reports.
struct broken_model : QAbstractTableModel {
  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
  QVariant data(const QModelIndex&, int role) const override {
    if (role == Qt::CheckStateRole) return 7;
    return role == Qt::DisplayRole ? QVariant(QStringLiteral("x")) : QVariant();
  }
};

Q_LOGGING_CATEGORY(lcOther, "qt.other")
Q_LOGGING_CATEGORY(lcModelTestLike, "qt.modeltest")

}  // namespace

TEST(ModelTesters, TesterWarningsAreCollectedAndNothingElse) {
  modeltest::testers testers;
  broken_model model;
  testers.watch(&model);
  const std::vector<std::string> found = testers.take();
  ASSERT_FALSE(found.empty());
  EXPECT_NE(found.front().find("FAIL"), std::string::npos) << found.front();
  qCWarning(lcOther) << "another category";
  qCInfo(lcModelTestLike) << "the tester's category at another level";
  qWarning("no category");
  EXPECT_TRUE(testers.take().empty());
  qCWarning(lcModelTestLike) << "the tester's category and level";
  EXPECT_EQ(testers.take().size(), 1u);
}
