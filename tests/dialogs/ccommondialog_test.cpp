// SPDX-License-Identifier: MIT
// CCommonDialog against a presenter double: the record it fills, the
// defaults it applies and what it makes of the answer.
#include "ccommondialog.h"

#include "presenterdouble.h"
#include "qtprinters.h"

#include <ombrix/error.h>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

using namespace std::literals;

namespace {

// Runs CCommonDialog without a real window: a Harness installs a PresenterDouble, applies a case's
// settings and prepares an answer, then Action() hands the double a record and turns what comes
// back into names, a folder or an error. The tests check both ends, the record kept in
// presenter.seen and the properties left after the call. Settings and answer must be in place
// before Action(), since the double replies at once. Expected bytes are sv literals because their
// length covers embedded NULs, where a plain C string would end at the first.
QByteArray bytes(std::string_view text) { return QByteArray(text.data(), qsizetype(text.size())); }

QByteArray nuls(int count) { return QByteArray(count, '\0'); }

using Configure = std::function<void(CCommonDialog&)>;
using Answer = std::function<void(PresenterDouble&)>;

// A dialog that reaches a presenter double, configured and answered for one
// case; the real dialogs are back in place when it goes.
struct Harness {
  // Both callbacks run after the members are built, so they see a finished dialog with the double
  // already in place. An empty std::function, written {} in the tables, is skipped.
  explicit Harness(const Configure& configure = {}, const Answer& answer = {}) {
    if (configure) configure(dialog);
    if (answer) answer(presenter);
  }
  PresenterDouble presenter;
  // Keep this below presenter: members are destroyed in reverse order, so the previous presenter
  // is put back before the double goes. The other way round, the double would be gone while still
  // installed.
  ScopedPresenter scope{presenter};
  CCommonDialog dialog;
};

// ---- The record --------------------------------------------------------------

struct RecordCase {
  const char* name;
  Configure setup;
  bool open;
  quint32 hwndOwner;
  quint32 flags;
  QByteArray filter;
  QByteArray file;
  QByteArray initialDir;
  QByteArray title;
  QByteArray defExt;
};

TEST(CCommonDialogTest, FillsTheRecordFromItsProperties) {
  // Exactly nMaxFile characters, which leaves no room for a closing NUL and is still accepted; 256
  // is refused in RaisesInvalidArgument.
  const QString longName(255, QLatin1Char('n'));
  const RecordCase cases[] = {
      {"defaults: Save, all files, root folder", [](CCommonDialog&) {}, false, 0, 0x806, bytes("All Files\0*.*\0\0"sv),
       nuls(255), "/", "", ""},
      {"as Get Info sets it",
       [](CCommonDialog& d) {
         d.sethWnd(0x2a00017u);
         d.setStartDir(QStringLiteral("/home/user/work"));
         d.setTitle(QStringLiteral("Please select a file to view details"));
         d.setFilter(QStringLiteral("All Files (*.*)|*.*"));
         d.setModeOpen(true);
       },
       true, 0x2a00017u, 0x1804, bytes("All Files (*.*)\0*.*\0\0"sv), nuls(255), "/home/user/work",
       "Please select a file to view details", ""},
      {"ModeOpen false after true: Save",
       [](CCommonDialog& d) {
         d.setModeOpen(true);
         d.setModeOpen(false);
       },
       false, 0, 0x806, bytes("All Files\0*.*\0\0"sv), nuls(255), "/", "", ""},
      {"proposed name and default extension",
       [](CCommonDialog& d) {
         d.setFileName(QStringLiteral("notes"));
         d.setDefaultExtension(QStringLiteral("txt"));
       },
       false, 0, 0x806, bytes("All Files\0*.*\0\0"sv), "notes" + nuls(250), "/", "", "txt"},
      {"texts in the system's 8-bit encoding",
       [](CCommonDialog& d) {
         // Padding counts characters, not bytes: the name has 10 characters, so 245 NULs follow,
         // but each é takes two bytes in UTF-8, which makes 12 + 245 = 257 bytes in the record.
         // The expected bytes hold only where the local 8-bit encoding is UTF-8.
         d.setFileName(QStringLiteral("r\u00e9sum\u00e9.txt"));
         // The expected literal is split before its last letter because e is a hex digit and would
         // otherwise be read as part of the \x9f escape.
         d.setTitle(QStringLiteral("Gr\u00f6\u00dfe"));
         d.setStartDir(QStringLiteral("/tmp/\u0444\u0430\u0439\u043b"));
       },
       false, 0, 0x806, bytes("All Files\0*.*\0\0"sv), "r\xc3\xa9sum\xc3\xa9.txt" + nuls(245),
       "/tmp/\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb",
       "Gr\xc3\xb6\xc3\x9f"
       "e",
       ""},
      {"a proposed name of 255 characters fills the buffer", [longName](CCommonDialog& d) { d.setFileName(longName); },
       false, 0, 0x806, bytes("All Files\0*.*\0\0"sv), longName.toLatin1(), "/", "", ""},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.setup);
    PresenterDouble& presenter = h.presenter;
    // The double's result starts at 0, so every case here is a cancel; the record can still be
    // checked because the double copies it before answering.
    EXPECT_EQ(h.dialog.Action(), QString());

    ASSERT_EQ(presenter.calls, 1);
    const OPENFILENAME& seen = presenter.seen;
    EXPECT_EQ(presenter.open, c.open);
    EXPECT_EQ(seen.lStructSize, 76u);
    EXPECT_EQ(seen.hwndOwner, c.hwndOwner);
    EXPECT_EQ(seen.Flags, c.flags);
    EXPECT_EQ(seen.lpstrFilter, c.filter);
    EXPECT_EQ(seen.nFilterIndex, 1u);
    EXPECT_EQ(seen.lpstrFile, c.file);
    EXPECT_EQ(seen.nMaxFile, 255u);
    EXPECT_EQ(seen.lpstrFileTitle, nuls(255));
    EXPECT_EQ(seen.nMaxFileTitle, 255u);
    EXPECT_EQ(seen.lpstrInitialDir, c.initialDir);
    EXPECT_EQ(seen.lpstrTitle, c.title);
    EXPECT_EQ(seen.lpstrDefExt, c.defExt);
  }
}

TEST(CCommonDialogTest, ConvertsEveryBarOfTheFilterToNul) {
  const QString farOut(40000, QLatin1Char('x'));
  // Bars are replaced one for one, with none merged or dropped: "Text|*.txt|" ends in three NULs,
  // one from the last bar and two that close the list. An empty filter gives the default list
  // instead.
  const struct {
    QString filter;
    QByteArray inRecord;  // two more NULs end the list
  } cases[] = {
      {QStringLiteral("All Files (*.*)|*.*"), bytes("All Files (*.*)\0*.*\0\0"sv)},
      {QStringLiteral("Text|*.txt;*.text|All|*.*"), bytes("Text\0*.txt;*.text\0All\0*.*\0\0"sv)},
      {QStringLiteral("|Text|*.txt"), bytes("\0Text\0*.txt\0\0"sv)},
      {QStringLiteral("Text|*.txt|"), bytes("Text\0*.txt\0\0\0"sv)},
      {QStringLiteral("a||b"), bytes("a\0\0b\0\0"sv)},
      {QStringLiteral("|"), bytes("\0\0\0"sv)},
      {QStringLiteral("Everything"), bytes("Everything\0\0"sv)},
      {QString(), bytes("All Files\0*.*\0\0"sv)},
      // Far beyond a 16-bit position.
      {farOut + QStringLiteral("|*|") + farOut, farOut.toLatin1() + bytes("\0*\0"sv) + farOut.toLatin1() + nuls(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter.left(40).toStdString());
    Harness h([&c](CCommonDialog& d) { d.setFilter(c.filter); });
    h.dialog.Action();
    EXPECT_EQ(h.presenter.seen.lpstrFilter, c.inRecord);
  }
}

// ---- The answer ------------------------------------------------------------------

struct AnswerCase {
  const char* name;
  Configure setup;
  Answer answer;
  QString returned;
  QString fileTitle;
  QString fileDir;
};

TEST(CCommonDialogTest, TakesTheAnswerApart) {
  const auto choose = [](const QString& path, const QString& title) {
    return [path, title](PresenterDouble& p) { p.choose(path, title); };
  };
  const QString filled(255, QLatin1Char('f'));
  // The folder is what stands before the first match of the title in the path: "a" is first found
  // at index 5 of "/srv/a/x/a", so "/srv/" is expected. The 254-character path is the longest that
  // leaves room for one NUL in the buffer.
  const AnswerCase cases[] = {
      {"a file in a folder",
       {},
       choose("/home/user/notes.txt", "notes.txt"),
       "/home/user/notes.txt",
       "notes.txt",
       "/home/user/"},
      {"a file in the root folder", {}, choose("/vmlinuz", "vmlinuz"), "/vmlinuz", "vmlinuz", "/"},
      {"the name also occurs earlier in the path", {}, choose("/srv/a/x/a", "a"), "/srv/a/x/a", "a", "/srv/"},
      {"non-ASCII texts come back wide",
       {},
       choose("/tmp/\u00dcber/\u0444\u0430\u0439\u043b.txt", "\u0444\u0430\u0439\u043b.txt"),
       "/tmp/\u00dcber/\u0444\u0430\u0439\u043b.txt",
       "\u0444\u0430\u0439\u043b.txt",
       "/tmp/\u00dcber/"},
      {"a path of 254 characters",
       {},
       choose("/" + QString(253, 'p'), QString(253, 'p')),
       "/" + QString(253, 'p'),
       QString(253, 'p'),
       "/"},
      {"an empty title splits off nothing", {}, choose("/etc/hosts", QString()), "/etc/hosts", QString(), QString()},
      {"cancel", {}, [](PresenterDouble&) {}, QString(), QString(), QString()},
      {"cancel drops the proposed name", [](CCommonDialog& d) { d.setFileName("draft.txt"); }, [](PresenterDouble&) {},
       QString(), QString(), QString()},
      {"a failing dialog counts as a cancel", [](CCommonDialog& d) { d.setFileName("draft.txt"); },
       [](PresenterDouble& p) { p.extendedError = CDERR_INITIALIZATION; }, QString(), QString(), QString()},
      {"a file buffer without NUL changes nothing", [](CCommonDialog& d) { d.setFileName("draft.txt"); },
       [filled](PresenterDouble& p) {
         p.result = 1;
         // Holds 255 bytes with no NUL among them, written as they are since rawFile bypasses the
         // padding. Despite the nonzero result, the proposed name stays and the title "other" is
         // not taken over.
         p.rawFile = filled.toLatin1();
         p.chosenTitle = "other";
       },
       "draft.txt", QString(), QString()},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.setup, c.answer);
    CCommonDialog& dialog = h.dialog;
    EXPECT_EQ(dialog.Action(), c.returned);
    EXPECT_EQ(dialog.FileName(), c.returned);
    // Checked apart from the text, because an invalid QVariant also converts to an empty string.
    EXPECT_EQ(dialog.FileTitle().typeId(), QMetaType::QString);
    EXPECT_EQ(dialog.FileTitle().toString(), c.fileTitle);
    EXPECT_EQ(dialog.FileDir(), c.fileDir);
  }
}

TEST(CCommonDialogTest, CancelKeepsTheLastTitleAndFolderAndProposesNoName) {
  Harness h([](CCommonDialog& d) { d.setModeOpen(true); });
  PresenterDouble& presenter = h.presenter;
  CCommonDialog& dialog = h.dialog;
  presenter.choose("/usr/share/dict/words", "words");
  ASSERT_EQ(dialog.Action(), "/usr/share/dict/words");

  // The chosen path is proposed to the next dialog.
  presenter.result = 0;
  // The double still holds the earlier path but with result 0 writes nothing, so the name in the
  // record is the one the dialog proposed: 21 characters and 234 NULs.
  EXPECT_EQ(dialog.Action(), QString());
  EXPECT_EQ(presenter.seen.lpstrFile, "/usr/share/dict/words" + nuls(255 - 21));
  EXPECT_EQ(dialog.FileName(), QString());
  EXPECT_EQ(dialog.FileTitle().toString(), "words");
  EXPECT_EQ(dialog.FileDir(), "/usr/share/dict/");

  // The cancel emptied FileName(), so this call starts from a blank buffer.
  EXPECT_EQ(dialog.Action(), QString());
  EXPECT_EQ(presenter.seen.lpstrFile, nuls(255));
}

// ---- Failures ----------------------------------------------------------------------

TEST(CCommonDialogTest, RaisesInvalidArgument) {
  // A buffer that is too small leaves result at 0 like a cancel, and only the extended error tells
  // them apart; CDERR_INITIALIZATION in TakesTheAnswerApart, by contrast, does pass as a cancel.
  // The last case shows that the title is matched with regard to case.
  const struct {
    const char* name;
    Configure setup;
    Answer answer;
    // False for the overlong name: it must be refused before the presenter is called, even though
    // the double is set to accept.
    bool dialogShown;
    const char* described;  // part of the description
  } cases[] = {
      {"proposed name over 255 characters", [](CCommonDialog& d) { d.setFileName(QString(256, 'n')); },
       [](PresenterDouble& p) { p.result = 1; }, false, "255"},
      {"chosen path too long for the buffer",
       {},
       [](PresenterDouble& p) { p.extendedError = FNERR_BUFFERTOOSMALL; },
       true,
       "255"},
      {"title not in the chosen path", {}, [](PresenterDouble& p) { p.choose("/etc/hosts", "Hosts"); }, true, "Hosts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.setup, c.answer);
    try {
      h.dialog.Action();
      ADD_FAILURE() << "no error";
    } catch (const ombrix::Error& e) {
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.source(), "OmbrixFind");
      EXPECT_TRUE(e.description().contains(QLatin1String(c.described))) << e.what();
    }
    EXPECT_EQ(h.presenter.calls, c.dialogShown ? 1 : 0);
  }
}

TEST(CCommonDialogTest, TitleNotInPathKeepsTheNewNamesAndTheOldFolder) {
  Harness h;
  PresenterDouble& presenter = h.presenter;
  CCommonDialog& dialog = h.dialog;
  presenter.choose("/var/log/syslog", "syslog");
  ASSERT_EQ(dialog.Action(), "/var/log/syslog");

  presenter.choose("/etc/hosts", "HOSTS");
  // The name and title are stored before the folder is split off, so the throw comes with those
  // two already changed and FileDir() still from the first choice.
  EXPECT_THROW(dialog.Action(), ombrix::Error);
  EXPECT_EQ(dialog.FileName(), "/etc/hosts");
  EXPECT_EQ(dialog.FileTitle().toString(), "HOSTS");
  EXPECT_EQ(dialog.FileDir(), "/var/log/");
}

}  // namespace
