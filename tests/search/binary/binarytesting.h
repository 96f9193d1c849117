// SPDX-License-Identifier: MIT
// Helpers shared by the tests of the binary readers.
#pragma once

#include <ombrix/cexportlist.h>
#include <ombrix/error.h>

#include <gtest/gtest.h>

#include <QString>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// Readable failure messages for names.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace ombrix::testing {

// Where binary_fixtures puts what it builds.
inline std::string fixturePath(const std::string& name) { return std::string(OMBRIX_FIXTURE_DIR) + "/" + name; }

inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry's name in order; std::nullopt for an entry whose Name() raises
// Error 321, the one error an entry may raise.
inline std::vector<std::optional<QString>> entryNames(const CExportList& list) {
  std::vector<std::optional<QString>> names;
  for (int i = 1; i <= list.Count(); ++i) {
    try {
      names.emplace_back(list.Item(i)->Name());
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kInvalidFileFormat) << "entry " << i;
      EXPECT_EQ(e.description(), QStringLiteral("Invalid file format"));
      names.emplace_back(std::nullopt);
    }
  }
  return names;
}

// The names of a list that must be readable throughout.
inline std::vector<QString> readableNames(const CExportList& list) {
  std::vector<QString> names;
  for (const auto& name : entryNames(list)) {
    EXPECT_TRUE(name.has_value()) << "unreadable entry " << names.size() + 1;
    names.push_back(name.value_or(QString()));
  }
  return names;
}

}  // namespace ombrix::testing
