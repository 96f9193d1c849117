// SPDX-License-Identifier: MIT
// The details window opened from the search window's result list, on real
// files: the record shown is exactly the double-clicked row's.
#include "form1.h"
#include "frmitemdetails.h"
#include "toolkit.h"
#include "windowtesting.h"

#include <ombrix/cfilelist.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// Where binary_fixtures puts the built binaries.
QString binaryFixtureDir() { return QStringLiteral(OMBRIX_FIXTURE_DIR); }

// What the details window showed while it was open.
struct Shown {
  // Stays false when no window came up or it was of another class. The tests assert it before
  // reading the rest, which would then hold only defaults.
  bool opened = false;
  QMap<QString, QString> fields;  // value label name -> text
  QStringList rows;
  // Starts as true, so a list that was never read cannot pass for a disabled one.
  bool listEnabled = true;
  // A use_count(), so the caller's own pointer is included; it is 0 when no record was passed in.
  long recordHolders = 0;  // holders of the record while the window was open
};

// Looked up with findChild, so these must equal the labels' object names.
const char* const kValueLabels[] = {"lblFileName",    "lblFullPath",         "lblAttributes",
                                    "lblSize",        "lblFileType",         "lblVersion",
                                    "lblTimeCreated", "lblTimeLastAccessed", "lblTimeLastWritten"};

// Runs open (which must show the details window modally); reads the window
// as soon as it is up, then closes it as its close box does.
Shown whileOpen(const std::function<void()>& open, const std::shared_ptr<ombrix::CFileInfo>& record = {}) {
  Shown shown;
  // Set up before open() is called, because a modal window blocks there until it is closed. The
  // handler writes to shown by reference; shown is declared first and so outlives the watch.
  windowtesting::ModalWatch watch([&](QWidget* modal) {
    auto* window = qobject_cast<frmItemDetails*>(modal);
    if (window) {
      shown.opened = true;
      for (const char* name : kValueLabels) {
        auto* label = window->findChild<QLabel*>(QLatin1String(name));
        // A label that is not found must not read as empty text: the test without a selected row
        // expects empty strings and would pass on it.
        shown.fields[QLatin1String(name)] = label ? label->text() : QStringLiteral("<missing>");
      }
      for (int i = 0; i < window->lstExportTable()->count(); ++i) shown.rows << window->lstExportTable()->item(i);
      shown.listEnabled = window->lstExportTable()->isEnabled();
      // record is a reference to the caller's pointer and is captured by reference too, so this
      // helper adds no holder of its own to the count.
      shown.recordHolders = record.use_count();
    }
    // Closes a modal of any class, not just the details window; otherwise open() would not return
    // and the test would hang instead of failing on opened.
    modal->close();
  });
  open();
  return shown;
}

// The export table counts from 1 while the list box counts from 0: with Count() 3 this reads items
// 1, 2 and 3, to be compared with rows 0, 1 and 2. The order is kept, so the comparison covers it.
QStringList exportNames(const ombrix::CFileInfo& record) {
  QStringList names;
  const auto table = record.ExportTable();
  for (int i = 1; i <= table->Count(); ++i) names << table->Item(i)->Name();
  return names;
}

// Each test starts with a finished search over a new temporary folder, whose rows are the two made
// files and whichever binaries could be copied.
class DetailsFromResults : public ::testing::Test {
 protected:
  // The expected texts, such as "1,234,567 bytes" and "6/15/21 10:20:30 AM", are in US format.
  // Suite setup runs before the first fixture, and with it the form, is constructed.
  static void SetUpTestSuite() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  static void TearDownTestSuite() { QLocale::setDefault(QLocale::system()); }

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    makeFile(QStringLiteral("empty.txt"), 0);
    makeFile(QStringLiteral("data.bin"), 1234567);
    copyFixture(QStringLiteral("libombrixfixture.so.1.2.3"));
    copyFixture(QStringLiteral("ombrixfixture64.dll"));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.txtSearchPath()->setText(dir.path());
    form.txtSearchCriteria()->setText(QStringLiteral("*"));
    form.chkIncludeSubFolders()->setChecked(false);
    form.Command1_Click();
    ASSERT_TRUE(form.clsFO());
  }

  // Rows are compared with this text and records are looked up by it, so it has to match the
  // listed path character for character.
  QString pathOf(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

  void makeFile(const QString& name, qint64 size) {
    QFile file(pathOf(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // resize() sets the length without any data being written: 0 bytes for empty.txt, 1234567 for
    // data.bin.
    ASSERT_TRUE(file.resize(size));
    file.close();
    // Last, because changing the file after this would move its modification time again.
    setTimes(name);
  }

  void copyFixture(const QString& name) {
    const QString from = binaryFixtureDir() + QLatin1Char('/') + name;
    if (!QFile::exists(from)) return;  // the case using it reports the absence
    ASSERT_TRUE(QFile::copy(from, pathOf(name))) << from.toStdString();
    setTimes(name);
  }

  // Fixed times: written in the afternoon, accessed exactly at midnight.
  void setTimes(const QString& name) {
    QFile file(pathOf(name));
    // setFileTime needs an open file, and ReadWrite keeps the contents; WriteOnly alone would
    // truncate the file and lose its size or its exports.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    ASSERT_TRUE(file.setFileTime(accessed, QFileDevice::FileAccessTime));
  }

  // Searches by path because the rows stand in the order found, which the tests do not assume; -1
  // means the file is not listed.
  int rowOf(const QString& name) const {
    for (int i = 0; i < form.List1()->count(); ++i) {
      if (form.List1()->item(i) == pathOf(name)) return i;
    }
    return -1;
  }

  // A real double-click on the row, after another row was selected.
  void doubleClickRow(int row) {
    ui::ListBox* list = form.List1();
    // Comes before any index is taken: a row the model does not hold yet gives an invalid index,
    // whose rectangle is empty, and the click would miss.
    list->listModel()->flush();
    // Selects row 1 when row 0 is the target, and row 0 otherwise. A window that took the earlier
    // selection instead of the clicked row would then show the wrong record.
    list->setCurrentIndex(list->model()->index(row == 0 ? 1 : 0, 0));
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    // An item view receives its mouse events on the viewport, and visualRect is in viewport
    // coordinates.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  }

  // Declared before form, so the form is destroyed first and the folder is removed after it.
  QTemporaryDir dir;
  const QDateTime written{QDate(2021, 6, 15), QTime(10, 20, 30)};
  // Midnight leaves the time part out of the shown text: "1/2/22", against "6/15/21 10:20:30 AM"
  // for the written time.
  const QDateTime accessed{QDate(2022, 1, 2), QTime(0, 0)};
  Form1 form;
};

TEST_F(DetailsFromResults, DoubleClickShowsExactlyThatRowsRecord) {
  struct Case {
    const char* name;
    // Null for the built binaries, whose size is not fixed; it is then read from the copied file.
    const char* size;
    bool binary;  // has exports and a version
  } cases[] = {
      {"empty.txt", "0 bytes", false},
      {"data.bin", "1,234,567 bytes", false},
      {"libombrixfixture.so.1.2.3", nullptr, true},
      {"ombrixfixture64.dll", nullptr, true},
  };
  for (const Case& c : cases) {
    const QString name = QLatin1String(c.name);
    const int row = rowOf(name);
    if (row < 0) {
      // Goes on to the next case, where an ASSERT would end the test and leave the other files
      // unchecked.
      ADD_FAILURE() << c.name << " is not in the results (fixture built?)";
      continue;
    }
    const std::shared_ptr<ombrix::CFileInfo> record = form.clsFO()->Files()->Item(pathOf(name));
    ASSERT_TRUE(record) << c.name;
    // Counted after record was copied, so this test's own pointer is already in the figure and
    // only the window can add to it.
    const long heldBefore = record.use_count();

    const Shown shown = whileOpen([&] { doubleClickRow(row); }, record);
    ASSERT_TRUE(shown.opened) << c.name;

    EXPECT_EQ(shown.fields["lblFileName"], name) << c.name;
    EXPECT_EQ(shown.fields["lblFullPath"], pathOf(name)) << c.name;
    EXPECT_EQ(shown.fields["lblAttributes"], record->Attributes()) << c.name;
    EXPECT_TRUE(shown.fields["lblAttributes"].startsWith(QLatin1Char('-'))) << c.name;
    EXPECT_EQ(shown.fields["lblFileType"], record->FileType()) << c.name;
    EXPECT_FALSE(shown.fields["lblFileType"].isEmpty()) << c.name;
    const QString size = c.size ? QLatin1String(c.size) : QLocale().toString(QFileInfo(pathOf(name)).size()) + " bytes";
    EXPECT_EQ(shown.fields["lblSize"], size) << c.name;
    EXPECT_EQ(shown.fields["lblTimeLastWritten"], QStringLiteral("6/15/21 10:20:30 AM")) << c.name;
    // Status is read once, before the contents, so reading the exports
    // does not move the access time shown.
    EXPECT_EQ(shown.fields["lblTimeLastAccessed"], QStringLiteral("1/2/22")) << c.name;
    if (c.binary) {
      // Checked first, since four empty parts would make the expected text "...".
      ASSERT_FALSE(record->Version1().isEmpty()) << c.name;
      EXPECT_EQ(shown.fields["lblVersion"],
                record->Version1() + "." + record->Version2() + "." + record->Version3() + "." + record->Version4())
          << c.name;
      EXPECT_FALSE(shown.rows.isEmpty()) << c.name;
      EXPECT_EQ(shown.rows, exportNames(*record)) << c.name;
      EXPECT_TRUE(shown.listEnabled) << c.name;
    } else {
      EXPECT_EQ(shown.fields["lblVersion"], QString()) << c.name;
      EXPECT_TRUE(shown.rows.isEmpty()) << c.name;
      EXPECT_FALSE(shown.listEnabled) << c.name;
    }
    // The window held the record while open and let go when closed; the
    // search still holds it.
    EXPECT_EQ(shown.recordHolders, heldBefore + 1) << c.name;
    EXPECT_EQ(record.use_count(), heldBefore) << c.name;
    // Comparing shared pointers compares addresses, so this must be the same object and not an
    // equal one made anew.
    EXPECT_EQ(form.clsFO()->Files()->Item(pathOf(name)), record) << c.name;
  }
}

TEST_F(DetailsFromResults, SharedObjectListsItsExportsAndVersionFromItsName) {
  const int row = rowOf(QStringLiteral("libombrixfixture.so.1.2.3"));
  ASSERT_GE(row, 0) << "libombrixfixture.so.1.2.3 is not in the results (fixture built?)";
  const Shown shown = whileOpen([&] { doubleClickRow(row); });
  ASSERT_TRUE(shown.opened);
  // The first three parts come from the ".so.1.2.3" ending; the fourth is left open.
  EXPECT_TRUE(shown.fields["lblVersion"].startsWith(QStringLiteral("1.2.3.")))
      << shown.fields["lblVersion"].toStdString();
  for (const char* exported : {"ombrix_fixture_add", "ombrix_fixture_name", "ombrix_fixture_counter"}) {
    EXPECT_TRUE(shown.rows.contains(QLatin1String(exported))) << exported;
  }
  EXPECT_FALSE(shown.rows.contains(QStringLiteral("ombrix_fixture_hidden")));
  EXPECT_FALSE(shown.rows.contains(QStringLiteral("puts")));
}

TEST_F(DetailsFromResults, NoRowSelectedOpensEmptyWithTheListDisabled) {
  // With rows present, the empty window can only come from the missing selection.
  ASSERT_GT(form.List1()->count(), 0);
  form.List1()->clearSelection();
  // Calls the handler directly, because a real double-click on a row would select it first.
  const Shown shown = whileOpen([&] { form.List1_DblClick(); });
  ASSERT_TRUE(shown.opened);
  for (const char* name : kValueLabels) EXPECT_EQ(shown.fields[QLatin1String(name)], QString()) << name;
  EXPECT_TRUE(shown.rows.isEmpty());
  EXPECT_FALSE(shown.listEnabled);
}

}  // namespace
