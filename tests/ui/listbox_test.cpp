// SPDX-License-Identifier: MIT
// The list box as a desktop user drives it: clicks that hit no row, the
// keys that open a row, the context menu, dragging a row out, scrolling
// across to the widest row and the rows' tool tips.
#include "toolkit.h"
#include "windowtesting.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace {

// A shown list box of three rows with enough room below them to click.
class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The height must leave empty space under three rows, as belowRows points into that space.
    box.resize(300, 200);
    box.addItems({"/b/one.txt", "/a/two.txt", "/c/three.txt"});
    box.show();
    // A fatal failure in SetUp makes the test body be skipped. The tests need the window on
    // screen, since they send mouse events to positions taken from the laid out rows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  }
  // The point is in the viewport's coordinates, so events aimed at it go to box.viewport() and not
  // to box itself.
  QPoint rowCentre(int row) const { return box.visualRect(box.listModel()->index(row)).center(); }
  // Five pixels above the lower edge of the viewport, which is empty only while the rows end
  // higher up.
  QPoint belowRows() const { return QPoint(10, box.viewport()->height() - 5); }
  void select(int row) { QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, rowCentre(row)); }

  ui::ListBox box;
};

TEST_F(ListBoxTest, AClickThatHitsNoRowKeepsTheSelection) {
  // Guards the whole test: if a row reached this point, the cases below would be clicking on it.
  ASSERT_FALSE(box.indexAt(belowRows()).isValid());
  QSignalSpy dbl(&box, &ui::ListBox::dblClick);
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"click", [&] { QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, belowRows()); }},
      {"right click", [&] { QTest::mouseClick(box.viewport(), Qt::RightButton, {}, belowRows()); }},
      {"double click", [&] { QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, belowRows()); }},
      {"press, drag onto a row, release",
       [&] {
         // The press starts on no row and the pointer then enters row 0 with the button held,
         // which a list could take for selecting by dragging. Row 1 must stay selected through the
         // release as well.
         QTest::mousePress(box.viewport(), Qt::LeftButton, {}, belowRows());
         QTest::mouseMove(box.viewport(), rowCentre(0));
         QTest::mouseRelease(box.viewport(), Qt::LeftButton, {}, rowCentre(0));
       }},
  };
  for (const Case& c : cases) {
    // Each case starts from row 1 again, so that a case which changes the selection cannot make
    // the next one fail too.
    select(1);
    ASSERT_EQ(box.selectedText(), "/a/two.txt");
    c.act();
    EXPECT_EQ(box.selectedText(), "/a/two.txt") << c.what;
  }
  // The spy has listened through all four cases, so a count of one also shows that the plain
  // clicks and the drag emitted nothing.
  EXPECT_EQ(dbl.size(), 1) << "a double-click there still counts, for the row chosen";

  // A click on a row still selects it.
  select(2);
  EXPECT_EQ(box.selectedText(), "/c/three.txt");
}

TEST_F(ListBoxTest, EnterReturnOrSpaceOnASelectedRowAsksToOpenIt) {
  box.setFocus();
  QSignalSpy opened(&box, &ui::ListBox::openRequested);
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    // clearSelection leaves the current index alone. From the second key on, row 0 is therefore
    // still current but not selected, and the key must go by the selection.
    box.clearSelection();
    opened.clear();
    QTest::keyClick(&box, key);
    EXPECT_EQ(opened.size(), 0) << "no row selected, key " << key;
    select(0);
    // Drops whatever the click in select may have emitted, so that the next count belongs to the
    // key alone.
    opened.clear();
    // Key_Enter is the key on the number pad and arrives with KeypadModifier, so that modifier
    // must not stop the row from opening as Ctrl does.
    QTest::keyClick(&box, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(opened.size(), 1) << "key " << key;
    QTest::keyClick(&box, key, Qt::ControlModifier);
    // The spy was not cleared after the plain press, so a count still at one means that Ctrl with
    // the key added nothing.
    EXPECT_EQ(opened.size(), 1) << "with Ctrl, key " << key;
  }
}

TEST_F(ListBoxTest, ContextMenuOnARowSelectsIt) {
  QSignalSpy menu(&box, &ui::ListBox::rowMenuRequested);
  // Row 0 is selected first, so that finding row 2 selected afterwards can only be the work of the
  // menu event.
  select(0);

  // By mouse: the row under the pointer, which becomes the selected one.
  QContextMenuEvent onRow(QContextMenuEvent::Mouse, rowCentre(2), box.viewport()->mapToGlobal(rowCentre(2)));
  // sendEvent delivers the event before it returns, so the spy can be read on the next line.
  QApplication::sendEvent(box.viewport(), &onRow);
  ASSERT_EQ(menu.size(), 1);
  EXPECT_EQ(menu[0][0].toInt(), 2);
  EXPECT_EQ(menu[0][1].toPoint(), box.viewport()->mapToGlobal(rowCentre(2)));
  EXPECT_EQ(box.selectedText(), "/c/three.txt");

  // Below the rows: no menu, and the selection stays.
  QContextMenuEvent below(QContextMenuEvent::Mouse, belowRows(), box.viewport()->mapToGlobal(belowRows()));
  QApplication::sendEvent(box.viewport(), &below);
  EXPECT_EQ(menu.size(), 1);
  EXPECT_EQ(box.selectedText(), "/c/three.txt");

  // From the keyboard: the selected row's, beside the row.
  select(1);
  // The position lies at the top left, away from row 1, so the row reported below has to come from
  // the selection and not from the event.
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(0, 0), box.mapToGlobal(QPoint(0, 0)));
  QApplication::sendEvent(box.viewport(), &key);
  ASSERT_EQ(menu.size(), 2);
  EXPECT_EQ(menu[1][0].toInt(), 1);
  const QRect rowOnScreen = box.visualRect(box.listModel()->index(1)).translated(box.viewport()->mapToGlobal(QPoint()));
  // QRect::contains stops at the last pixel inside, so the rectangle grows by one pixel to the
  // right and below to admit a point just at the row's edge. A row covering y 20 to 36 also
  // accepts 37.
  EXPECT_TRUE(rowOnScreen.adjusted(0, 0, 1, 1).contains(menu[1][1].toPoint()));

  box.clearSelection();
  // The same event goes out again with row 1 still current but no longer selected.
  QApplication::sendEvent(box.viewport(), &key);
  EXPECT_EQ(menu.size(), 2) << "no row selected, no menu";
}

// The URI list ends each entry with CR LF and percent-encodes what a URL cannot hold: a space
// becomes %20, # becomes %23, % becomes %25, and ü its two UTF-8 bytes, %C3%BC. The plain text
// keeps the paths as they are, with a line feed only between them.
TEST(PathsMimeData, UriListAndPlainText) {
  struct Case {
    QStringList paths;
    QList<QUrl> urls;
    const char* uriList;
  } cases[] = {
      {{"/usr/lib/libz.so.1"}, {QUrl("file:///usr/lib/libz.so.1")}, "file:///usr/lib/libz.so.1\r\n"},
      {{"/tmp/a b#c%.txt"}, {QUrl::fromLocalFile("/tmp/a b#c%.txt")}, "file:///tmp/a%20b%23c%25.txt\r\n"},
      {{"/x/ü.txt", "/y"},
       {QUrl::fromLocalFile("/x/ü.txt"), QUrl("file:///y")},
       "file:///x/%C3%BC.txt\r\nfile:///y\r\n"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QMimeData> data(ui::pathsMimeData(c.paths));
    EXPECT_TRUE(data->hasFormat("text/uri-list"));
    EXPECT_EQ(data->urls(), c.urls);
    EXPECT_EQ(data->data("text/uri-list").toStdString(), c.uriList);
    EXPECT_EQ(data->text(), c.paths.join('\n'));
  }
}

// The drag a user starts on a row, read while it runs and then cancelled.
TEST_F(ListBoxTest, DraggingARowCarriesItsPathAsAFile) {
  for (const bool paths : {false, true}) {
    // The pass with plain text rows comes first and expects no drag, so it has already run on
    // Wayland when the rest is skipped.
    if (paths && windowtesting::onWayland()) GTEST_SKIP() << windowtesting::kNoTestDragsOnWayland;
    box.setRowsArePaths(paths);
    select(1);
    const windowtesting::DragSeen seen = windowtesting::dragRow(&box, 1);
    // No data means that no drag was started, which is what rows that are not paths must give.
    ASSERT_EQ(seen.data != nullptr, paths) << "rows are paths: " << paths;
    if (!seen.data) continue;
    EXPECT_EQ(seen.data->urls(), QList<QUrl>{QUrl("file:///a/two.txt")});
    EXPECT_EQ(seen.data->text(), "/a/two.txt");
    EXPECT_TRUE(seen.actions & Qt::CopyAction);
    EXPECT_FALSE(seen.actions & Qt::MoveAction) << "the file is never moved away from the list";
  }
}

TEST_F(ListBoxTest, ScrollsAcrossToTheWidestRowWhereverItIs) {
  const QString wide = "/" + QString("very long folder name/").repeated(12) + "file.txt";
  // The furthest pixel of a row that can be brought into view: how far the contents can shift plus
  // what the viewport then shows. A maximum of 1700 with a viewport of 298 reaches 1998.
  const auto reach = [&] { return box.horizontalScrollBar()->maximum() + box.viewport()->width(); };
  const int needed = box.fontMetrics().horizontalAdvance(wide);
  struct Case {
    const char* what;
    QStringList batches[3];  // appended one after another, each laid out
  } cases[] = {
      {"widest first", {{wide}, {"/a"}, {"/b", "/c"}}},
      {"widest in the middle", {{"/a"}, {"/b", wide, "/c"}, {"/d"}}},
      {"widest last", {{"/a"}, {"/b"}, {wide}}},
  };
  for (const Case& c : cases) {
    box.clear();
    for (const QStringList& batch : c.batches) {
      for (const QString& row : batch) box.addItem(row);
      // Appended rows are announced from the event loop, and a second pass gives layout work
      // queued by the first its turn before the scroll bar is read.
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      const bool wideListed = box.listModel()->rowCount() > 0 && [&] {
        for (int row = 0; row < box.count(); ++row)
          if (box.item(row) == wide) return true;
        return false;
      }();
      // Nothing is expected until the wide row is in the list. With the widest in the middle, the
      // checks run after 4 and 5 rows; with it last, only after 3.
      if (!wideListed) continue;
      EXPECT_GE(reach(), needed) << c.what << " after " << box.count() << " rows";
      // The 40 pixels leave room for margins around the text, while a range that grew with every
      // batch would soon exceed them.
      EXPECT_LE(reach(), needed + 40) << c.what << " after " << box.count() << " rows";
    }
  }
  box.clear();
  QCoreApplication::processEvents();
  EXPECT_EQ(box.horizontalScrollBar()->maximum(), 0) << "cleared, nothing to scroll to";
}

TEST_F(ListBoxTest, EachRowsToolTipIsItsWholeText) {
  for (int row : {0, 2}) {
    const QPoint at = rowCentre(row);
    QHelpEvent help(QEvent::ToolTip, at, box.viewport()->mapToGlobal(at));
    // Sending the event directly spares the test the hover delay.
    QApplication::sendEvent(box.viewport(), &help);
    EXPECT_TRUE(QToolTip::isVisible()) << row;
    // The tip of row 0 may still be showing when row 2 is asked, so the text has to change as
    // well.
    EXPECT_EQ(QToolTip::text(), box.item(row));
  }
  // The tool tip belongs to the whole application and would otherwise outlast this test.
  QToolTip::hideText();
}

}  // namespace
