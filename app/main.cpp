// SPDX-License-Identifier: MIT
// OmbrixFind: finds files by name pattern and shows one file's details.
#include "commandline.h"
#include "form1.h"
#include "programresources.h"

#include <ombrix/namecodec.h>
#include <ombrix/version.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

namespace {

QStringList argumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << ombrix::decodeName(argv[i]);
  return arguments;
}

void print(std::FILE* stream, const QString& text) {
  std::fprintf(stream, "%s", text.toLocal8Bit().constData());
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version need no display, which QApplication would open (or
  // abort for want of).
  const CommandLine early = parseCommandLine(argumentsOf(argc, argv), QString());
  if (early.request == CommandLine::Request::Help || early.request == CommandLine::Request::Version) {
    QCoreApplication core(argc, argv);
    installTranslations(QLocale());
    print(stdout, early.request == CommandLine::Request::Help ? helpText() : versionText());
    return 0;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("OmbrixFind"));
  QApplication::setApplicationVersion(QStringLiteral(OMBRIX_VERSION_STRING));
  // The desktop entry's name, by which a Wayland desktop finds the window's
  // icon and name.
  QApplication::setDesktopFileName(QStringLiteral(OMBRIXFIND_APP_ID));
  QApplication::setWindowIcon(programIcon());
  installTranslations(QLocale());
  // QApplication has taken out the options that were Qt's.
  const CommandLine line = parseCommandLine(argumentsOf(argc, argv), currentFolder());
  if (line.request == CommandLine::Request::UsageError) {
    print(stderr, QStringLiteral("ombrix-find: %1\n%2\n").arg(line.error, usageHint()));
    return 2;
  }
  // On the stack, so that closing the window during a search never deletes
  // it under the Search click that is still returning.
  Form1 form;
  if (!line.folder.isEmpty()) form.txtSearchPath()->setText(line.folder);
  form.show();
  return app.exec();
}
