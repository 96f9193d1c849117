// SPDX-License-Identifier: MIT
#include "errorreport.h"

#include "toolkit.h"

#include <QCoreApplication>

#include <exception>
#include <new>

// Turns a failure into one message box: reportCurrentException converts the exception in flight to
// an ombrix::Error where it is not one already, and reportError alone lays out the text.
void reportError(QWidget* owner, const ombrix::Error& error) {
  ui::messageBox(owner,
                 QCoreApplication::translate("ErrorReport", "Error %1").arg(error.number()) + QStringLiteral("\r\n") +
                     error.description(),
                 error.source());
}

void reportCurrentException(QWidget* owner) {
  try {
    // Rethrows the caller's exception so the clauses below can sort it by type; with none being
    // handled, this would call std::terminate.
    throw;
  } catch (const ombrix::Error& error) {
    reportError(owner, error);
  } catch (const std::bad_alloc&) {
    // Must precede the std::exception clause, its base class, which would otherwise report this as
    // an internal error.
    reportError(owner, ombrix::Error(ombrix::kOutOfMemory, QCoreApplication::translate("ErrorReport", "Out of memory"),
                                     kProgramSource));
  } catch (const std::exception& e) {
    reportError(
        owner,
        ombrix::Error(ombrix::kInternalError,
                      QCoreApplication::translate("ErrorReport", "Internal error: %1").arg(QString::fromUtf8(e.what())),
                      kProgramSource));
  } catch (...) {
    reportError(owner, ombrix::Error(ombrix::kInternalError,
                                     QCoreApplication::translate("ErrorReport", "Internal error: unknown exception"),
                                     kProgramSource));
  }
}
