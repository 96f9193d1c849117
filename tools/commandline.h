// SPDX-License-Identifier: MIT
// The options and arguments of the program or of one of its commands.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <vector>

namespace ombrix::cli {

// Arguments that the usage does not allow. message says what was wrong, in
// one line; main() adds the program's name and where help is.
struct UsageError {
  QString message;
};

// A QCommandLineParser whose help text is made from the same table of
// options, with -h/--help and --version for every command.
class CommandLine {
 public:
  // command: "find", or empty for the program itself. synopsis follows
  // "ombrix COMMAND " in the usage line; about and notes are paragraphs for
  // above and below the options, already broken into lines.
  CommandLine(QString command, QString synopsis, QString about, QString notes = QString());

  void addOption(const QCommandLineOption& option);

  // Everything after the first argument is an argument too, for the
  // program, whose first argument names the command.
  void stopAtFirstArgument();

  // Parses args (the program's and the command's names left off). When
  // they ask for the help or the version, prints it and returns false; the
  // command then ends with success. Raises UsageError for arguments that
  // the usage does not allow, Error 57 when the output cannot be written.
  bool parse(const QStringList& args);

  bool isSet(const QString& name) const { return m_parser.isSet(name); }
  QString value(const QString& name) const { return m_parser.value(name); }
  // Every value of an option that may be given more than once, in order.
  QStringList values(const QString& name) const { return m_parser.values(name); }
  QStringList arguments() const { return m_parser.positionalArguments(); }

  // A UsageError for this command: "find: " + what.
  UsageError usageError(const QString& what) const;

  QString helpText() const;

 private:
  QString m_command;
  QString m_synopsis;
  QString m_about;
  QString m_notes;
  std::vector<QCommandLineOption> m_options;
  QCommandLineParser m_parser;
};

// "ombrix VERSION" and a line break.
QString versionText();

// Far more threads than any machine has CPUs only cost memory.
constexpr int kMostThreads = 1024;

// The value of -j, --threads: 1 to kMostThreads, else a UsageError.
int threadCount(const CommandLine& line, const QString& text);

}  // namespace ombrix::cli
