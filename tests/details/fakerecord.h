// SPDX-License-Identifier: MIT
// A record and a record source whose every answer the test sets, and which
// can raise from any one getter.
#pragma once

#include "recordsource.h"

#include <ombrix/error.h>

#include <QStringList>

#include <memory>
#include <string>

// Lets a test dictate what a file lookup returns. FakeSource hands out the pointer in record, a
// FakeRecord answers its getters from its public fields, and makeExports wraps plain names into
// the list that exports serves. The pointers are shared, so a test that keeps the record can
// change a field after giving it to the source, and the next reader sees the change. Export items
// count from 1, while names counts from 0.
struct FakeRecord : ombrix::CFileInfo {
  QString fileName, fullPath, attributes, fileType;
  QString version[4];
  QDateTime created, accessed, written;
  qint64 size = 0;
  std::shared_ptr<ombrix::CExportList> exports = ombrix::CExportList::empty();
  // The getter that raises Error 53, by name ("Size", "Version1", ...).
  std::string failAt;

  // The comparison is by content. An empty failAt matches none of the getters, since they all pass
  // a non-empty name. The getters call this before a comma operator, so a raise comes before the
  // value is returned.
  void check(const char* getter) const {
    if (failAt == getter) throw ombrix::Error(ombrix::kFileNotFound, QStringLiteral("File not found: ") + fullPath);
  }
  QString FileName() const override { return check("FileName"), fileName; }
  QString FullPath() const override { return check("FullPath"), fullPath; }
  QString Attributes() const override { return check("Attributes"), attributes; }
  QDateTime TimeCreated() const override { return check("TimeCreated"), created; }
  QDateTime TimeLastAccessed() const override { return check("TimeLastAccessed"), accessed; }
  QDateTime TimeLastWritten() const override { return check("TimeLastWritten"), written; }
  qint64 Size() const override { return check("Size"), size; }
  QString FileType() const override { return check("FileType"), fileType; }
  QString Version1() const override { return check("Version1"), version[0]; }
  QString Version2() const override { return check("Version2"), version[1]; }
  QString Version3() const override { return check("Version3"), version[2]; }
  QString Version4() const override { return check("Version4"), version[3]; }
  std::shared_ptr<ombrix::CExportList> ExportTable() const override { return check("ExportTable"), exports; }
};

// An export list whose names the test gives; an empty name stands for an
// entry that the file stores unreadably. problemText is what problem() says.
struct FakeExports : ombrix::CExportList {
  QStringList names;
  QString problemText;
  QString problem() const override { return problemText; }
  struct Entry : ombrix::CExportEntry {
    QString name;
    QString Name() const override {
      // The raise waits until the name is asked for: Item() and Count() still succeed for such an
      // entry.
      if (name.isEmpty()) throw ombrix::Error(ombrix::kInvalidFileFormat, QStringLiteral("Invalid file format"));
      return name;
    }
  };
  int Count() const override { return static_cast<int>(names.size()); }
  std::shared_ptr<ombrix::CExportEntry> Item(int index) const override {
    // With three names, 1 to 3 are valid and 0 or 4 raises.
    if (index < 1 || index > names.size()) throw ombrix::Error(ombrix::kInvalidArgument, QStringLiteral("Bad index"));
    auto entry = std::make_shared<Entry>();
    entry->name = names[index - 1];
    return entry;
  }
};

inline std::shared_ptr<ombrix::CExportList> makeExports(const QStringList& names) {
  auto table = std::make_shared<FakeExports>();
  table->names = names;
  return table;
}

struct FakeSource : RecordSource {
  std::shared_ptr<ombrix::CFileInfo> record;
  bool raise = false;
  int calls = 0;
  std::shared_ptr<ombrix::CFileInfo> CurrentFileInfo() override {
    // Counted before the raise, so a failed lookup counts too. A null record stands for a lookup
    // that finds nothing.
    ++calls;
    if (raise) throw ombrix::Error(ombrix::kInvalidArgument, QStringLiteral("Invalid procedure call or argument"));
    return record;
  }
};
