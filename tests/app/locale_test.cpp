// SPDX-License-Identifier: MIT
// The windows in three languages: US English, German (the program's own
// translation) and Spanish (no translation of the program's texts, Qt's own
// for its dialogs). The locale is set in the process, with
// QLocale::setDefault(), so no system locale needs to be installed.
#include "../dialogs/qtprinters.h"
#include "frmitemdetails.h"
#include "programresources.h"
#include "searchfixture.h"
#include "toolkit.h"
#include "windowtesting.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace windowtesting {
namespace {

using ombrix::test::TreeFixture;

struct Language {
  const char* locale;
  // Search window: window title, then Label3, Command1, Label4,
  // cmdFileInfo, chkIncludeSubFolders, chkLocalDrivesOnly, Label2,
  // lblCaption.
  QStringList captions;
  QString foundOne;
  QStringList menu;
  // Item Details: title, the captions of name, size and time last written,
  // and the export table's label; a value's menu.
  QStringList detailsCaptions;
  QStringList valueMenu;
  QString size;     // of a file of 1234 bytes
  QString written;  // 2021-06-15 10:20:30 local time
  // Qt's own texts: the error box's first line and button, and the Open
  // dialog's Cancel button and "Look in:" label, then its filter. The error
  // box's second line is the library's text, %1 the path.
  QString error76;
  QString pathNotFound;
  QString ok;
  QString cancel;
  QString lookIn;
  QString allFiles;
};

const QStringList kEnglishCaptions = {"Form1",
                                      "Search for:",
                                      "Search",
                                      "In Path:",
                                      "Get Info",
                                      "Include Subfolders?",
                                      "Local Drives Only?",
                                      "Double click to view details:",
                                      "Press Escape to cancel"};
const QStringList kEnglishMenu = {"Open", "Open Containing Folder", "-", "Copy Path", "-", "Properties"};
const QStringList kEnglishDetails = {"Item Details", "File Name:", "Size:", "Time Last Written:", "Export Table:"};
const QStringList kEnglishValueMenu = {"&Copy", "Select &All"};

const Language kLanguages[] = {
    {"en_US", kEnglishCaptions, "Found 1 file(s).", kEnglishMenu, kEnglishDetails, kEnglishValueMenu, "1,234 bytes",
     "6/15/21 10:20:30 AM", "Error 76", "Path not found: \"%1\"", "OK", "Cancel", "Look in:", "All Files (*.*)"},
    {"de_DE",
     {"Form1", "Suche nach:", "Suchen", "Im Pfad:", "Info", "Mit Unterordnern?", "Nur lokale Platten?",
      "Doppelklick zeigt Details:", "Abbruch mit Escape"},
     "1 Datei gefunden.",
     {"Öffnen", "Enthaltenden Ordner öffnen", "-", "Pfad kopieren", "-", "Eigenschaften"},
     {"Dateidetails", "Dateiname:", "Größe:", "Geändert:", "Exporttabelle:"},
     {"&Kopieren", "&Alles auswählen"},
     "1.234 Bytes",
     "15.06.21 10:20:30",
     "Fehler 76",
     "Pfad nicht gefunden: „%1“",
     "OK",
     "Abbrechen",
     "Suchen in:",
     "Alle Dateien (*.*)"},
    // The program's texts stay English; Qt's dialogs speak Spanish.
    {"es_ES", kEnglishCaptions, "Found 1 file(s).", kEnglishMenu, kEnglishDetails, kEnglishValueMenu, "1.234 bytes",
     "15/6/21 10:20:30", "Error 76", "Path not found: \"%1\"", "Aceptar", "Cancelar", "Ver en:", "All Files (*.*)"},
};

QString accessibleName(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

class LocaleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QApplication::setQuitOnLastWindowClosed(false); }
  void SetUp() override { m_saved = QLocale(); }
  void TearDown() override { use(m_saved); }

  static void use(const QLocale& locale) {
    QLocale::setDefault(locale);
    installTranslations(locale);
  }

  // A search window made and shown in language; none when it never shows.
  static std::unique_ptr<Form1> shownIn(const Language& language) {
    use(QLocale(QLatin1String(language.locale)));
    auto form = std::make_unique<Form1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    return form;
  }

  static QStringList captionsOf(const Form1& form) {
    return {form.windowTitle(),
            form.Label3()->text(),
            form.Command1()->text(),
            form.Label4()->text(),
            form.cmdFileInfo()->text(),
            form.chkIncludeSubFolders()->text(),
            form.chkLocalDrivesOnly()->text(),
            form.Label2()->text(),
            form.lblCaption()->text()};
  }

  QLocale m_saved;
};

TEST_F(LocaleTest, SearchWindowTextsFitAndNameTheirControls) {
  use(QLocale(QStringLiteral("en_US")));
  const QFont english = Form1().font();
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.locale);
    use(QLocale(QLatin1String(language.locale)));
    Form1 form;
    EXPECT_EQ(captionsOf(form), language.captions);
    EXPECT_EQ(accessibleName(form.txtSearchCriteria()), language.captions[1]);
    EXPECT_EQ(accessibleName(form.txtSearchPath()), language.captions[3]);
    EXPECT_EQ(accessibleName(form.List1()), language.captions[7]);
    EXPECT_EQ(accessibleName(form.chkIncludeSubFolders()), language.captions[5]);

    // Every caption, and a count of seven digits, fits its box, at no
    // smaller a size than English needs.
    EXPECT_GE(form.font().pointSizeF(), english.pointSizeF())
        << form.font().toString().toStdString() << " vs " << english.toString().toStdString();
    form.lblFileCount()->setText(QCoreApplication::translate("Form1", "Found %n file(s).", nullptr, 1000000));
    for (QWidget* w : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const QString shown = w->property("text").toString();  // labels, buttons, check boxes
      if (shown.isEmpty() || qobject_cast<QLineEdit*>(w)) continue;
      EXPECT_LE(QFontMetrics(w->font()).horizontalAdvance(shown), ui::textRoom(w))
          << w->objectName().toStdString() << ": " << shown.toStdString();
      EXPECT_LE(QFontMetrics(w->font()).height(), w->height()) << w->objectName().toStdString();
    }
  }
}

// A search, the row's menu and its details, on a file of 1234 bytes.
TEST_F(LocaleTest, CountMenuAndDetails) {
  TreeFixture tree;
  tree.create({}, {"data.bin"});
  const QString path = tree.pathText("data.bin");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(1234));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2021, 6, 15), QTime(10, 20, 30)), QFileDevice::FileModificationTime));
  }
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.locale);
    const std::unique_ptr<Form1> shown = shownIn(language);
    ASSERT_TRUE(shown);
    Form1& form = *shown;
    form.txtSearchCriteria()->setText("*.bin");
    form.txtSearchPath()->setText(tree.rootText());
    form.Command1_Click();
    EXPECT_EQ(form.lblFileCount()->text(), language.foundOne);
    form.List1()->listModel()->flush();
    QCoreApplication::processEvents();
    ASSERT_EQ(form.List1()->count(), 1);

    QStringList captions, valueMenu;
    QString size, written, sizeName;
    ModalWatch watch([&](QWidget* modal) {
      if (auto* details = qobject_cast<frmItemDetails*>(modal)) {
        captions = {details->windowTitle(), details->Label1(0)->text(), details->Label1(6)->text(),
                    details->Label1(5)->text(), details->Label2()->text()};
        size = details->lblSize()->text();
        written = details->lblTimeLastWritten()->text();
        sizeName = accessibleName(details->lblSize());
        valueMenu = pickFromMenuAt(details->lblSize(), details->lblSize()->contentsRect().center(), QString());
      }
      modal->close();
    });
    EXPECT_EQ(pickFromRowMenu(form.List1(), 0, language.menu.last()), language.menu);
    EXPECT_EQ(captions, language.detailsCaptions);
    EXPECT_EQ(size, language.size);
    EXPECT_EQ(written, language.written);
    EXPECT_EQ(sizeName, language.detailsCaptions[2] + " " + language.size);
    EXPECT_EQ(valueMenu, language.valueMenu);
  }
}

// Qt's own texts follow the language too: the error box's button and the
// Open dialog; and so does the library's error description in the box.
TEST_F(LocaleTest, ErrorBoxAndOpenDialog) {
  TreeFixture tree;
  tree.create({}, {});
  for (const Language& language : kLanguages) {
    SCOPED_TRACE(language.locale);
    const std::unique_ptr<Form1> shown = shownIn(language);
    ASSERT_TRUE(shown);
    Form1& form = *shown;

    form.txtSearchPath()->setText(tree.pathText("missing"));
    const auto box = closeNextMessageBox();
    form.Command1_Click();
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->text, language.error76 + "\r\n" + language.pathNotFound.arg(tree.pathText("missing")));
    EXPECT_EQ(box->buttons, QStringList{language.ok});

    QString cancel, lookIn, filter;
    onNextModal([&](QWidget* modal) {
      if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        cancel = buttons ? buttons->button(QDialogButtonBox::Cancel)->text() : QString();
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
        lookIn = label ? label->text() : QString();
        auto* filters = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        filter = filters ? filters->currentText() : QString();
      }
      modal->close();
    });
    form.cmdFileInfo_Click();
    EXPECT_EQ(cancel, language.cancel);
    EXPECT_EQ(lookIn, language.lookIn);
    EXPECT_EQ(filter, language.allFiles);
  }
}

}  // namespace
}  // namespace windowtesting
