// SPDX-License-Identifier: MIT
// Which record the details window shows when a result row is double-clicked.
#include "../dialogs/presenterdouble.h"
#include "frmitemdetails.h"
#include "searchfixture.h"
#include "toolkit.h"
#include "windowtesting.h"

#include <ombrix/error.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace windowtesting {
namespace {

using ombrix::test::TreeFixture;

// What the details window showed when it opened.
struct DetailsSeen {
  // Stays false when no modal window opened, or when one of another class did; the tests check it
  // before they trust the other fields.
  bool shown = false;
  QString fullPath;
  // Shares ownership, so the record can still be compared after the window that showed it has
  // closed.
  std::shared_ptr<ombrix::CFileInfo> record;
  // Starts as true so that a test expecting false passes only if the window really reported its
  // table as disabled.
  bool exportsEnabled = true;
};

// Double-clicks the list at point and closes the details window it opens.
DetailsSeen doubleClickList(Form1& form, QPoint point) {
  DetailsSeen seen;
  // In place before the double-click, which does not return until the modal window is closed. The
  // callback therefore has to read the window while it is open, and close it.
  ModalWatch watch([&](QWidget* modal) {
    if (auto* details = qobject_cast<frmItemDetails*>(modal)) {
      seen.shown = true;
      seen.fullPath = details->lblFullPath()->text();
      seen.record = details->ItemInfo();
      seen.exportsEnabled = details->lstExportTable()->isEnabled();
    }
    // Closes a modal window of any class, since an unexpected one left open would hold up the
    // test.
    modal->close();
  });
  // Sent to the viewport, which is where an item view receives its mouse events; visualRect()
  // gives positions in the same coordinates.
  QTest::mouseDClick(form.List1()->viewport(), Qt::LeftButton, {}, point);
  return seen;
}

QPoint rowCentre(const Form1& form, int row) {
  return form.List1()->visualRect(form.List1()->listModel()->index(row)).center();
}

TEST_F(Form1Test, DoubleClickShowsTheRecordOfThatRow) {
  TreeFixture tree;
  tree.create({"sub"}, {"a.txt", "sub/b.txt", "sub/c.txt"});
  search("*.txt", tree.rootText());
  QCoreApplication::processEvents();
  ASSERT_EQ(form->List1()->count(), 3);
  // The last row first, then the first one, so neither a fixed row nor the one chosen before can
  // pass for the row clicked.
  for (int row : {2, 0}) {
    SCOPED_TRACE(row);
    const QString text = form->List1()->item(row);
    const DetailsSeen seen = doubleClickList(*form, rowCentre(*form, row));
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.fullPath, text);
    // Compares pointers: the window must show the very object in the search's collection, not an
    // equal copy.
    EXPECT_EQ(seen.record, form->clsFO()->Files()->Item(text)) << "the search's own record";
  }

  // After the next search the rows are looked up among its records.
  const std::shared_ptr<ombrix::CFileInfo> old = form->clsFO()->Files()->Item(form->List1()->item(0));
  search("b.txt", tree.rootText());
  QCoreApplication::processEvents();
  const DetailsSeen seen = doubleClickList(*form, rowCentre(*form, 0));
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.fullPath, tree.pathText("sub/b.txt"));
  EXPECT_EQ(seen.record, form->clsFO()->Files()->Item(tree.pathText("sub/b.txt")));
  // Holding old keeps the first search's record alive, so a new record cannot be given its address
  // and the two pointers can differ only by being different objects.
  EXPECT_NE(seen.record, old);
}

// Get Info makes its record the current one until the next search; a row
// of that search then shows its own record, never the one chosen before.
TEST_F(Form1Test, AfterGetInfoANewSearchsRowsShowTheirOwnRecords) {
  TreeFixture tree;
  tree.create({"sub"}, {"chosen.txt", "sub/found.txt"});
  {
    PresenterDouble presenter;
    ScopedPresenter scope(presenter);
    presenter.choose(tree.pathText("chosen.txt"), "chosen.txt");
    DetailsSeen chosen;
    // Registered before the click below, which opens the window and returns only once it is
    // closed.
    onNextModal([&](QWidget* modal) {
      if (auto* details = qobject_cast<frmItemDetails*>(modal)) chosen.fullPath = details->lblFullPath()->text();
      modal->close();
    });
    QTest::mouseClick(form->cmdFileInfo(), Qt::LeftButton);
    // The premise of the rest: without a chosen record and single file mode, the search below
    // would have nothing to replace.
    ASSERT_EQ(chosen.fullPath, tree.pathText("chosen.txt"));
    ASSERT_TRUE(form->SingleFileMode());
  }

  search("found.txt", tree.rootText());
  QCoreApplication::processEvents();
  ASSERT_EQ(rows(*form), QStringList{tree.pathText("sub/found.txt")});
  const DetailsSeen seen = doubleClickList(*form, rowCentre(*form, 0));
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.fullPath, tree.pathText("sub/found.txt"));
  EXPECT_EQ(seen.record, form->clsFO()->Files()->Item(tree.pathText("sub/found.txt")));
  // The search itself must have ended the mode that Get Info set.
  EXPECT_FALSE(form->SingleFileMode());
}

TEST_F(Form1Test, WithNoRowSelectedTheDetailsAreEmpty) {
  TreeFixture tree;
  tree.create({}, {"a.txt"});
  search("*.txt", tree.rootText());
  QCoreApplication::processEvents();
  ASSERT_EQ(form->List1()->selectedText(), "");
  // After a search, an unknown text gives null; before the first search the same call raises an
  // error, as the last test here checks.
  EXPECT_EQ(form->CurrentFileInfo(), nullptr) << "the empty text names no record";

  // Five pixels above the viewport's lower edge, well below the single row.
  const QPoint below(10, form->List1()->viewport()->height() - 5);
  const DetailsSeen seen = doubleClickList(*form, below);
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.fullPath, "");
  EXPECT_EQ(seen.record, nullptr);
  // DetailsSeen starts with true here, so the window must have disabled the table itself.
  EXPECT_FALSE(seen.exportsEnabled);
}

TEST_F(Form1Test, BeforeAnySearchThereIsNoRecordToAskFor) {
  // Caught by hand rather than with EXPECT_THROW, because the error's number and source are
  // checked too.
  try {
    form->CurrentFileInfo();
    ADD_FAILURE() << "no error raised";
  } catch (const ombrix::Error& e) {
    EXPECT_EQ(e.number(), ombrix::kNoObject);
    EXPECT_EQ(e.source(), "OmbrixFind");
  }
  const DetailsSeen seen = doubleClickList(*form, QPoint(10, 10));
  EXPECT_TRUE(seen.shown) << "the details window opens and its loading stops silently";
  // A null record is also what DetailsSeen starts with, so this says something only together with
  // the check that the window was shown.
  EXPECT_EQ(seen.record, nullptr);
}

}  // namespace
}  // namespace windowtesting
