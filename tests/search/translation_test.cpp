// SPDX-License-Identifier: MIT
// The library's texts for people in the language the host installed.
#include "treefixture.h"

#include <ombrix/cexportlist.h>
#include <ombrix/cfilelist.h>
#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/translation.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>

namespace ombrix {
namespace {

using test::TreeFixture;

// The description of the Error that act raises.
QString descriptionOf(const std::function<void()>& act) {
  try {
    act();
  } catch (const Error& error) {
    return error.description();
  }
  // Reached when act raises nothing, so a missing error shows as a mismatch in the comparison.
  return QStringLiteral("<no error>");
}

TEST(Translation, NeedsAnApplication) {
  // The other test's application is a local that is gone once that test ends, so this holds in
  // either order.
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  // The next test does find a translation for de_DE, so false here comes from the missing
  // application.
  EXPECT_FALSE(installTranslation(QLocale(QStringLiteral("de_DE"))));
  EXPECT_EQ(descriptionOf([] { CFileList().Add(QStringLiteral("/nonexistent/x")); }),
            QStringLiteral("File not found: /nonexistent/x"));
}

// Error descriptions and an export list's problem: English exactly as
// before, German once installed, English again after.
TEST(Translation, ErrorsAndProblemsFollowTheInstalledLanguage) {
  // QCoreApplication keeps referring to argc and argv, so they are declared before it and outlive
  // it.
  int argc = 1;
  char name[] = "translation_test";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);

  TreeFixture tree;
  tree.create({}, {});
  // An ELF header cut short after its magic and class.
  tree.addFile("short.so", std::string_view("\x7f"
                                            "ELF\x02\x01",
                                            6));
  const QString missing = tree.pathText("missing");
  const QString shortElf = tree.pathText("short.so");

  const struct {
    const char* what;
    // A function, since each text must be produced anew under the language installed at that
    // moment.
    std::function<QString()> text;
    QString english;
    QString german;
  } cases[] = {
      {"start folder",
       [&] {
         return descriptionOf([&] {
           auto search = std::make_shared<CFileSearch>();
           search->setSearchPath(missing);
           search->Search(QStringLiteral("*"));
         });
       },
       "Path not found: \"" + missing + "\"", QString::fromUtf8("Pfad nicht gefunden: „") + missing + "“"},
      {"pattern",
       [&] {
         return descriptionOf([&] {
           auto search = std::make_shared<CFileSearch>();
           // The start folder exists, so it is the pattern that fails: only a space follows the
           // semicolon.
           search->setSearchPath(tree.rootText());
           search->Search(QStringLiteral("*.txt; "));
         });
       },
       "Invalid name pattern \"*.txt; \": a pattern is empty",
       QString::fromUtf8("Ungültiges Namensmuster „*.txt; “: ein Muster ist leer")},
      {"record", [&] { return descriptionOf([&] { CFileList().Add(missing); }); }, "File not found: " + missing,
       "Datei nicht gefunden: " + missing},
      {"export list", [&] { return CFileList().Add(shortElf)->ExportTable()->problem(); },
       "The ELF header is cut short", "Der ELF-Header ist abgeschnitten"},
  };
  // The order matters: en_US runs before anything is installed, and en_GB runs after German to
  // show that a locale without a translation brings English back.
  const struct {
    const char* locale;
    bool found;
    bool german;
  } languages[] = {{"en_US", false, false}, {"de_DE", true, true}, {"de_AT", true, true}, {"en_GB", false, false}};
  for (const auto& language : languages) {
    SCOPED_TRACE(language.locale);
    EXPECT_EQ(installTranslation(QLocale(QLatin1String(language.locale))), language.found);
    for (const auto& c : cases) {
      EXPECT_EQ(c.text().toStdString(), (language.german ? c.german : c.english).toStdString()) << c.what;
    }
  }
}

}  // namespace
}  // namespace ombrix
