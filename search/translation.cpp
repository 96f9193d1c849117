// SPDX-License-Identifier: MIT
#include <ombrix/translation.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTranslator>

// Outside any namespace, as Q_INIT_RESOURCE must be. Linked statically, the
// resource's object would otherwise be left out of a program that does not
// name it.
static void initTranslationResources() { Q_INIT_RESOURCE(ombrix_translations); }

namespace ombrix {

bool installTranslation(const QLocale& locale) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return false;
  initTranslationResources();
  // The application owns it and may delete it before static objects go.
  static QPointer<QTranslator> installed;
  delete installed.data();  // a translator removes itself as it goes
  auto* translator = new QTranslator(application);
  if (!translator->load(locale, QStringLiteral("ombrix"), QStringLiteral("_"), QStringLiteral(":/ombrix/i18n"))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace ombrix
