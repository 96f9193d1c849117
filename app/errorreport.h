// SPDX-License-Identifier: MIT
// The program's error report: a message box with the critical icon.
#pragma once

#include <ombrix/error.h>

#include <QString>

class QWidget;

// The source text of errors raised by the program's own code.
inline const QString kProgramSource = QStringLiteral("OmbrixFind");

// Shows "Error " + number + CR LF + description, titled with the error's
// source, with a single OK button; returns when it is dismissed.
void reportError(QWidget* owner, const ombrix::Error& error);

// For a catch (...) block: reports the exception being handled. An
// ombrix::Error as it is; std::bad_alloc as Error 7 "Out of memory"; any
// other exception as Error 51 "Internal error: " + what(). The last two
// carry the program's source, "OmbrixFind".
void reportCurrentException(QWidget* owner);
