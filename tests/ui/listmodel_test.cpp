// SPDX-License-Identifier: MIT
// The list box: rows in the order appended, views told in batches, the
// selected row's text read from the model.
#include "toolkit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Checks that the list model takes appended rows at once but announces them to views in batches,
// and that the list box answers from the row clicked. The announcements are caught by a spy on
// rowsInserted and reduced to pairs of first and last row, which compare directly with the
// expected batches. count and text cover every appended row, while rowCount covers only the
// announced ones, so the tests run the event loop between the two.
struct Insert {
  int first;
  int last;
  bool operator==(const Insert&) const = default;
};

std::vector<Insert> inserts(const QSignalSpy& spy) {
  std::vector<Insert> out;
  // Argument 0 is the parent index, which is left out. Both rows are inclusive, so three rows
  // added to an empty list give {0, 2}.
  for (const QList<QVariant>& args : spy) out.push_back({args.at(1).toInt(), args.at(2).toInt()});
  return out;
}

QStringList rows(const ui::ListModel& model) {
  QStringList out;
  // Going by rowCount, this lists just the rows that views have been told of.
  for (int row = 0; row < model.rowCount(); ++row) out << model.data(model.index(row), Qt::DisplayRole).toString();
  return out;
}

TEST(ListModel, AppendsAreToldOncePerTurnOfTheEventLoop) {
  ui::ListModel model;
  QSignalSpy spy(&model, &QAbstractItemModel::rowsInserted);

  model.append("c");
  model.append("a");
  model.append("b");
  // Read before the views are told: the model already has every row.
  EXPECT_EQ(model.count(), 3);
  EXPECT_EQ(model.text(1), "a");
  // A view must not find rows that no rowsInserted has announced, so they stay out of rowCount
  // until then.
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_TRUE(spy.isEmpty());

  QCoreApplication::processEvents();
  EXPECT_EQ(inserts(spy), (std::vector<Insert>{{0, 2}}));
  EXPECT_EQ(rows(model), (QStringList{"c", "a", "b"}));

  model.append("d");
  model.appendAll({"f", "e"});  // tells at once, including the pending "d"
  // "d" is row 3 and the two new ones are rows 4 and 5, told together as {3, 5}.
  EXPECT_EQ(inserts(spy), (std::vector<Insert>{{0, 2}, {3, 5}}));
  EXPECT_EQ(rows(model), (QStringList{"c", "a", "b", "d", "f", "e"}));
  QCoreApplication::processEvents();
  EXPECT_EQ(inserts(spy), (std::vector<Insert>{{0, 2}, {3, 5}})) << "a queued flush with nothing new tells nothing";
}

TEST(ListModel, ALongListIsToldBeforeTheEventLoopWaits) {
  ui::ListModel model;
  QStringList many;
  for (int i = 0; i < 50000; ++i) many << QString::number(i);
  model.appendAll(many);
  ASSERT_EQ(model.rowCount(), 50000);

  // A long list waits longer between tellings, but never past the moment
  // the event loop goes idle.
  model.append("last");
  QEventLoop loop;
  // The loop has to wait for this timer, so it goes idle first. Were "last" held back by a longer
  // delay, quit would come before it and rowCount would still be 50000.
  QTimer::singleShot(1, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_EQ(model.rowCount(), 50001);
  EXPECT_EQ(model.data(model.index(50000), Qt::DisplayRole).toString(), "last");
}

TEST(ListModel, ClearDropsToldAndUntoldRows) {
  ui::ListModel model;
  model.appendAll({"x", "y"});
  model.append("z");
  model.clear();
  EXPECT_EQ(model.count(), 0);
  EXPECT_EQ(model.rowCount(), 0);
  // The telling queued for "z" may still be waiting after clear, and must not bring a row back
  // when it runs.
  QCoreApplication::processEvents();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.text(0), QString());

  // Appending after clear must start at row 0 and be announced again.
  model.append("w");
  QCoreApplication::processEvents();
  EXPECT_EQ(rows(model), (QStringList{"w"}));
}

TEST(ListModel, TextOutsideTheRowsIsEmpty) {
  ui::ListModel model;
  model.appendAll({"only"});
  // -1 is the row of an invalid index, and 1 is the first row past the end.
  for (int row : {-1, 1, 100}) EXPECT_EQ(model.text(row), QString()) << row;
  EXPECT_FALSE(model.data(model.index(0), Qt::DecorationRole).isValid());
}

TEST(ListBox, SelectedTextComesFromTheClickedRow) {
  ui::ListBox box;
  box.resize(300, 200);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_EQ(box.selectedText(), QString()) << "no row selected";

  for (const char* text : {"/b/one.txt", "/a/two.txt", "/c/three.txt"}) box.addItem(text);
  EXPECT_EQ(box.count(), 3);
  EXPECT_EQ(box.item(2), "/c/three.txt");
  // The view learns of the rows here; before that, row 1 has no rectangle to click.
  QCoreApplication::processEvents();

  QSignalSpy dbl(&box, &ui::ListBox::dblClick);
  const QRect second = box.visualRect(box.listModel()->index(1));
  ASSERT_TRUE(second.isValid());
  QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(box.selectedText(), "/a/two.txt");
  QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, second.center());
  // The single click before it must not have counted.
  EXPECT_EQ(dbl.size(), 1);
  EXPECT_EQ(box.selectedText(), "/a/two.txt");

  box.clear();
  EXPECT_EQ(box.selectedText(), QString()) << "clearing drops the selection";
}

}  // namespace
