// SPDX-License-Identifier: MIT
#include "commandline.h"

#include <ombrix/namecodec.h>
#include <ombrix/version.h>

#include <QDir>

#include <cerrno>
#include <climits>
#include <string>
#include <unistd.h>

namespace {

// An argument as it may be shown on a terminal: control and format
// characters (a bidi override among them) and the bytes that were not
// UTF-8 as '?'.
QString shown(QString argument) {
  for (QChar& c : argument) {
    const QChar::Category category = c.category();
    if (category == QChar::Other_Control || category == QChar::Other_Format || c.isSurrogate()) c = QLatin1Char('?');
  }
  return argument;
}

class Texts {
  Q_DECLARE_TR_FUNCTIONS(CommandLine)
 public:
  static QString help() {
    return tr(
        "Usage: ombrix-find [OPTION]... [FOLDER]\n"
        "Finds files by name pattern and shows a file's details, in a window.\n"
        "\n"
        "  FOLDER         the folder to search, shown in \"In Path:\"\n"
        "  -h, --help     print this help and exit\n"
        "      --version  print the version and exit\n"
        "\n"
        "Qt's own options, such as -platform wayland, are taken as well.\n");
  }
  static QString unknownOption(const QString& option) { return tr("unknown option '%1'").arg(shown(option)); }
  static QString tooManyFolders() { return tr("only one FOLDER may be given"); }
  static QString emptyFolder() { return tr("FOLDER is empty"); }
  static QString hint() { return tr("Try 'ombrix-find --help'."); }
};

bool isOption(const QString& argument) { return argument.size() > 1 && argument.startsWith(QLatin1Char('-')); }

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments, const QString& currentFolder) {
  const qsizetype end = arguments.indexOf(QStringLiteral("--"));
  const QStringList options = end < 0 ? arguments : arguments.mid(0, end);
  CommandLine line;
  // Looked for first, since the arguments may still hold Qt's own options
  // and their values, which only QApplication takes out.
  for (const QString& a : options) {
    if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
      line.request = CommandLine::Request::Help;
      return line;
    }
  }
  for (const QString& a : options) {
    if (a == QLatin1String("--version")) {
      line.request = CommandLine::Request::Version;
      return line;
    }
  }

  QStringList folders;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (i == end) continue;
    if ((end < 0 || i < end) && isOption(a)) {
      line.request = CommandLine::Request::UsageError;
      line.error = Texts::unknownOption(a);
      return line;
    }
    folders << a;
  }
  if (folders.size() > 1) {
    line.request = CommandLine::Request::UsageError;
    line.error = Texts::tooManyFolders();
  } else if (folders.size() == 1 && folders[0].isEmpty()) {
    line.request = CommandLine::Request::UsageError;
    line.error = Texts::emptyFolder();
  } else if (folders.size() == 1) {
    // What a shell would open for it, as the folder the user meant; the
    // current folder is a physical path, so "..", taken by name, is its
    // parent.
    const QString& folder = folders[0];
    line.folder = QDir::cleanPath(
        QDir::isAbsolutePath(folder) || currentFolder.isEmpty() ? folder : currentFolder + QLatin1Char('/') + folder);
  }
  return line;
}

QString helpText() { return Texts::help(); }

QString versionText() { return QStringLiteral("ombrix-find " OMBRIX_VERSION_STRING "\n"); }

QString usageHint() { return Texts::hint(); }

QString currentFolder() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) return ombrix::decodeName(buffer);
  // Deeper than PATH_MAX, it takes a larger buffer; one that was removed has
  // no name.
  for (std::string deep(2 * sizeof buffer, '\0'); errno == ERANGE && deep.size() <= (1u << 20);
       deep.resize(2 * deep.size())) {
    if (getcwd(deep.data(), deep.size())) return ombrix::decodeName(deep.c_str());
  }
  return QString();
}
