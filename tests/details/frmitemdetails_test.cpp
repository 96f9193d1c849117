// SPDX-License-Identifier: MIT
#include "frmitemdetails.h"

#include "../dialogs/qtprinters.h"
#include "fakerecord.h"
#include "toolkit.h"
#include "windowtesting.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

using ui::twipsToPixels;

// Checks the details window by building it on a fake record and reading back its labels, its
// export list and its hold on the record. The fixture prepares one record and a source that shares
// it; a test alters the record first and then constructs the window, because the constructor does
// the loading. steps() ties the getters to the labels they fill, in loading order, and several
// tests compare against it. Tests that need focus, mouse or keyboard input show the window and
// wait for its exposure before sending events.
const char* const kValueLabels[] = {"lblFileName",    "lblFullPath",         "lblAttributes",
                                    "lblSize",        "lblFileType",         "lblVersion",
                                    "lblTimeCreated", "lblTimeLastAccessed", "lblTimeLastWritten"};

// A missing label yields a marker text instead of a null dereference. The marker differs from an
// empty string, so a check for an empty value can't pass because the label is absent.
QString textOf(const frmItemDetails& window, const char* name) {
  auto* label = window.findChild<QLabel*>(QLatin1String(name));
  return label ? label->text() : QStringLiteral("<no label %1>").arg(QLatin1String(name));
}

// Rows count from 0 here, unlike the items of the export table. The result keeps the list's order,
// so comparing it also checks that nothing was sorted.
QStringList rowsOf(const frmItemDetails& window) {
  QStringList rows;
  for (int i = 0; i < window.lstExportTable()->count(); ++i) rows << window.lstExportTable()->item(i);
  return rows;
}

class DetailsWindow : public ::testing::Test {
 protected:
  // The window formats with the default locale, which is the system's unless
  // a default is set; the tests fix it to English.
  static void SetUpTestSuite() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  // The default locale belongs to the whole process, so it is put back for suites that run
  // afterwards.
  static void TearDownTestSuite() { QLocale::setDefault(QLocale::system()); }

  // created is left invalid on purpose, which is the case of no birth time. accessed is exactly
  // midnight, so only its date is expected, while written has a time of day and shows both. The
  // source gets the same pointer as the fixture, so tests can edit record in place without handing
  // it over again.
  void SetUp() override {
    record = std::make_shared<FakeRecord>();
    record->fileName = QStringLiteral("report <b>&1</b>.txt");
    record->fullPath = QStringLiteral("/data/report <b>&1</b>.txt");
    record->attributes = QStringLiteral("-rw-r--r-- alice:staff");
    record->fileType = QStringLiteral("plain text document");
    record->size = 1234567;
    record->accessed = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    record->written = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    record->version[0] = QStringLiteral("1");
    record->version[1] = QStringLiteral("2");
    record->version[2] = QStringLiteral("3");
    record->version[3] = QStringLiteral("4");
    record->exports = makeExports({QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")});
    source.record = record;
  }

  // Getters in the order loading reads them, with the label each fills and
  // the text expected there for the record of SetUp().
  struct Step {
    const char* getter;
    // Null where reading the getter alone fills no label.
    const char* label;
    QString text;
  };
  // The order is part of the contract: the test for errors treats a position in this list as the
  // point where loading stops. A getter moved in the window's loading code has to move here as
  // well.
  std::vector<Step> steps() const {
    return {
        {"Attributes", "lblAttributes", QStringLiteral("-rw-r--r-- alice:staff")},
        {"FileName", "lblFileName", QStringLiteral("report <b>&1</b>.txt")},
        {"FileType", "lblFileType", QStringLiteral("plain text document")},
        {"FullPath", "lblFullPath", QStringLiteral("/data/report <b>&1</b>.txt")},
        {"Size", "lblSize", QStringLiteral("1,234,567 bytes")},
        // No birth time recorded.
        {"TimeCreated", "lblTimeCreated", QString()},
        {"TimeLastAccessed", "lblTimeLastAccessed", QStringLiteral("3/5/24")},
        {"TimeLastWritten", "lblTimeLastWritten", QStringLiteral("3/5/24 2:07:09 PM")},
        // The version is shown once all four parts are read.
        {"Version1", nullptr, QString()},
        {"Version4", "lblVersion", QStringLiteral("1.2.3.4")},
        {"ExportTable", nullptr, QString()},
    };
  }

  // The windows are locals of the test bodies with this widget as parent. They are destroyed first
  // and leave its child list, so the parent never tries to delete an object on the stack.
  QWidget owner;
  FakeSource source;
  std::shared_ptr<FakeRecord> record;
};

TEST_F(DetailsWindow, FillsEveryFieldAndListsTheExports) {
  frmItemDetails window(source, &owner);
  // Construction looks the record up exactly once; a second lookup could return a different record
  // halfway through loading.
  EXPECT_EQ(source.calls, 1);
  for (const Step& step : steps()) {
    if (step.label) {
      EXPECT_EQ(textOf(window, step.label), step.text) << step.label;
    }
  }
  EXPECT_EQ(rowsOf(window), (QStringList{"alpha", "beta", "gamma"}));
  EXPECT_TRUE(window.lstExportTable()->isEnabled());
  // Compares pointers: the window must hold this very record, not an equal copy.
  EXPECT_EQ(window.ItemInfo(), record);
}

TEST_F(DetailsWindow, VersionNeedsOnlyTheFirstPart) {
  // An empty first part hides the version even when 2, 3 and 4 are set. A first part alone still
  // gets its three dots, so "1" with three empty parts reads "1...".
  struct Case {
    QString parts[4];
    QString text;
  } cases[] = {
      {{"10", "0", "19041", "1"}, "10.0.19041.1"},
      {{"1", "", "", ""}, "1..."},
      {{"", "2", "3", "4"}, ""},
  };
  for (const Case& c : cases) {
    // All four parts are overwritten, so nothing from the previous case remains in the shared
    // record.
    for (int i = 0; i < 4; ++i) record->version[i] = c.parts[i];
    frmItemDetails window(source, &owner);
    EXPECT_EQ(window.lblVersion()->text(), c.text) << c.text.toStdString();
  }
}

TEST_F(DetailsWindow, ErrorStopsLoadingSilentlyKeepingWhatWasFilled) {
  const std::vector<Step> order = steps();
  // Takes each step in turn as the one that raises. With Size failing, at index 4, the labels of
  // indexes 0 to 3 keep their text and lblSize and the later ones are empty. With ExportTable
  // failing, at index 10, all the labels are filled and only the list is missing.
  for (size_t failing = 0; failing < order.size(); ++failing) {
    // Replaces the name set in the previous round, so one getter fails at a time. The window built
    // next reads the record afresh.
    record->failAt = order[failing].getter;
    frmItemDetails window(source, &owner);
    for (size_t i = 0; i < order.size(); ++i) {
      if (!order[i].label) continue;
      // A label whose getter comes after the failing one stays empty.
      const QString expected = i < failing ? order[i].text : QString();
      EXPECT_EQ(textOf(window, order[i].label), expected)
          << order[i].label << " when " << order[failing].getter << " fails";
    }
    // The exports are read last, so any failure leaves the list without rows.
    EXPECT_EQ(window.lstExportTable()->count(), 0) << record->failAt;
    EXPECT_FALSE(window.lstExportTable()->isEnabled()) << record->failAt;
  }
}

TEST_F(DetailsWindow, NoRecordLeavesEveryFieldEmptyAndTheListDisabled) {
  struct Case {
    const char* what;
    bool raise;
  } cases[] = {{"lookup raises", true}, {"lookup finds none", false}};
  for (const Case& c : cases) {
    // A source of its own, whose record is still null. With raise false, the lookup therefore
    // returns null instead of raising, and both ways must look the same to the user.
    FakeSource failing;
    failing.raise = c.raise;
    frmItemDetails window(failing, &owner);
    for (const char* name : kValueLabels) EXPECT_EQ(textOf(window, name), QString()) << c.what << " " << name;
    EXPECT_EQ(window.lstExportTable()->count(), 0) << c.what;
    EXPECT_FALSE(window.lstExportTable()->isEnabled()) << c.what;
    EXPECT_EQ(window.ItemInfo(), nullptr) << c.what;
  }
}

// The list is enabled only when it has names and all of them could be read. For "one", "two", "",
// "four" the third Name() raises: two rows stay, "four" is never reached and the list is disabled.
TEST_F(DetailsWindow, ExportListInTableOrder) {
  QStringList many;
  // 40000 is above 32767, the largest signed 16-bit value.
  for (int i = 1; i <= 40000; ++i) many << QStringLiteral("symbol_%1").arg(i);
  struct Case {
    const char* what;
    QStringList names;  // an empty name is an unreadable entry
    QStringList rows;
    bool enabled;
  } cases[] = {
      {"no exports", {}, {}, false},
      {"names", {"zeta", "alpha", "mu"}, {"zeta", "alpha", "mu"}, true},
      {"unreadable entry keeps the names before it", {"one", "two", "", "four"}, {"one", "two"}, false},
      {"unreadable first entry", {"", "two"}, {}, false},
      // More than a 16-bit count can hold.
      {"40000 names", many, many, true},
  };
  for (const Case& c : cases) {
    record->exports = makeExports(c.names);
    frmItemDetails window(source, &owner);
    EXPECT_EQ(rowsOf(window), c.rows) << c.what;
    EXPECT_EQ(window.lstExportTable()->isEnabled(), c.enabled) << c.what;
    // The fields are all read before the exports.
    EXPECT_EQ(window.lblSize()->text(), QStringLiteral("1,234,567 bytes")) << c.what;
  }
}

// Why a list is short, such as a file that could not be read, is for
// other callers: the window shows what there is and says nothing.
TEST_F(DetailsWindow, AListThatSaysWhyItIsShortIsShownWithoutAWord) {
  struct Case {
    const char* what;
    QStringList names;
    QString problem;
    QStringList rows;
    bool enabled;
  } cases[] = {
      {"a file that could not be read", {}, "Permission denied", {}, false},
      {"a table cut short", {"alpha", "beta"}, "The export table is cut short", {"alpha", "beta"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Built directly because makeExports returns the base type, through which problemText can't be
    // set.
    auto exports = std::make_shared<FakeExports>();
    exports->names = c.names;
    exports->problemText = c.problem;
    record->exports = exports;
    QStringList modals;
    QTimer watch;
    // The timer also fires inside a nested event loop. If the constructor opened a blocking
    // message box, this would note its class and close it, and the test would fail instead of
    // hanging.
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        modals << QLatin1String(modal->metaObject()->className());
        modal->close();
      }
    });
    watch.start(5);
    frmItemDetails window(source, &owner);
    // Gives the 5 ms timer several chances to notice a window that was opened without blocking the
    // constructor.
    QTest::qWait(20);
    EXPECT_EQ(modals, QStringList());
    for (QWidget* top : QApplication::topLevelWidgets())
      EXPECT_TRUE(top == &owner || top == &window || !top->isVisible()) << top->metaObject()->className();
    // A problem in the export list must leave the other fields untouched.
    for (const Step& step : steps()) {
      if (step.label) {
        EXPECT_EQ(textOf(window, step.label), step.text) << step.label;
      }
    }
    EXPECT_EQ(rowsOf(window), c.rows);
    EXPECT_EQ(window.lstExportTable()->isEnabled(), c.enabled);
  }
}

TEST_F(DetailsWindow, LayoutInTwips) {
  frmItemDetails window(source, &owner);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Item Details"));
  EXPECT_EQ(window.parentWidget(), &owner);
  // The same size is expected as current, minimum and maximum, which makes the window impossible
  // to resize.
  const QSize client(twipsToPixels(6195), twipsToPixels(5730));
  EXPECT_EQ(window.size(), client);
  EXPECT_EQ(window.minimumSize(), client);
  EXPECT_EQ(window.maximumSize(), client);
  const Qt::WindowFlags flags = window.windowFlags();
  // The window type shares its bits with the other flags, so it is masked out before the
  // comparison.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  struct Control {
    const char* name;
    const char* caption;  // nullptr for a value label or the list
    // In twips, relative to the window's client area.
    int left, top, width, height;
  } controls[] = {
      {"Label1_0", "File Name:", 150, 75, 1440, 315},
      {"Label1_1", "Full Path:", 150, 525, 1440, 315},
      {"Label1_2", "Attributes:", 150, 975, 1440, 315},
      {"Label1_6", "Size:", 150, 1425, 1440, 315},
      {"Label1_7", "Type:", 150, 1875, 1440, 315},
      {"Label1_8", "Version:", 150, 2325, 1440, 315},
      {"Label1_3", "Time Created:", 150, 2775, 1440, 315},
      {"Label1_4", "Time Last Accessed:", 150, 3225, 1590, 315},
      {"Label1_5", "Time Last Written:", 150, 3675, 1440, 315},
      {"lblFileName", nullptr, 1800, 75, 4300, 315},
      {"lblFullPath", nullptr, 1800, 525, 4300, 315},
      {"lblAttributes", nullptr, 1800, 975, 4300, 315},
      {"lblSize", nullptr, 1800, 1425, 4300, 315},
      {"lblFileType", nullptr, 1800, 1875, 4300, 315},
      {"lblVersion", nullptr, 1800, 2325, 4305, 315},
      {"lblTimeCreated", nullptr, 1800, 2775, 4305, 315},
      {"lblTimeLastAccessed", nullptr, 1800, 3225, 4305, 315},
      {"lblTimeLastWritten", nullptr, 1800, 3675, 4305, 315},
      {"Label2", "Export Table:", 135, 4140, 1230, 285},
      {"lstExportTable", nullptr, 90, 4410, 6090, 1230},
  };
  for (const Control& c : controls) {
    // Looks only among direct children, because the geometry compared below is relative to the
    // parent. The object names are therefore something the window has to keep.
    auto* widget = window.findChild<QWidget*>(QLatin1String(c.name), Qt::FindDirectChildrenOnly);
    ASSERT_NE(widget, nullptr) << c.name;
    // Edges are converted, so controls that touch in twips touch in pixels.
    const QRect expected(QPoint(twipsToPixels(c.left), twipsToPixels(c.top)),
                         QPoint(twipsToPixels(c.left + c.width) - 1, twipsToPixels(c.top + c.height) - 1));
    // A QRect made from two points includes its lower right corner, hence the -1. For left 150 and
    // width 1440 the right side comes from converting 1590, not from adding a converted width,
    // which could round differently.
    EXPECT_EQ(widget->geometry(), expected) << c.name;
    auto* label = qobject_cast<QLabel*>(widget);
    // The export list is no QLabel; only its place and size are checked.
    if (!label) continue;
    if (c.caption) {
      EXPECT_EQ(label->text(), QLatin1String(c.caption)) << c.name;
      EXPECT_EQ(label->frameShape(), QFrame::NoFrame) << c.name;
      // The window's font keeps every caption inside its box.
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()) << c.name;
    } else {
      EXPECT_EQ(label->frameShape(), QFrame::Box) << c.name;
      EXPECT_EQ(label->frameShadow(), QFrame::Plain) << c.name;
      EXPECT_EQ(label->lineWidth(), 1) << c.name;
    }
  }
  // The index follows the object name, not the order on screen: Label1(6) is the "Size:" caption,
  // although it is fourth from the top.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(window.Label1(i)->objectName(), QStringLiteral("Label1_%1").arg(i));

  // Markup in a file name is text, not formatting.
  EXPECT_EQ(window.lblFileName()->textFormat(), Qt::PlainText);

  // The keyboard visits the export list alone; a click puts the focus in a
  // value, so that a selection there can be copied.
  for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // TabFocus is a bit that StrongFocus contains and ClickFocus lacks, so a label that takes
    // focus by click alone passes as not tabbed to.
    const bool tabs = child->focusPolicy() & Qt::TabFocus;
    EXPECT_EQ(tabs, child == window.lstExportTable()) << child->objectName().toStdString();
  }
}

TEST_F(DetailsWindow, EscapeOrTheCloseBoxClosesAndReleasesTheRecord) {
  // The last case sends Escape to a value label, which can hold the focus after a click. The key
  // has to get from there to the window.
  struct Case {
    const char* what;
    std::function<void(frmItemDetails&)> close;
  } cases[] = {
      {"close box", [](frmItemDetails& w) { w.close(); }},
      {"Escape", [](frmItemDetails& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"Escape in a value", [](frmItemDetails& w) { QTest::keyClick(w.lblFullPath(), Qt::Key_Escape); }},
  };
  for (const Case& c : cases) {
    // A new window for each case, since closing one gives up its record.
    frmItemDetails window(source, &owner);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(record.use_count(), 3) << c.what;  // SetUp's, the source's and the window's

    // No buttons: Enter has nothing to press.
    QTest::keyClick(&window, Qt::Key_Return);
    // The keypad's Enter is a different key code from Return, so both are tried.
    QTest::keyClick(&window, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(window.isVisible()) << c.what;
    EXPECT_EQ(window.ItemInfo(), record) << c.what;

    c.close(window);
    EXPECT_FALSE(window.isVisible()) << c.what;
    EXPECT_EQ(window.ItemInfo(), nullptr) << c.what;
    // The window object is still in scope here, so the drop from 3 to 2 comes from closing it, not
    // from its destructor.
    EXPECT_EQ(record.use_count(), 2) << c.what;
  }
}

// Names made from their index, as many as asked for, none kept.
struct CountedExports : ombrix::CExportList {
  explicit CountedExports(int count) : count(count) {}
  int count;
  struct Entry : ombrix::CExportEntry {
    int index;
    QString Name() const override { return QStringLiteral("symbol_%1").arg(index); }
  };
  int Count() const override { return count; }
  std::shared_ptr<ombrix::CExportEntry> Item(int index) const override {
    // Counts from 1 as FakeExports does, so the name at index 1 is "symbol_1".
    if (index < 1 || index > count) throw ombrix::Error(ombrix::kInvalidArgument, QStringLiteral("Bad index"));
    auto entry = std::make_shared<Entry>();
    entry->index = index;
    return entry;
  }
};

// A table of a million names is listed whole, scrolls across to its widest
// name, and is let go when the window closes, though the window lives on.
TEST_F(DetailsWindow, ExportListShowsTheTableAndLetsItGoOnClosing) {
  constexpr int kNames = 1'000'000;
  auto exports = std::make_shared<CountedExports>(kNames);
  // A weak pointer watches the table without keeping it alive, so expired() tells when the last
  // owner has let go.
  const std::weak_ptr<ombrix::CExportList> held = exports;
  // Moved rather than copied: a pointer left in this test would keep the table alive and defeat
  // the last check.
  record->exports = std::move(exports);
  frmItemDetails window(source, &owner);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ui::ListBox* list = window.lstExportTable();
  EXPECT_TRUE(list->isEnabled());
  // Stops the test on a wrong count, because the checks below address the last row.
  ASSERT_EQ(list->count(), kNames);
  EXPECT_EQ(list->model()->rowCount(), kNames);
  EXPECT_EQ(list->item(0), QStringLiteral("symbol_1"));
  // The last name, "symbol_1000000", has 14 characters and is the only one with seven digits; the
  // others have at most 13. Rows count from 0, so it is at kNames - 1.
  EXPECT_EQ(list->widestRow(), kNames - 1);
  // The last name, like any, can be reached, selected and copied.
  list->setFocus();
  // End makes the last row current and selects it, which the copy below depends on.
  QTest::keyClick(list, Qt::Key_End);
  EXPECT_EQ(list->selectedText(), QStringLiteral("symbol_1000000"));
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("symbol_1000000"));

  // Takes away the record's share. From here on, only the window can be keeping the table alive.
  record->exports.reset();
  EXPECT_FALSE(held.expired()) << "the window reads the names from the table";
  // Closing has to release the table by itself, since the window is destroyed only at the end of
  // the test.
  window.close();
  EXPECT_TRUE(held.expired()) << "the window still holds the table";
}

TEST_F(DetailsWindow, ValuesCanBeSelectedAndCopied) {
  frmItemDetails window(source, &owner);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const char* name : kValueLabels) {
    auto* label = window.findChild<QLabel*>(QLatin1String(name));
    EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse) << name;
  }
  struct Case {
    QLabel* label;
    QString text;
  } cases[] = {
      {window.lblFullPath(), record->fullPath},
      {window.lblSize(), QStringLiteral("1,234,567 bytes")},
      {window.lblVersion(), QStringLiteral("1.2.3.4")},
  };
  for (const Case& c : cases) {
    // Without this, text left by the previous case could hide a copy that did nothing.
    QGuiApplication::clipboard()->clear();
    // Selected with the mouse from the first character to past the last.
    const QRect room = c.label->contentsRect();
    // Starts one pixel inside the contents and ends near the right edge. The text is shorter than
    // the box, so the drag passes its last character and selects the whole value.
    QTest::mousePress(c.label, Qt::LeftButton, {}, QPoint(room.left() + 1, room.center().y()));
    QTest::mouseMove(c.label, QPoint(room.right() - 1, room.center().y()));
    QTest::mouseRelease(c.label, Qt::LeftButton, {}, QPoint(room.right() - 1, room.center().y()));
    EXPECT_EQ(c.label->selectedText(), c.text);
    QTest::keyClick(c.label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text);
  }
}

// Right-clicked as the window system delivers it: through the window.
TEST_F(DetailsWindow, AValuesMenuCopiesItOrSelectsItAll) {
  // Six repeats make the path far wider than its box, so copying what is visible and copying the
  // value would give different results.
  record->fullPath = QStringLiteral("/usr/lib/x86_64-linux-gnu/") +
                     QStringLiteral("a rather long folder/").repeated(6) + record->fileName;
  // An empty first part leaves lblVersion blank, which serves the last check of this test.
  record->version[0].clear();
  frmItemDetails window(source, &owner);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Returns the menu's entries as well as picking one, so the callers can check both what was
  // offered and what it did.
  const auto rightClick = [](QLabel* label, const QString& choose) {
    return windowtesting::pickFromMenuAt(label, label->contentsRect().center(), choose);
  };
  // The ampersands mark the shortcut letters and belong to the entry text, so they are needed both
  // to compare the menu and to pick from it.
  const QStringList menu = {QStringLiteral("&Copy"), QStringLiteral("Select &All")};
  const auto choose = [&](int entry) { return menu[entry]; };

  // Nothing selected: Copy takes the whole value, also the part that runs
  // past the box.
  clipboard->setText(QStringLiteral("before"));
  EXPECT_EQ(rightClick(window.lblFullPath(), choose(0)), menu);
  EXPECT_EQ(clipboard->text(), record->fullPath);
  // A known text goes in before a copy, so a copy that does nothing is noticed.
  clipboard->setText(QStringLiteral("before"));
  EXPECT_EQ(rightClick(window.lblSize(), choose(0)), menu);
  EXPECT_EQ(clipboard->text(), QStringLiteral("1,234,567 bytes"));

  // A part dragged across, then right-clicked: only that part; the right
  // press keeps the selection.
  QLabel* size = window.lblSize();
  const QRect room = size->contentsRect();
  const int y = room.center().y();
  // Measured with the label's own font, so a third of this width ends inside the text whatever
  // font is in use.
  const int wholeWidth = QFontMetrics(size->font()).horizontalAdvance(size->text());
  QTest::mousePress(size, Qt::LeftButton, {}, QPoint(room.left() + 1, y));
  QTest::mouseMove(size, QPoint(room.left() + wholeWidth / 3, y));
  QTest::mouseRelease(size, Qt::LeftButton, {}, QPoint(room.left() + wholeWidth / 3, y));
  const QString part = size->selectedText();
  ASSERT_FALSE(part.isEmpty());
  // If the drag had taken nothing or everything, the copy below would give the whole value either
  // way and prove nothing about partial selections.
  ASSERT_NE(part, size->text());
  rightClick(size, choose(0));
  EXPECT_EQ(clipboard->text(), part);

  // Select All, then Copy from the menu or Ctrl+C.
  rightClick(size, choose(1));
  // This is the real check of Select All: the Copy that follows would give the whole value even
  // with nothing selected.
  EXPECT_EQ(size->selectedText(), QStringLiteral("1,234,567 bytes"));
  clipboard->setText(QStringLiteral("before"));
  rightClick(size, choose(0));
  EXPECT_EQ(clipboard->text(), QStringLiteral("1,234,567 bytes"));
  rightClick(window.lblFullPath(), choose(1));
  EXPECT_EQ(window.lblFullPath()->selectedText(), record->fullPath);
  clipboard->setText(QStringLiteral("before"));
  QTest::keyClick(window.lblFullPath(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), record->fullPath);

  // An empty value has nothing to copy or select.
  clipboard->setText(QStringLiteral("before"));
  // The helper puts "!" before a disabled entry, so this expects both entries to be present but
  // greyed out.
  const QStringList disabled = {QLatin1Char('!') + menu[0], QLatin1Char('!') + menu[1]};
  EXPECT_EQ(rightClick(window.lblVersion(), choose(0)), disabled);
  EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
}

TEST_F(DetailsWindow, AValueWiderThanItsBoxShowsItWholeInItsToolTip) {
  record->fullPath = QStringLiteral("/usr/lib/x86_64-linux-gnu/") +
                     QStringLiteral("a rather long folder/").repeated(6) + record->fileName;
  frmItemDetails window(source, &owner);
  // The window isn't shown in this test, so the tool tip must already be set once construction is
  // done.
  EXPECT_EQ(window.lblFullPath()->toolTip(), record->fullPath);
  // The last of these is empty, as no birth time is recorded; an empty value gets no tool tip
  // either.
  for (QLabel* fits : {window.lblFileName(), window.lblSize(), window.lblVersion(), window.lblTimeCreated()}) {
    EXPECT_EQ(fits->toolTip(), QString()) << fits->objectName().toStdString() << " fits its box";
  }
}

// A screen reader reads a value with its caption; the list by its label.
TEST_F(DetailsWindow, AccessibleNamesGiveCaptionAndValue) {
  record->failAt = "Version4";  // the later values stay empty
  frmItemDetails window(source, &owner);
  // Asks through Qt's accessibility layer. The interface stays owned by Qt, so it is not deleted
  // here.
  const auto name = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
  // An empty value is announced by its caption alone, as "Version:" without a trailing space. The
  // caption label keeps its plain text as its name.
  struct Case {
    QWidget* widget;
    QString name;
  } cases[] = {
      {window.lblFileName(), QStringLiteral("File Name: report <b>&1</b>.txt")},
      {window.lblFullPath(), QStringLiteral("Full Path: /data/report <b>&1</b>.txt")},
      {window.lblSize(), QStringLiteral("Size: 1,234,567 bytes")},
      {window.lblTimeLastAccessed(), QStringLiteral("Time Last Accessed: 3/5/24")},
      {window.lblVersion(), QStringLiteral("Version:")},
      {window.lstExportTable(), QStringLiteral("Export Table:")},
      {window.Label1(0), QStringLiteral("File Name:")},
  };
  for (const Case& c : cases) EXPECT_EQ(name(c.widget), c.name) << c.widget->objectName().toStdString();
}

TEST_F(DetailsWindow, ShowForIsModalAndReturnsAfterClose) {
  owner.show();
  frmItemDetails* seen = nullptr;
  long heldWhileOpen = 0;
  QTimer poll;
  // showFor blocks in its own event loop, so the open window can be inspected only from a timer
  // that runs inside that loop.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* modal = qobject_cast<frmItemDetails*>(QApplication::activeModalWidget());
    // The window may be the active modal one before it is visible; the timer then just tries
    // again.
    if (!modal || !modal->isVisible()) return;
    // Stopped before the window is closed, so the inspection happens once.
    poll.stop();
    seen = modal;
    heldWhileOpen = record.use_count();
    modal->close();
  });
  // Has to start before showFor, which doesn't return until the window is closed.
  poll.start(10);
  frmItemDetails::showFor(source, &owner);
  // Only compared with null: the window may be gone by now, so the pointer must not be followed.
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(heldWhileOpen, 3);
  // Back to the fixture's and the source's shares, so the finished call left no owner behind.
  EXPECT_EQ(record.use_count(), 2);
  EXPECT_EQ(source.calls, 1);
}

}  // namespace
