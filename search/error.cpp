// SPDX-License-Identifier: MIT
#include <ombrix/error.h>

namespace ombrix {

// Composes the full text once, from the members because description is already moved from, so
// m_what must be declared after m_number and m_description.
Error::Error(int number, QString description, QString source)
    : m_number(number),
      m_description(std::move(description)),
      m_source(std::move(source)),
      m_what(QStringLiteral("Error %1: %2").arg(m_number).arg(m_description).toStdString()) {}

}  // namespace ombrix
