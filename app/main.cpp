// SPDX-License-Identifier: MIT
// OmbrixFind: finds files by name pattern and shows one file's details.
#include "form1.h"
#include "programresources.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("OmbrixFind"));
  QApplication::setDesktopFileName(QStringLiteral("ombrix-find"));
  QApplication::setWindowIcon(programIcon());
  installTranslations(QLocale());
  // On the stack, so that closing the window during a search never deletes
  // it under the Search click that is still returning.
  Form1 form;
  form.show();
  return app.exec();
}
