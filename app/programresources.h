// SPDX-License-Identifier: MIT
// What the program carries in its resources: its icon and its translations.
#pragma once

#include <QIcon>
#include <QLocale>

// The program's icon, for every window and the task bar.
QIcon programIcon();

// Installs Qt's own translations (its dialogs and standard texts), the
// library's (its error descriptions) and the program's, for locale's
// languages, in place of those installed before.
// A language with no translation leaves the English texts.
void installTranslations(const QLocale& locale);
