// SPDX-License-Identifier: MIT
/// \file
/// The library's texts for people in the user's language.
#pragma once

#include <ombrix/export.h>

#include <QLocale>

namespace ombrix {

/// Installs the library's translation for locale's languages into the
/// application, in place of the one an earlier call installed, and returns
/// whether one was found. The translations are built into the library; a
/// language it has none for (English among them) leaves the texts English.
///
/// The library never installs a translation by itself: the host program
/// decides, and until it calls this every text stays English. What is
/// translated: the description() of every Error the library raises and
/// every CExportList::problem(), each in the language installed when the
/// error or the list was made. Texts that come from the system (the reason
/// of CFileSearchEvents::folderError(), a description naming a system error)
/// are as the system gives them, and a CFileInfo's Attributes() are not
/// translated. The OmbrixFind window calls this at its start, with the
/// system's locale; the ombrix command line does not, and speaks English.
///
/// The translator belongs to the QCoreApplication, which deletes it when
/// it goes; with no QCoreApplication nothing is installed and the call
/// returns false.
///
/// REQUIRES: called on the application's thread while no search runs, as
/// QCoreApplication::installTranslator() is.
OMBRIX_EXPORT bool installTranslation(const QLocale& locale = QLocale());

}  // namespace ombrix
