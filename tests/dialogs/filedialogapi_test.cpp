// SPDX-License-Identifier: MIT
// The Open and Save dialog calls, driven on the real display through Qt's
// file dialog widgets.
#include "filedialogapi.h"

#include "ccommondialog.h"
#include "modaldriver.h"
#include "qtprinters.h"

#include <ombrix/error.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <string_view>

using namespace std::literals;

namespace {

// Drives GetOpenFileNameA and GetSaveFileNameA as a program would, with a filled record, while a
// ModalDriver plays the user. A call that shows a dialog blocks in its modal event loop, so the
// driver has to exist before the call; its callback then inspects or operates the QFileDialog and
// must close it for the call to return. Afterwards the tests read the result, the extended error
// and the buffers in the record. The fixture supplies a temporary folder holding alpha.txt for
// them to work in.
QByteArray bytes(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

// Pads to 255 characters before converting, so non-ASCII text gives more than 255 bytes in a
// multi-byte encoding. The text must not exceed 255 characters.
QByteArray padded(const QString& text) { return (text + QString(255 - text.size(), QChar(0))).toLocal8Bit(); }

// A base record with blank buffers; owner, title and default extension are left for the test to
// set.
OPENFILENAME record(quint32 flags, const QString& initialDir) {
  OPENFILENAME ofn;
  ofn.lStructSize = 76;
  ofn.lpstrFilter = bytes("All Files (*.*)\0*.*\0\0"sv);
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = QByteArray(255, '\0');
  ofn.nMaxFile = 255;
  ofn.lpstrFileTitle = QByteArray(255, '\0');
  ofn.nMaxFileTitle = 255;
  ofn.lpstrInitialDir = initialDir.toLocal8Bit();
  ofn.Flags = flags;
  return ofn;
}

// Types name into the dialog's file name box and presses its accept button;
// rejects the dialog when that cannot be done, so the test goes on.
void typeAndAccept(QFileDialog* dialog, const QString& name) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  // The button box offers Open or Save depending on the accept mode, so the lookup has to follow
  // it.
  QPushButton* accept = buttons == nullptr
                            ? nullptr
                            : buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                              : QDialogButtonBox::Save);
  if (edit != nullptr) {
    edit->clear();
    QTest::keyClicks(edit, name);
  }
  // Reading the text back catches keystrokes that went elsewhere, for instance to a completer
  // popup.
  if (edit == nullptr || accept == nullptr || edit->text() != name) {
    ADD_FAILURE() << "could not type " << name.toStdString() << " and accept";
    dialog->reject();
    return;
  }
  // Runs the acceptance before returning: a message box raised by it is shown and answered inside
  // this click.
  accept->click();
}

class FileDialogApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QFile file(m_dir.filePath(QStringLiteral("alpha.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Canonical, so that comparisons hold when the temporary path runs through a symbolic link.
    m_folder = QDir(m_dir.path()).canonicalPath();
  }

  QTemporaryDir m_dir;
  QString m_folder;
};

TEST_F(FileDialogApiTest, ConfiguresTheDialogFromTheRecord) {
  QWidget owner;
  // Creates the native window, giving the id that the owned case passes as hwndOwner.
  owner.winId();
  const struct {
    const char* name;
    bool open;
    std::function<void(OPENFILENAME&)> edit;
    QString title;
    QFileDialog::FileMode fileMode;
    // Compared for Save only: 0x806 prompts and 0x804, which lacks the 0x2 bit, does not.
    bool confirmOverwrite;
    QStringList shownFilters;  // what the filter box offers
    // Differs from the record's patterns: *.* turns into *, since as a plain wildcard *.* would
    // require a dot in the name, and the semicolon between patterns becomes a space.
    QStringList qtFilters;     // what Qt filters the listing with
    // Counted from 0, while nFilterIndex counts from 1: index 2 selects entry 1, and 7 with just
    // two pairs falls back to entry 0.
    int selectedFilter;
    bool hasOwner;
    // Expected only for 0x800, the one flags value in this table without the 0x4 bit.
    bool readOnlyBox;
    QString defaultSuffix;
  } cases[] = {
      {"Open as Get Info asks",
       true,
       [](OPENFILENAME& o) {
         o.lpstrTitle = "Please select a file";
         o.Flags = 0x1804;
       },
       "Please select a file",
       QFileDialog::ExistingFile,
       false,
       {"All Files (*.*)"},
       {"All Files (*.*) (*)"},
       0,
       false,
       false,
       ""},
      {"Open without a title, owned",
       true,
       [&owner](OPENFILENAME& o) {
         o.Flags = 0x1804;
         o.hwndOwner = quint32(owner.winId());
       },
       "Open",
       QFileDialog::ExistingFile,
       false,
       {"All Files (*.*)"},
       {"All Files (*.*) (*)"},
       0,
       true,
       false,
       ""},
      {"Open of any name, read-only box shown",
       true,
       [](OPENFILENAME& o) { o.Flags = 0x800; },
       "Open",
       QFileDialog::AnyFile,
       false,
       {"All Files (*.*)"},
       {"All Files (*.*) (*)"},
       0,
       false,
       true,
       ""},
      {"Save with overwrite prompt and extension",
       false,
       [](OPENFILENAME& o) {
         o.Flags = 0x806;
         o.lpstrDefExt = "txt";
       },
       "Save As",
       QFileDialog::AnyFile,
       true,
       {"All Files (*.*)"},
       {"All Files (*.*) (*)"},
       0,
       false,
       false,
       "txt"},
      {"Save without overwrite prompt",
       false,
       [](OPENFILENAME& o) { o.Flags = 0x804; },
       "Save As",
       QFileDialog::AnyFile,
       false,
       {"All Files (*.*)"},
       {"All Files (*.*) (*)"},
       0,
       false,
       false,
       ""},
      {"several pairs, the second selected",
       true,
       [](OPENFILENAME& o) {
         o.Flags = 0x1804;
         o.lpstrFilter = bytes("Text\0*.txt;*.text\0All\0*.*\0\0"sv);
         o.nFilterIndex = 2;
       },
       "Open",
       QFileDialog::ExistingFile,
       false,
       {"Text", "All"},
       {"Text (*.txt *.text)", "All (*)"},
       1,
       false,
       false,
       ""},
      {"index out of range selects the first",
       true,
       [](OPENFILENAME& o) {
         o.Flags = 0x1804;
         o.lpstrFilter = bytes("Text\0*.txt;*.text\0All\0*.*\0\0"sv);
         o.nFilterIndex = 7;
       },
       "Open",
       QFileDialog::ExistingFile,
       false,
       {"Text", "All"},
       {"Text (*.txt *.text)", "All (*)"},
       0,
       false,
       false,
       ""},
      {"an empty first description ends the list",
       true,
       [](OPENFILENAME& o) {
         o.Flags = 0x1804;
         // The leading NUL reads as an empty description, which closes the list at once, so the
         // pair after it is not offered.
         o.lpstrFilter = bytes("\0Text\0*.txt\0\0"sv);
       },
       "Open",
       QFileDialog::ExistingFile,
       false,
       {},
       {},
       0,
       false,
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OPENFILENAME ofn = record(0, m_folder);
    c.edit(ofn);
    const QByteArray fileBefore = ofn.lpstrFile;
    // Proves that the callback ran; if the call returned without a dialog, the checks inside it
    // would be skipped silently.
    bool seen = false;
    auto driver = ModalDriver::forType<QFileDialog>([&](QFileDialog* d) {
      seen = true;
      EXPECT_EQ(d->windowTitle(), c.title);
      EXPECT_EQ(d->acceptMode(), c.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
      EXPECT_EQ(d->fileMode(), c.fileMode);
      EXPECT_TRUE(d->testOption(QFileDialog::DontUseNativeDialog));
      if (!c.open) {
        EXPECT_EQ(!d->testOption(QFileDialog::DontConfirmOverwrite), c.confirmOverwrite);
      }
      EXPECT_EQ(QDir(d->directory()).canonicalPath(), m_folder);
      EXPECT_EQ(d->parentWidget() == &owner, c.hasOwner);
      EXPECT_EQ(d->findChild<QCheckBox*>(QStringLiteral("readOnlyBox")) != nullptr, c.readOnlyBox);
      EXPECT_EQ(d->defaultSuffix(), c.defaultSuffix);
      if (!c.shownFilters.isEmpty()) {
        auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(combo, nullptr);
        QStringList shown;
        for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
        EXPECT_EQ(shown, c.shownFilters);
        EXPECT_EQ(d->nameFilters(), c.qtFilters);
        EXPECT_EQ(combo->currentIndex(), c.selectedFilter);
      }
      // Ends the modal loop as a cancel, which must give 0, no extended error and an untouched
      // file buffer.
      d->reject();
    });
    const qint32 result = c.open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    EXPECT_TRUE(seen);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(ofn.lpstrFile, fileBefore);
  }
}

TEST_F(FileDialogApiTest, WritesTheChoiceIntoTheBuffers) {
  const struct {
    const char* name;
    bool open;
    quint32 flags;
    // Added only to a typed name that has no extension: notes becomes notes.txt, notes.md stays.
    const char* defExt;
    QString typed;
    QString chosen;  // relative to the fixture folder
  } cases[] = {
      {"an existing file", true, 0x1804, "", "alpha.txt", "alpha.txt"},
      {"a new name gets the default extension", false, 0x806, "txt", "notes", "notes.txt"},
      {"a name with an extension keeps it", false, 0x806, "txt", "notes.md", "notes.md"},
      {"an existing file, overwrite not asked", false, 0x804, "", "alpha.txt", "alpha.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OPENFILENAME ofn = record(c.flags, m_folder);
    ofn.lpstrDefExt = c.defExt;
    auto driver = ModalDriver::forType<QFileDialog>([&](QFileDialog* d) { typeAndAccept(d, c.typed); });
    const qint32 result = c.open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    ASSERT_NE(result, 0) << CommDlgExtendedError();
    EXPECT_EQ(ofn.lpstrFile, padded(m_folder + "/" + c.chosen));
    EXPECT_EQ(ofn.lpstrFileTitle, padded(c.chosen));
  }
}

TEST_F(FileDialogApiTest, AsksBeforeOverwriting) {
  OPENFILENAME ofn = record(0x806, m_folder);
  bool asked = false;
  auto driver = ModalDriver::forType<QFileDialog>([&](QFileDialog* d) {
    // Must exist before typeAndAccept, whose click does not return until this box has been
    // answered.
    auto box = ModalDriver::forType<QMessageBox>([&](QMessageBox* m) {
      asked = true;
      m->button(QMessageBox::Yes)->click();
    });
    typeAndAccept(d, "alpha.txt");
  });
  ASSERT_NE(GetSaveFileNameA(&ofn), 0);
  EXPECT_TRUE(asked);
  EXPECT_EQ(ofn.lpstrFile, padded(m_folder + "/alpha.txt"));
}

TEST_F(FileDialogApiTest, RefusesANameInAMissingFolder) {
  OPENFILENAME ofn = record(0x806, m_folder);
  bool warned = false;
  auto driver = ModalDriver::forType<QFileDialog>([&](QFileDialog* d) {
    {
      // The inner scope ends this driver once the warning is dealt with, leaving just the file
      // dialog to be checked and rejected.
      auto box = ModalDriver::forType<QMessageBox>([&](QMessageBox* m) {
        warned = m->text().contains(m_folder + "/missing");
        m->accept();
      });
      typeAndAccept(d, "missing/notes.txt");
    }
    // Still open after the warning.
    EXPECT_TRUE(d->isVisible());
    // The refused name leaves the dialog running, so it has to be closed for the call to return 0.
    d->reject();
  });
  EXPECT_EQ(GetSaveFileNameA(&ofn), 0);
  EXPECT_TRUE(warned);
}

TEST_F(FileDialogApiTest, ReportsTheReadOnlyBox) {
  // The 0x1 bit goes both ways: set on entry it ticks the box, and unticking the box turns 0x1801
  // into 0x1800 on return.
  OPENFILENAME ofn = record(0x1801, m_folder);
  auto driver = ModalDriver::forType<QFileDialog>([&](QFileDialog* d) {
    auto* box = d->findChild<QCheckBox*>(QStringLiteral("readOnlyBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    typeAndAccept(d, "alpha.txt");
  });
  ASSERT_NE(GetOpenFileNameA(&ofn), 0);
  EXPECT_EQ(ofn.Flags, 0x1800u);
}

TEST_F(FileDialogApiTest, RefusesARecordOfAnotherSize) {
  OPENFILENAME ofn = record(0x1804, m_folder);
  // No driver is set up: the call has to fail on the size before a dialog opens.
  ofn.lStructSize = 88;
  EXPECT_EQ(GetOpenFileNameA(&ofn), 0);
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

// A path the 255-character buffer cannot hold is an error, not a cancel.
TEST_F(FileDialogApiTest, ChosenPathTooLongForTheBufferIsAnError) {
  // Grows in steps of 41 characters to at least 250; with "/file.txt" adding 9, the full path has
  // 259 or more and cannot fit in 255.
  QString deep = m_folder;
  while (deep.size() < 250) deep += "/" + QString(40, 'd');
  ASSERT_TRUE(QDir().mkpath(deep));
  const QString name = QStringLiteral("file.txt");
  {
    QFile file(deep + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // Starting in the deep folder lets the short name alone be typed.
  OPENFILENAME ofn = record(0x1804, deep);
  const QByteArray before = ofn.lpstrFile;
  {
    // Scoped so that this driver is gone before the next one waits for its own dialog.
    auto driver = ModalDriver::forType<QFileDialog>([&](QFileDialog* d) { typeAndAccept(d, name); });
    EXPECT_EQ(GetOpenFileNameA(&ofn), 0);
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    EXPECT_EQ(ofn.lpstrFile, before);
  }

  // No presenter double here, so the same overlong choice passes through the real dialog and must
  // come out of Action() as an error that names 255.
  CCommonDialog dialog;
  dialog.setModeOpen(true);
  dialog.setStartDir(deep);
  auto driver = ModalDriver::forType<QFileDialog>([&](QFileDialog* d) { typeAndAccept(d, name); });
  try {
    dialog.Action();
    ADD_FAILURE() << "no error";
  } catch (const ombrix::Error& e) {
    EXPECT_EQ(e.number(), 5);
    EXPECT_TRUE(e.description().contains("255")) << e.what();
  }
}

}  // namespace
