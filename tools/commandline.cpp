// SPDX-License-Identifier: MIT
#include "commandline.h"

#include "messages.h"
#include "output.h"

namespace ombrix::cli {
namespace {

// Parses one command's arguments, answers requests for help or the version, and turns bad input
// into a UsageError. Options are gathered in a list and reach Qt's parser only in parse, which
// adds help and version to the same list, so everything has to be set up before parse, and parse
// called once per object. The help text is laid out from that list, with the names padded to a
// common column and the descriptions wrapped beside them.
constexpr qsizetype kLineWidth = 79;

// The option's names as the help shows them: "-j, --threads N", with room
// for a short name when there is none, so that the long names line up.
QString optionNames(const QCommandLineOption& option) {
  QString shortName, longName;
  // A name of one character counts as the short one; if there are several of a kind, the last is
  // shown.
  for (const QString& name : option.names()) (name.size() == 1 ? shortName : longName) = name;
  // The four spaces are as wide as "-h, ", so "--version" starts under "--help".
  QString text = shortName.isEmpty() ? QStringLiteral("    ") : u'-' + shortName;
  if (!shortName.isEmpty() && !longName.isEmpty()) text += QStringLiteral(", ");
  if (!longName.isEmpty()) text += QStringLiteral("--") + longName;
  if (!option.valueName().isEmpty()) text += u' ' + option.valueName();
  return text;
}

// words broken into lines of at most kLineWidth columns, each after indent
// columns; the first line starts where the caller has left it.
QString wrapped(const QString& words, qsizetype indent) {
  QString out;
  qsizetype column = indent;
  for (const QString& word : words.split(u' ', Qt::SkipEmptyParts)) {
    // A column equal to indent means that the line has no word yet, so an overlong word is written
    // there and never leaves an empty line before it. With 70 columns used, a word of 8 still fits
    // (70 + 1 + 8 = 79), and one of 9 moves down.
    if (column > indent && column + 1 + word.size() > kLineWidth) {
      out += u'\n' + QString(indent, u' ');
      column = indent;
    } else if (column > indent) {
      out += u' ';
      ++column;
    }
    out += word;
    column += word.size();
  }
  return out;
}

}  // namespace

CommandLine::CommandLine(QString command, QString synopsis, QString about, QString notes)
    : m_command(std::move(command)),
      m_synopsis(std::move(synopsis)),
      m_about(std::move(about)),
      m_notes(std::move(notes)) {
  // "-sl" is -s and -l, "-j4" is -j 4, as in other tools.
  m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
}

void CommandLine::addOption(const QCommandLineOption& option) { m_options.push_back(option); }

void CommandLine::stopAtFirstArgument() {
  // From the first argument that is not an option, even words with a dash are passed on as
  // arguments. The parser must know this before parse runs.
  m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
}

bool CommandLine::parse(const QStringList& args) {
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                Messages::tr("print this help and exit"));
  const QCommandLineOption version(QStringLiteral("version"), Messages::tr("print the version and exit"));
  // Added after the command's own options, these two come last in the help.
  m_options.push_back(help);
  m_options.push_back(version);
  for (const QCommandLineOption& option : m_options) m_parser.addOption(option);

  // The parser expects the program's name first.
  if (!m_parser.parse(QStringList(QStringLiteral("ombrix")) + args)) {
    const QStringList unknown = m_parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      // Only the first unknown option is reported, with its dashes chosen by length: "x" is shown
      // as -x and "foo" as --foo.
      const QString& name = unknown.first();
      throw UsageError{Messages::tr("unknown option '%1'")
                           .arg((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name)};
    }
    throw usageError(asClause(m_parser.errorText()));
  }
  // True tells the caller to go on with the command; false means that the text asked for has been
  // printed. Help wins when both are given.
  if (!m_parser.isSet(help) && !m_parser.isSet(version)) return true;
  Output out;
  const QString text = m_parser.isSet(help) ? helpText() : versionText();
  out.write(text.toStdString());
  out.finish();
  return false;
}

// Builds the error without throwing it, so the caller writes the throw.
UsageError CommandLine::usageError(const QString& what) const {
  return UsageError{m_command.isEmpty() ? what : m_command + QStringLiteral(": ") + what};
}

QString CommandLine::helpText() const {
  const QString name = m_command.isEmpty() ? QStringLiteral("ombrix") : QStringLiteral("ombrix ") + m_command;
  QString text = Messages::tr("Usage: %1 %2").arg(name, m_synopsis);
  text += u'\n' + m_about + u'\n';
  text += u'\n' + Messages::tr("Options:") + u'\n';
  qsizetype width = 0;
  for (const QCommandLineOption& option : m_options) width = std::max(width, optionNames(option).size());
  // Two spaces before the names and two after the longest: a width of 15 puts the descriptions at
  // column 19.
  const qsizetype indent = 2 + width + 2;
  for (const QCommandLineOption& option : m_options) {
    const QString names = optionNames(option);
    // Names of 10 characters in a width of 15 get 7 spaces, 2 + 10 + 7 = 19, which is the column
    // where wrapped expects its first line to start.
    text += QStringLiteral("  ") + names + QString(width - names.size() + 2, u' ');
    text += wrapped(option.description(), indent) + u'\n';
  }
  if (!m_notes.isEmpty()) text += u'\n' + m_notes + u'\n';
  return text;
}

// The literals are joined at compile time, so OMBRIX_VERSION must itself be a string literal.
QString versionText() { return QStringLiteral("ombrix " OMBRIX_VERSION "\n"); }

int threadCount(const CommandLine& line, const QString& text) {
  bool ok = false;
  const int n = text.toInt(&ok);
  // toInt clears ok for text that is empty, not a number or too large for an int. Both 1 and
  // kMostThreads are accepted.
  if (!ok || n < 1 || n > kMostThreads)
    throw line.usageError(Messages::tr("invalid number of threads '%1' (1 to %2)").arg(text).arg(kMostThreads));
  return n;
}

}  // namespace ombrix::cli
