// SPDX-License-Identifier: MIT
// Inside the library: names compared the way people read them, whatever
// case and whichever of the equivalent Unicode spellings they are in.
#pragma once

#include <QString>
#include <QStringView>

#include <string>

namespace ombrix {

// The code points of text. Lone surrogates (the decoded bytes of names that
// are not UTF-8) stay what they are, so they only ever equal themselves.
std::u32string codePoints(QStringView text);

// text with Unicode's full case folding: a character that folds to several
// (ß to "ss", the ligature ﬁ to "fi") folds to them, every other one as
// QString::toCaseFolded() folds it. Not the Turkic special cases.
QString fullCaseFolded(QStringView text);

// The canonical caseless form of text, NFC(fullCaseFolded(NFD(text))): two
// texts have the same form when they differ only in case and in spelling
// the same characters precomposed or decomposed (é as U+00E9 or as e and
// U+0301, as macOS writes names). As code points.
std::u32string canonicalCaseless(const QString& text);

}  // namespace ombrix
