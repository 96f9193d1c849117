// Inside the library: file names as text, and records made from folder entries.
#pragma once

#include "cfileinfo.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <string_view>

namespace ombrix {

// File names are bytes; the library's texts are UTF-16. decodeName() keeps
// valid UTF-8 as it is and turns every byte b that is not part of valid
// UTF-8 into the lone surrogate U+DC00 + b (b is 0x80..0xFF). encodeName()
// is its exact inverse, so encodeName(decodeName(x)) == x for every x.
QString decodeName(std::string_view bytes);
QByteArray encodeName(const QString& text);

// Kinds of folder entry, as the folder listing reports them.
enum class EntryKind : unsigned char { Unknown, Regular, Folder, Link, Other };

// A record for the entry `name` of the folder whose full path is folderPath
// ("/" or a path without a trailing separator). Reads nothing from disk.
std::shared_ptr<CFileInfo> makeFileRecord(const QString& folderPath, const QString& name,
                                          EntryKind kind = EntryKind::Unknown);

// Opens path (of any length, PATH_MAX does not limit it) with openat flags.
// Returns the descriptor or -1 with errno set.
int openLongPath(const QByteArray& path, int flags);

}  // namespace ombrix
