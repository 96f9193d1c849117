// SPDX-License-Identifier: MIT
// The search window's layout and the search run over small trees.
#include "searchfixture.h"
#include "toolkit.h"
#include "windowtesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace windowtesting {
namespace {

using ombrix::test::TreeFixture;

// An inch is 1440 twips, so only at 96 dpi is a pixel exactly 15 twips, the divisor used for the
// layout.
bool at96Dpi() { return QGuiApplication::primaryScreen()->logicalDotsPerInch() == 96; }

// Check boxes and push buttons both arrive through QAbstractButton. Other kinds give an empty
// text, which is what the table holds for List1.
QString caption(const QWidget* w) {
  if (auto* label = qobject_cast<const QLabel*>(w)) return label->text();
  if (auto* box = qobject_cast<const QLineEdit*>(w)) return box->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
  return QString();
}

struct Control {
  const char* name;
  // Compared with the class name in the meta-object, so it names the widget's own class and not a
  // base class it could be cast to.
  const char* kind;
  const char* text;
  int left, top, width, height;  // twips
  // The state on opening; lblCaption starts hidden.
  bool visible;
};

// Shared by the layout, text fit and resize tests. The figures are all multiples of 15, so the
// integer division loses nothing: Label3's 180, 180, 960, 285 becomes 12, 12, 64, 19 pixels.
const Control kLayout[] = {
    {"Label3", "QLabel", "Search for:", 180, 180, 960, 285, true},
    {"txtSearchCriteria", "QLineEdit", "*.txt", 1215, 180, 2805, 285, true},
    {"Command1", "QPushButton", "Search", 4095, 180, 990, 315, true},
    {"Label4", "QLabel", "In Path:", 180, 540, 960, 285, true},
    {"txtSearchPath", "QLineEdit", "/", 1215, 540, 2805, 285, true},
    {"cmdFileInfo", "QPushButton", "Get Info", 4095, 585, 990, 315, true},
    {"chkIncludeSubFolders", "QCheckBox", "Include Subfolders?", 225, 945, 1905, 330, true},
    {"chkLocalDrivesOnly", "QCheckBox", "Local Drives Only?", 2250, 945, 1770, 285, true},
    {"Label2", "QLabel", "Double click to view details:", 225, 1350, 2040, 315, true},
    {"List1", "ui::ListBox", "", 225, 1665, 4875, 1620, true},
    {"lblFileCount", "QLabel", "", 225, 3330, 2040, 285, true},
    {"lblCaption", "QLabel", "Press Escape to cancel", 3375, 3345, 1740, 240, false},
    {"Label1", "QLabel", "", 225, 3645, 4890, 330, true},
};

TEST_F(Form1Test, OpensWithTheLayoutOfTheTable) {
  if (!at96Dpi()) GTEST_SKIP() << "the pixel figures are for 96 dpi";
  EXPECT_EQ(form->windowTitle(), "Form1");
  EXPECT_EQ(form->size(), QSize(345, 270)) << "client area 5175 x 4050 twips";
  // A window of fixed size has equal minimum and maximum sizes.
  EXPECT_NE(form->minimumSize(), form->maximumSize()) << "resizable";

  for (const Control& c : kLayout) {
    SCOPED_TRACE(c.name);
    auto* w = form->findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), c.kind);
    EXPECT_EQ(w->geometry(), QRect(c.left / 15, c.top / 15, c.width / 15, c.height / 15));
    EXPECT_EQ(caption(w), c.text);
    EXPECT_EQ(w->isVisible(), c.visible);
  }
  EXPECT_EQ(form->chkIncludeSubFolders()->checkState(), Qt::Unchecked);
  EXPECT_EQ(form->chkLocalDrivesOnly()->checkState(), Qt::Unchecked);
  EXPECT_EQ(form->List1()->count(), 0);
}

TEST_F(Form1Test, OpensCentredOnTheScreen) {
  // Wayland does not let a program place its own top-level windows.
  if (onWayland()) GTEST_SKIP() << kNoPlacingOnWayland;
  const QPoint screenCentre = form->screen()->availableGeometry().center();
  // The horizontal and vertical distances are added: 20 pixels off both ways still passes, 30 and
  // 15 does not. geometry() leaves out the window frame, so an exact match is not asked for.
  EXPECT_LE((form->geometry().center() - screenCentre).manhattanLength(), 40);
}

TEST_F(Form1Test, TheWindowIconComesFromTheProgram) {
  const QIcon icon = form->windowIcon();
  ASSERT_FALSE(icon.isNull());
  // The two points sampled below scale with the size on a grid of 64: the first is (5, 10) at 16
  // pixels and (80, 160) at 256.
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    // QIcon does not enlarge a raster picture beyond its own size, so getting every size in full
    // shows that the icon scales.
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    EXPECT_EQ(image.size(), QSize(size, size)) << "drawn from the SVG at " << size;
    // The page is opaque; the corner beside it is clear.
    EXPECT_EQ(qAlpha(image.pixel(size * 20 / 64, size * 40 / 64)), 255) << size;
    EXPECT_EQ(qAlpha(image.pixel(0, size - 1)), 0) << size;
  }
}

TEST_F(Form1Test, EveryTextFitsItsBox) {
  // The longest count a large search shows must fit as well.
  form->lblFileCount()->setText("Found 250000 file(s).");
  // Hidden controls are measured too, so lblCaption must fit before it is ever shown. lblFileCount
  // is no longer skipped as empty, thanks to the text set above.
  for (const Control& c : kLayout) {
    auto* w = form->findChild<QWidget*>(c.name);
    const QString text = caption(w);
    if (text.isEmpty()) continue;
    const QFontMetrics metrics(w->font());
    // Measured against the room for text, not the widget's width, which in a check box also takes
    // in the indicator.
    EXPECT_LE(metrics.horizontalAdvance(text), ui::textRoom(w)) << c.name << ": " << text.toStdString();
    EXPECT_LE(metrics.height(), w->height()) << c.name;
  }
}

TEST_F(Form1Test, ControlsKeepTheirPlacesWhenResized) {
  // Filled in table order, so before[i] belongs to kLayout[i].
  std::vector<QRect> before;
  for (const Control& c : kLayout) before.push_back(form->findChild<QWidget*>(c.name)->geometry());
  form->resize(form->width() + 200, form->height() + 150);
  // Lets any layout work posted by the resize run before the places are compared.
  QCoreApplication::processEvents();
  for (size_t i = 0; i < std::size(kLayout); ++i)
    EXPECT_EQ(form->findChild<QWidget*>(kLayout[i].name)->geometry(), before[i]) << kLayout[i].name;
}

TEST_F(Form1Test, SearchHasTheFocusAndTabFollowsTheOrder) {
  EXPECT_EQ(form->focusWidget(), form->Command1());
  const QStringList order = {
      "List1",         "cmdFileInfo", "chkIncludeSubFolders", "chkLocalDrivesOnly", "txtSearchCriteria",
      "txtSearchPath", "Command1"};
  QStringList visited;
  // Seven Tab presses starting from Command1 end on Command1 again, so the list covers the whole
  // cycle and nothing else can take the focus in between.
  for (int i = 0; i < order.size(); ++i) {
    QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
    visited << form->focusWidget()->objectName();
  }
  EXPECT_EQ(visited, order);
}

TEST_F(Form1Test, SearchListsTheMatchesInTheOrderFound) {
  TreeFixture tree;
  // b.TXT must match "*.txt" in spite of its case, while e.txt.bak must not, though it contains
  // ".txt". The folder "empty" adds no rows.
  tree.create({"sub/deep", "other", "empty"}, {"a.txt", "notes.doc", "sub/b.TXT", "sub/deep/c.txt", "sub/deep/d.log",
                                               "other/e.txt", "other/e.txt.bak"});
  struct Case {
    const char* pattern;
    bool subfolders;
    // Relative to the tree's root. Both sides are compared sorted, so the order written here does
    // not matter; the order of finding is checked separately against foundOrder.
    std::vector<std::string> expected;
  } cases[] = {
      {"*.txt", true, {"a.txt", "sub/b.TXT", "sub/deep/c.txt", "other/e.txt"}},
      {"*.txt", false, {"a.txt"}},
      {"  e.*  ", true, {"other/e.txt", "other/e.txt.bak"}},  // passed with its spaces
      {"*.txt;*.log", true, {"a.txt", "sub/b.TXT", "sub/deep/c.txt", "sub/deep/d.log", "other/e.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    QTest::qWait(30);  // a control painted within a frame would wait for the next dispatch
    // The logs have to exist before the search, since they record what is painted while it runs.
    PaintLog status(form->Label1());
    PaintLog count(form->lblFileCount());
    search(c.pattern, tree.rootText(), c.subfolders);
    // Before the window waits for input again, with no dispatch between.
    ASSERT_FALSE(count.texts.isEmpty());
    // Looks at what was painted, not at the label's text: a label can already hold the new count
    // while the screen still shows the old one.
    EXPECT_EQ(count.texts.last(), QString("Found %1 file(s).").arg(c.expected.size()))
        << "the last count is on screen when the search returns";

    const QStringList listed = rows(*form);
    EXPECT_EQ(listed, foundOrder(c.pattern, tree.rootText(), c.subfolders));
    EXPECT_EQ(TreeFixture::sorted(listed), tree.fullPaths(c.expected));
    const QString last = QString("Found %1 file(s).").arg(c.expected.size());
    EXPECT_EQ(form->lblFileCount()->text(), last);
    ASSERT_TRUE(form->clsFO());
    EXPECT_EQ(form->clsFO()->Files()->Count(), static_cast<int>(c.expected.size()));
    // Each row's text is also the key under which the search keeps that file's record.
    for (const QString& row : listed) EXPECT_TRUE(form->clsFO()->Files()->Item(row)) << row.toStdString();

    // Seen on screen during the search: the first folder and the first count.
    EXPECT_TRUE(status.texts.contains(form->clsFO()->CompactPath(tree.rootText(), 50)))
        << status.texts.join('|').toStdString();
    EXPECT_TRUE(count.texts.contains("Found 1 file(s).")) << count.texts.join('|').toStdString();
    EXPECT_FALSE(form->lblCaption()->isVisible());
    EXPECT_EQ(form->Label1()->text(), "");
    QCoreApplication::processEvents();
    // Checked again after the dispatch, so a late repaint with an older count would be noticed.
    EXPECT_EQ(count.texts.last(), last) << "the last count reaches the screen";
    EXPECT_EQ(form->List1()->listModel()->rowCount(), listed.size()) << "every row reaches the view";
  }
}

TEST_F(Form1Test, AGreyedCheckBoxCountsAsClear) {
  TreeFixture tree;
  tree.create({"sub"}, {"a.txt", "sub/b.txt"});
  form->chkIncludeSubFolders()->setTristate(true);
  // isChecked() is true for a partly checked box as well, so the search has to compare the state
  // with Qt::Checked.
  form->chkIncludeSubFolders()->setCheckState(Qt::PartiallyChecked);
  // Typed and clicked step by step, because search() takes the subfolder choice as a bool, which
  // cannot express the third state.
  type(form->txtSearchCriteria(), "*.txt");
  type(form->txtSearchPath(), tree.rootText());
  clickSearch();
  // sub/b.txt would be listed too if grey counted as ticked.
  EXPECT_EQ(rows(*form), QStringList{tree.pathText("a.txt")});
}

TEST_F(Form1Test, NoMatchLeavesTheCountEmpty) {
  TreeFixture tree;
  tree.create({"sub"}, {"a.doc", "sub/b.doc"});
  search("*.txt", tree.rootText());
  EXPECT_EQ(form->List1()->count(), 0);
  EXPECT_EQ(form->lblFileCount()->text(), "") << "a count of zero is never shown";
}

TEST_F(Form1Test, BlankPatternClearsAndMakesNoSearch) {
  TreeFixture tree;
  tree.create({}, {"a.txt"});
  for (const char* pattern : {"", "   "}) {
    SCOPED_TRACE(std::string("'") + pattern + "'");
    // Fills the list first, so that the blank search has something to clear.
    search("*.txt", tree.rootText());
    ASSERT_EQ(form->List1()->count(), 1);
    QTest::qWait(30);  // so that the window's repaint at the start is immediate
    PaintLog caption(form->lblCaption());
    MessageBoxWatch boxes;
    search(pattern, tree.rootText());
    // The text after << is evaluated only when the check fails, so seen[0] is not touched while
    // the list is empty.
    EXPECT_TRUE(boxes.seen.empty()) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(form->List1()->count(), 0);
    EXPECT_EQ(form->lblFileCount()->text(), "");
    // The caption is hidden again by the time search() returns, so only the paint log can tell
    // that it was shown.
    EXPECT_TRUE(caption.paintedVisible) << "shown while the run is set up";
    EXPECT_FALSE(form->lblCaption()->isVisible());
    // The object is there even though nothing was searched; its file list is simply empty.
    ASSERT_TRUE(form->clsFO());
    EXPECT_EQ(form->clsFO()->Files()->Count(), 0);
  }
}

TEST_F(Form1Test, ErrorsAreReportedAndTheWindowIsIdleAfter) {
  TreeFixture tree;
  tree.create({"sub"}, {"a.txt", "sub/b.txt"});
  struct Case {
    std::string folder;
    QString textStart;
    QString title;
  } cases[] = {
      {tree.path("missing"), "Error 76\r\n", "Ombrix"},
      {tree.path("a.txt"), "Error 76\r\n", "Ombrix"},  // a file is no folder
      {tree.path("sub/missing/deeper"), "Error 76\r\n", "Ombrix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // A good search puts two rows in the list, which shows afterwards that the failing one cleared
    // them.
    search("*.txt", tree.rootText());
    ASSERT_EQ(form->List1()->count(), 2);
    // Has to be in place before the search, because the box is modal and holds up the call until
    // it is closed.
    MessageBoxWatch boxes;
    search("*.txt", QString::fromStdString(c.folder));
    // Exactly one box for each error; the assertion also guards the index below.
    ASSERT_EQ(boxes.seen.size(), 1u);
    const MessageBoxSeen& box = boxes.seen[0];
    EXPECT_TRUE(box.text.startsWith(c.textStart)) << box.text.toStdString();
    // The start is 10 characters long, line break included, so anything beyond that is the
    // description, whose wording is left open.
    EXPECT_GT(box.text.size(), c.textStart.size()) << "a description follows";
    EXPECT_EQ(box.title, c.title);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.font, form->font()) << "the windows' font";
    EXPECT_EQ(box.standardButtons, QMessageBox::Ok);
    // Also counts buttons that are not standard ones, which standardButtons does not report.
    EXPECT_EQ(box.buttons.size(), 1);
    EXPECT_FALSE(form->lblCaption()->isVisible());
    EXPECT_EQ(form->Label1()->text(), "");
    EXPECT_EQ(form->List1()->count(), 0) << "cleared before the failing step";
    EXPECT_EQ(form->lblFileCount()->text(), "");
  }
}

}  // namespace
}  // namespace windowtesting
