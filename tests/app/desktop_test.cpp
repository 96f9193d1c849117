// SPDX-License-Identifier: MIT
// The search window driven as desktop users drive a window without
// thinking: Enter, the rows' keys, context menu, clipboard and drag, long
// paths, and what a screen reader is told.
#include "../dialogs/qtprinters.h"
#include "frmitemdetails.h"
#include "searchfixture.h"
#include "toolkit.h"
#include "windowtesting.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

namespace windowtesting {
namespace {

using ombrix::test::TreeFixture;

// Runs act, which must open the details window, and returns the full path
// it showed (a null text when it did not open).
QString detailsShownBy(const std::function<void()>& act) {
  // Null means that no modal window has been seen; the callback never leaves it null.
  QString shown;
  ModalWatch watch([&](QWidget* modal) {
    if (auto* details = qobject_cast<frmItemDetails*>(modal)) shown = details->lblFullPath()->text();
    // A window of another class, or a path that is itself null, becomes an empty text that is not
    // null. Callers can thus use isNull() to ask whether anything opened at all.
    if (shown.isNull()) shown = QLatin1String("");
    modal->close();
  });
  act();
  return shown;
}

// A finished search over three files, every row told to the view.
class DesktopTest : public Form1Test {
 protected:
  // A fatal failure in here makes GoogleTest skip the test's body, so the tests may rely on rows 0
  // to 2.
  void SetUp() override {
    Form1Test::SetUp();
    tree.create({"sub"}, {"a.txt", "sub/b.txt", "sub/c.txt"});
    search("*.txt", tree.rootText());
    // Hands the view any rows the model still holds back, before the events that lay them out are
    // processed; rowCentre() needs each row's place.
    form->List1()->listModel()->flush();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->List1()->count(), 3);
  }
  QPoint rowCentre(int row) const { return form->List1()->visualRect(form->List1()->listModel()->index(row)).center(); }
  // A real click rather than a call on the selection, so the list reacts as it does for a user.
  void selectRow(int row) { QTest::mouseClick(form->List1()->viewport(), Qt::LeftButton, {}, rowCentre(row)); }

  // GoogleTest makes a new fixture object for each test, so each has its own files.
  TreeFixture tree;
};

// Two boxes and two keys make four searches, each starting from an emptied list and typed text.
TEST_F(DesktopTest, EnterInEitherTextBoxSearches) {
  // Holds only .log files, so the .txt rows of the fixture's own search cannot pass for results.
  TreeFixture other;
  other.create({}, {"x.log", "y.log"});
  for (QLineEdit* box : {form->txtSearchCriteria(), form->txtSearchPath()}) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      SCOPED_TRACE(box->objectName().toStdString() + (key == Qt::Key_Return ? " Return" : " Enter"));
      // Without this, the rows of the round before would satisfy the checks even if the key did
      // nothing.
      form->List1()->clear();
      type(form->txtSearchCriteria(), "*.log");
      type(form->txtSearchPath(), other.rootText());
      box->setFocus();
      // Qt reports the keypad's Enter as Key_Enter with the keypad modifier, and the main one as
      // Key_Return; both are sent as a keyboard would send them.
      QTest::keyClick(box, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
      EXPECT_EQ(TreeFixture::sorted(rows(*form)), other.fullPaths({"x.log", "y.log"}));
      EXPECT_EQ(form->lblFileCount()->text(), "Found 2 file(s).");
      EXPECT_FALSE(form->CancelSearch()) << "the key that started the search does not stop it";
    }
  }
}

TEST_F(DesktopTest, EnterOrSpaceOnARowOpensItsDetails) {
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    for (int row : {2, 0}) {
      SCOPED_TRACE(std::to_string(key) + " on row " + std::to_string(row));
      selectRow(row);
      const QString shown = detailsShownBy(
          [&] { QTest::keyClick(form->List1(), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier); });
      EXPECT_EQ(shown, form->List1()->item(row));
    }
  }
  form->List1()->clearSelection();
  // isNull() and not isEmpty(): a window that opened with an empty path would give an empty text,
  // and must fail here.
  EXPECT_TRUE(detailsShownBy([&] { QTest::keyClick(form->List1(), Qt::Key_Return); }).isNull())
      << "no row selected, nothing opens";
}

TEST_F(DesktopTest, AClickBelowTheRowsKeepsTheSelection) {
  selectRow(1);
  const QPoint below(10, form->List1()->viewport()->height() - 5);
  // Makes sure the point is on no row; otherwise the click would select one and the test would
  // prove nothing.
  ASSERT_FALSE(form->List1()->indexAt(below).isValid());
  QTest::mouseClick(form->List1()->viewport(), Qt::LeftButton, {}, below);
  EXPECT_EQ(form->List1()->selectedText(), form->List1()->item(1));
  const QString shown =
      detailsShownBy([&] { QTest::mouseDClick(form->List1()->viewport(), Qt::LeftButton, {}, below); });
  EXPECT_EQ(shown, form->List1()->item(1)) << "a double-click there shows the row chosen before";
}

// For each row of the table another row is selected first, then the action is picked from the
// menu. All four effects are checked each time, so an action that also does another's work fails.
TEST_F(DesktopTest, ContextMenuOfARow) {
  // A dash stands for a separator.
  const QStringList entries = {"Open", "Open Containing Folder", "-", "Copy Path", "-", "Properties"};
  UrlHandlerStandIn desktop;
  // Row 0 is a.txt in the top folder and row 2 lies in sub, which is why Open Containing Folder
  // expects a different folder for each.
  const struct {
    const char* action;
    int row;
    QList<QUrl> opened;
    QString clipboard;
    QString details;
  } cases[] = {
      {"Open", 1, {QUrl::fromLocalFile(form->List1()->item(1))}, {}, {}},
      {"Open Containing Folder", 2, {QUrl::fromLocalFile(tree.pathText("sub"))}, {}, {}},
      {"Open Containing Folder", 0, {QUrl::fromLocalFile(tree.rootText())}, {}, {}},
      {"Copy Path", 2, {}, form->List1()->item(2), {}},
      {"Properties", 1, {}, {}, form->List1()->item(1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " on row " + std::to_string(c.row));
    selectRow(c.row == 0 ? 1 : 0);  // the menu's row becomes the selected one
    desktop.opened.clear();
    QGuiApplication::clipboard()->setText("before");
    QStringList seen;
    // The pick runs inside detailsShownBy() because Properties opens a modal window that must be
    // read and closed before the pick can return.
    const QString details = detailsShownBy([&] { seen = pickFromRowMenu(form->List1(), c.row, c.action); });
    EXPECT_EQ(seen, entries);
    EXPECT_EQ(desktop.opened, c.opened);
    // An empty expectation means that the action must leave the clipboard alone, so the marker set
    // above has to be still there.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.clipboard.isEmpty() ? "before" : c.clipboard);
    EXPECT_EQ(details, c.details);
    EXPECT_EQ(form->List1()->selectedText(), form->List1()->item(c.row));
  }
}

// Where the desktop has no application for a file or a folder (here: no
// launcher on PATH, no browser named), the user is told which path could
// not be opened; where it has one, nothing is said.
TEST_F(DesktopTest, OpenWithoutAnApplicationSaysSoNamingThePath) {
  TreeFixture empty;
  empty.create({}, {});
  const QByteArray savedPath = qgetenv("PATH");
  // PATH now names one empty folder, so a launcher looked up through it is not found.
  qputenv("PATH", empty.rootText().toUtf8());
  for (const char* name : {"BROWSER", "DEFAULT_BROWSER"}) qunsetenv(name);
  const struct {
    const char* action;
    int row;
    QString text;
  } cases[] = {
      {"Open", 2, "No application is set up to open this file:\n" + form->List1()->item(2)},
      {"Open Containing Folder", 2, "No application is set up to open this folder:\n" + tree.pathText("sub")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // A new watch for each case, so the count below starts from nothing.
    MessageBoxWatch boxes;
    pickFromRowMenu(form->List1(), c.row, c.action);
    // Fatal, because the checks after it read the first box.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, c.text);
    EXPECT_EQ(boxes.seen[0].title, "OmbrixFind");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.seen[0].buttons.size(), 1);
  }
  qputenv("PATH", savedPath);

  UrlHandlerStandIn desktop;
  MessageBoxWatch boxes;
  // The same two picks as above: each must now hand over one URL and bring up no box.
  for (const auto& c : cases) pickFromRowMenu(form->List1(), c.row, c.action);
  EXPECT_EQ(desktop.opened.size(), 2);
  EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(DesktopTest, CtrlCCopiesTheSelectedRowsPath) {
  for (int row : {2, 0}) {
    selectRow(row);
    // A marker that differs from each path, so a copy that did not happen is noticed.
    QGuiApplication::clipboard()->setText("before");
    QTest::keyClick(form->List1(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), form->List1()->item(row)) << row;
  }
  form->List1()->clearSelection();
  QGuiApplication::clipboard()->setText("before");
  QTest::keyClick(form->List1(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before") << "no row selected, nothing copied";
}

TEST_F(DesktopTest, ARowIsDraggedOutAsItsFile) {
  if (onWayland()) GTEST_SKIP() << kNoTestDragsOnWayland;
  selectRow(1);
  const DragSeen seen = dragRow(form->List1(), 1);
  ASSERT_NE(seen.data, nullptr) << "no drag started";
  EXPECT_EQ(seen.data->urls(), QList<QUrl>{QUrl::fromLocalFile(form->List1()->item(1))});
  // In this format each address ends with a carriage return and a line feed, even a single one;
  // the raw bytes are checked since other programs read them.
  EXPECT_EQ(seen.data->data("text/uri-list"), QUrl::fromLocalFile(form->List1()->item(1)).toEncoded() + "\r\n");
  EXPECT_EQ(seen.data->text(), form->List1()->item(1));
  // Tests one flag, so further actions may be offered beside copying.
  EXPECT_TRUE(seen.actions & Qt::CopyAction);
}

TEST_F(DesktopTest, LongPathsScrollAcrossAndShowWholeAsToolTips) {
  // The longest path is neither the first nor the last found.
  TreeFixture deep;
  const std::string longFolder = "a folder with a name long enough to need scrolling across the list";
  // Folders are delivered before what is below them, so q.txt comes first, then p/n.txt, the long
  // path and z/o.txt. A width taken from just the first or last row would be too small.
  deep.create({"p", "p/" + longFolder, "z"}, {"p/" + longFolder + "/m.txt", "p/n.txt", "z/o.txt", "q.txt"});
  search("*.txt", deep.rootText());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ui::ListBox* list = form->List1();
  const QString longest = deep.pathText("p/" + longFolder + "/m.txt");
  ASSERT_TRUE(rows(*form).contains(longest));
  ASSERT_NE(rows(*form).first(), longest);
  ASSERT_NE(rows(*form).last(), longest);
  const int needed = list->fontMetrics().horizontalAdvance(longest);
  // The scroll range covers what does not fit: a text of 900 pixels in a viewport of 300 needs a
  // maximum of at least 600.
  EXPECT_GE(list->horizontalScrollBar()->maximum() + list->viewport()->width(), needed);

  for (int row = 0; row < list->count(); ++row) {
    const QPoint at = list->visualRect(list->listModel()->index(row)).center();
    // Sent directly, so the test need not hover and wait for the tip. The event carries the point
    // twice, within the viewport and on the screen.
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), list->item(row)) << row;
  }
  // The tip is shared by the whole application and would otherwise stay up after this test.
  QToolTip::hideText();
}

TEST_F(DesktopTest, EveryBoxAndListIsNamedByItsLabel) {
  // Asks for the name through Qt's accessibility interface, the way a screen reader gets it. Text
  // boxes and lists have no caption of their own, so theirs has to come from a label.
  const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  const struct {
    QWidget* widget;
    const char* name;
  } cases[] = {
      {form->txtSearchCriteria(), "Search for:"},
      {form->txtSearchPath(), "In Path:"},
      {form->List1(), "Double click to view details:"},
      {form->chkIncludeSubFolders(), "Include Subfolders?"},
      {form->chkLocalDrivesOnly(), "Local Drives Only?"},
      {form->Command1(), "Search"},
      {form->cmdFileInfo(), "Get Info"},
  };
  for (const auto& c : cases) EXPECT_EQ(name(c.widget), c.name) << c.widget->objectName().toStdString();
}

}  // namespace
}  // namespace windowtesting
