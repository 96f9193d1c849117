// SPDX-License-Identifier: MIT
#include "programresources.h"

#include <ombrix/translation.h>

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

QIcon programIcon() { return QIcon(QStringLiteral(":/icons/ombrix-find.svg")); }

void installTranslations(const QLocale& locale) {
  // Owned by the application, which may be gone before static objects are.
  static QPointer<QTranslator> qt;
  static QPointer<QTranslator> own;
  for (QPointer<QTranslator>* slot : {&qt, &own}) {
    delete slot->data();  // a translator removes itself as it goes
    *slot = nullptr;
  }
  // The program's texts are looked up first, so they are installed last.
  const struct {
    QPointer<QTranslator>* slot;
    const char* name;
    QString folder;
  } catalogues[] = {
      {&qt, "qtbase", QLibraryInfo::path(QLibraryInfo::TranslationsPath)},
      {&own, "ombrixfind", QStringLiteral(":/i18n")},
  };
  for (const auto& c : catalogues) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QLatin1String(c.name), QStringLiteral("_"), c.folder)) {
      delete translator;
      continue;
    }
    QCoreApplication::installTranslator(translator);
    *c.slot = translator;
  }
  // The library's error descriptions, which the error box shows.
  ombrix::installTranslation(locale);
}
