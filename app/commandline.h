// SPDX-License-Identifier: MIT
// The command line of ombrix-find: --help, --version and one folder for
// "In Path:".
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// What the command line asks of the program.
struct CommandLine {
  enum class Request {
    Window,      // open the search window, on folder if one was given
    Help,        // print helpText() and end
    Version,     // print versionText() and end
    UsageError,  // print error and usageHint() and end with status 2
  };
  Request request = Request::Window;
  // Request::Window: the folder given, absolute and clean; empty for none.
  QString folder;
  // Request::UsageError: what is wrong, one line.
  QString error;
};

// Reads arguments, the program's arguments after its name, decoded with
// ombrix::decodeName so that a folder's name keeps every byte. A relative
// folder is taken from currentFolder. --help and --version win over any
// other argument, also over ones that are wrong or that Qt takes for
// itself (-platform xcb), so that they are answered before a display is
// opened; after "--" every argument is a folder.
CommandLine parseCommandLine(const QStringList& arguments, const QString& currentFolder);

// The texts printed for --help, --version and after a usage error, in the
// language of the translations installed.
QString helpText();
QString versionText();
QString usageHint();

// The process's current folder, decoded with ombrix::decodeName; empty when
// it cannot be had (it was removed, say).
QString currentFolder();
