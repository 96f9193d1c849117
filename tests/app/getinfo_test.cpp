// SPDX-License-Identifier: MIT
// Get Info on the real display: the Open dialog it shows, the record it makes
// of the chosen file, and what a cancel or an error leaves behind.
#include "../dialogs/presenterdouble.h"
#include "form1.h"
#include "frmitemdetails.h"
#include "toolkit.h"
#include "windowtesting.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes the fixture folder the process's current directory for one test.
class GetInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The temporary path may run through a symbolic link, while the current directory can be
    // reported with links resolved; the canonical form lets both be compared as text.
    m_folder = QDir(m_dir.path()).canonicalPath();
    QFile file(m_folder + "/report.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Exactly 12 characters, written without a terminator, hence the "12 bytes" expected later.
    file.write("twelve bytes");
    file.close();
    // Saved before the change below, for TearDown to go back to.
    m_previousDir = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_folder));
    m_form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_form));
  }
  // Runs before the members are destroyed, so the process has left the folder by the time m_dir
  // removes it.
  void TearDown() override { QDir::setCurrent(m_previousDir); }

  QTemporaryDir m_dir;
  QString m_folder;
  QString m_previousDir;
  Form1 m_form;
};

// Filled by the handler for the details window; shown stays false if that window never came.
struct DetailsSeen {
  bool shown = false;
  QString fileName;
  QString fullPath;
  QString size;
};

// When the Open dialog comes: checks how it was set up, then types name and
// accepts, or cancels when name is empty. When the details window follows,
// reads it into seen and closes it.
void answerOpenDialog(const QString& expectedFolder, const QString& name, DetailsSeen* seen) {
  // Captures by value, because this function returns before the dialog opens and its parameters
  // are gone by then. seen is copied as a pointer, so the caller's object must live until the
  // click has returned.
  windowtesting::onNextModal([=](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr) {
      ADD_FAILURE() << "not the Open dialog: " << modal->metaObject()->className();
      // Every early exit closes or rejects the dialog; left open, it would keep cmdFileInfo_Click
      // from returning.
      modal->close();
      return;
    }
    EXPECT_EQ(dialog->windowTitle(), "Please select a file to view details");
    // Readable columns, and the windows' font.
    EXPECT_GE(dialog->width(), ui::twipsToPixels(9600)) << "640 pixels at 96 dpi";
    EXPECT_GE(dialog->height(), ui::twipsToPixels(6300)) << "420 pixels at 96 dpi";
    EXPECT_EQ(dialog->font(), dialog->parentWidget()->window()->font());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), expectedFolder);
    // fileTypeCombo, fileNameEdit and buttonBox are object names inside Qt's own file dialog. A
    // native dialog has no such children, so these lookups depend on the Qt one being used.
    auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    EXPECT_TRUE(filters != nullptr && filters->currentText() == "All Files (*.*)");
    if (name.isEmpty()) {
      dialog->reject();
      return;
    }
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (edit != nullptr) QTest::keyClicks(edit, name);
    // Also makes sure that the typed name arrived whole, so that no other file gets accepted.
    if (edit == nullptr || buttons == nullptr || edit->text() != name) {
      ADD_FAILURE() << "could not type " << name.toStdString() << " and accept";
      dialog->reject();
      return;
    }
    if (seen != nullptr) {
      // Armed before Open is clicked, since the details window comes up within the same
      // cmdFileInfo_Click call and blocks it in turn.
      windowtesting::onNextModal([seen](QWidget* next) {
        auto* details = qobject_cast<frmItemDetails*>(next);
        if (details != nullptr) {
          seen->shown = true;
          seen->fileName = details->lblFileName()->text();
          seen->fullPath = details->lblFullPath()->text();
          seen->size = details->lblSize()->text();
        }
        next->close();
      });
    }
    buttons->button(QDialogButtonBox::Open)->click();
  });
}

TEST_F(GetInfoTest, ShowsTheDetailsOfTheFileChosenInTheOpenDialog) {
  // A leftover row, to show that Get Info empties the list.
  m_form.List1()->addItem("/from/an/earlier/search");
  DetailsSeen seen;
  // Only prepares the answer; the dialog appears during the call below, which returns after both
  // windows have closed.
  answerOpenDialog(m_folder, "report.txt", &seen);
  m_form.cmdFileInfo_Click();

  EXPECT_TRUE(seen.shown);
  EXPECT_EQ(seen.fileName, "report.txt");
  EXPECT_EQ(seen.fullPath, m_folder + "/report.txt");
  EXPECT_EQ(seen.size, "12 bytes");
  EXPECT_TRUE(m_form.SingleFileMode());
  ASSERT_NE(m_form.SingleFileInfo(), nullptr);
  EXPECT_EQ(m_form.SingleFileInfo()->FullPath(), m_folder + "/report.txt");
  ASSERT_NE(m_form.SingleFileList(), nullptr);
  // The list finds the very same record under its full path, not a second one for that file.
  EXPECT_EQ(m_form.SingleFileList()->Item(m_folder + "/report.txt"), m_form.SingleFileInfo());
  // The record stays the current one after the details window has closed.
  EXPECT_EQ(m_form.CurrentFileInfo(), m_form.SingleFileInfo());
  EXPECT_EQ(m_form.List1()->count(), 0);
  EXPECT_FALSE(m_form.lblCaption()->isVisible());
}

TEST_F(GetInfoTest, CancelClearsTheListAndChangesNothingElse) {
  // Both passes use the same form: the first cancels with nothing chosen yet, the second after a
  // file was chosen, when there is a record that could be lost.
  for (const bool afterAChoice : {false, true}) {
    SCOPED_TRACE(afterAChoice ? "after a Get Info that chose a file" : "in a new window");
    if (afterAChoice) {
      DetailsSeen seen;
      answerOpenDialog(m_folder, "report.txt", &seen);
      m_form.cmdFileInfo_Click();
      ASSERT_TRUE(seen.shown);
    }
    // Taken after the choice, so that the comparison shows the effect of the cancel alone.
    const bool mode = m_form.SingleFileMode();
    const auto list = m_form.SingleFileList();
    const auto info = m_form.SingleFileInfo();
    m_form.List1()->addItem("/from/an/earlier/search");

    // An empty name makes the handler cancel; no details window is expected, so there is nothing
    // to fill.
    answerOpenDialog(m_folder, QString(), nullptr);
    m_form.cmdFileInfo_Click();

    EXPECT_EQ(m_form.List1()->count(), 0);
    EXPECT_EQ(m_form.SingleFileMode(), mode);
    EXPECT_EQ(m_form.SingleFileList(), list);
    EXPECT_EQ(m_form.SingleFileInfo(), info);
    EXPECT_FALSE(m_form.lblCaption()->isVisible());
  }
}

TEST_F(GetInfoTest, OpensInTheCurrentDirectoryOfTheMomentOfTheClick) {
  const QString other = m_folder + "/elsewhere";
  ASSERT_TRUE(QDir().mkdir(other));
  // The form was made and shown while m_folder was current, so a folder remembered from then would
  // fail the check.
  ASSERT_TRUE(QDir::setCurrent(other));
  // The check itself is in the handler, which compares the dialog's folder with this one.
  answerOpenDialog(other, QString(), nullptr);
  m_form.cmdFileInfo_Click();
}

// Errors are reported and leave the window idle; an error from the dialog
// replaces nothing, one from making the record replaces only the list.
TEST_F(GetInfoTest, ReportsErrorsAndContinuesAtTheCleanUp) {
  // Names a file that was never created: the dialog succeeds, and the error comes only when the
  // record is made.
  const auto gone = [this](PresenterDouble& p) { p.choose(m_folder + "/gone.txt", "gone.txt"); };
  const struct {
    const char* name;
    bool afterAChoice;
    std::function<void(PresenterDouble&)> answer;
    QString text;
    QString title;
    // True when the error comes after the choice, by which time a new list has taken the old one's
    // place.
    bool listReplaced;
  } cases[] = {
      {"the chosen path does not fit the buffer", true,
       [](PresenterDouble& p) { p.extendedError = FNERR_BUFFERTOOSMALL; },
       "Error 5\r\nThe chosen path does not fit the 255-character file buffer", "OmbrixFind", false},
      {"the chosen file is gone", true, gone, "Error 53\r\n", "Ombrix", true},
      {"the chosen file is gone, in a new window", false, gone, "Error 53\r\n", "Ombrix", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so no mode, list or record carries over from the one before.
    Form1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    PresenterDouble presenter;
    // Declared after presenter, so it ends first, while the double it refers to still exists.
    ScopedPresenter scope(presenter);
    if (c.afterAChoice) {
      presenter.choose(m_folder + "/report.txt", "report.txt");
      // The successful first choice opens the details window, which has to be closed for the click
      // to return.
      windowtesting::onNextModal([](QWidget* details) { details->close(); });
      form.cmdFileInfo_Click();
      ASSERT_TRUE(form.SingleFileMode());
    }
    const bool mode = form.SingleFileMode();
    const auto list = form.SingleFileList();
    const auto info = form.SingleFileInfo();

    // Clears the earlier choice by assigning to the same object, because scope goes on referring
    // to this one.
    presenter = PresenterDouble();
    c.answer(presenter);
    form.List1()->addItem("/from/an/earlier/search");
    // Returned before any box is up and filled in during the click; shown tells whether one came.
    const auto box = windowtesting::closeNextMessageBox();
    form.cmdFileInfo_Click();

    EXPECT_TRUE(box->shown);
    EXPECT_TRUE(box->text.startsWith(c.text)) << box->text.toStdString();
    EXPECT_EQ(box->title, c.title);
    EXPECT_EQ(box->icon, QMessageBox::Critical);
    EXPECT_EQ(box->font, form.font()) << "the windows' font";
    EXPECT_EQ(form.List1()->count(), 0);
    if (c.listReplaced) {
      ASSERT_NE(form.SingleFileList(), nullptr);
      EXPECT_NE(form.SingleFileList(), list);
      // The new list is empty because the record failed before it could be added.
      EXPECT_EQ(form.SingleFileList()->Count(), 0);
    } else {
      EXPECT_EQ(form.SingleFileList(), list);
    }
    // Holds for both kinds of error: record and mode change only once a record has been made.
    EXPECT_EQ(form.SingleFileInfo(), info);
    EXPECT_EQ(form.SingleFileMode(), mode);
    EXPECT_FALSE(form.lblCaption()->isVisible());
  }
}

}  // namespace
