// SPDX-License-Identifier: MIT
// Inside the library: the folder that holds a user's index, one file for
// each filesystem, and which of its files to trust.
#pragma once

#include "index/indexfile.h"
#include "records/uniquefd.h"

#include <QByteArray>

#include <string>
#include <string_view>
#include <sys/types.h>

namespace ombrix {

// $XDG_CACHE_HOME/ombrix when XDG_CACHE_HOME is an absolute path, else
// ~/.cache/ombrix, the home folder from $HOME or else from the user database.
QByteArray defaultIndexFolder();

// Opens the folder at path for reading an index from it: only a folder (the
// last name not a link) that the effective user owns and that nobody else
// may read, write or enter, since anyone who can write there could put
// files in the index's place. Returns the descriptor, or an invalid one.
UniqueFd openIndexFolder(const QByteArray& path);

// Opens the folder at path for writing an index into it: makes it, and the
// folders above it that are missing, with mode 0700, and takes the
// permissions of others off one the user owns. Returns 0 with the
// descriptor in folder, or the system's error number (EPERM for a folder
// owned by someone else, ENOTDIR for a link or a file in its place).
int openIndexFolderForWriting(const QByteArray& path, UniqueFd& folder);

// The name of the index file of a filesystem, and of the file of what
// searches listed anew since.
std::string indexFileName(const FilesystemId& filesystem);
std::string freshFileName(const FilesystemId& filesystem);
// Whether name is the name of an index file, of a file of what searches
// listed, or of one still being written (IndexFileWriter's temporary names).
bool isIndexFileName(std::string_view name);
bool isFreshFileName(std::string_view name);
bool isTemporaryIndexName(std::string_view name);

// What statfs() says of the filesystem that fd (on device) is on, in id;
// false for filesystems whose folders an index must not describe: network
// and pseudo filesystems, whose listings change without their stamps;
// FUSE, whose stamps the kernel keeps for a while and its server makes up;
// and the FAT family, whose inode numbers are made up anew at each mount.
bool indexableFilesystem(int fd, dev_t device, FilesystemId& id);

// A fingerprint of what decides which folders this process may read: its
// effective user and group, its supplementary groups and its effective
// capabilities. An index made with other credentials may hold folders that
// this process could not list, or lack some it could.
uint64_t credentialsFingerprint();

}  // namespace ombrix
