// SPDX-License-Identifier: MIT
#include "errorreport.h"

#include "toolkit.h"

#include <exception>
#include <new>

void reportError(QWidget* owner, const ombrix::Error& error) {
  ui::messageBox(
      owner, QStringLiteral("Error ") + QString::number(error.number()) + QStringLiteral("\r\n") + error.description(),
      error.source());
}

void reportCurrentException(QWidget* owner) {
  try {
    throw;
  } catch (const ombrix::Error& error) {
    reportError(owner, error);
  } catch (const std::bad_alloc&) {
    reportError(owner, ombrix::Error(ombrix::kOutOfMemory, QStringLiteral("Out of memory"), kProgramSource));
  } catch (const std::exception& e) {
    reportError(owner, ombrix::Error(ombrix::kInternalError,
                                     QStringLiteral("Internal error: ") + QString::fromUtf8(e.what()), kProgramSource));
  } catch (...) {
    reportError(owner, ombrix::Error(ombrix::kInternalError, QStringLiteral("Internal error: unknown exception"),
                                     kProgramSource));
  }
}
