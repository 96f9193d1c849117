// SPDX-License-Identifier: MIT
// The compact export list the binary readers fill.
#include "binary/exporttable.h"

#include <ombrix/error.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrix {
namespace {

TEST(ExportTable, KeepsOrderAndReportsUnreadableEntries) {
  auto table = std::make_shared<ExportTable>();
  table->append("first");
  table->appendUnreadable();
  table->append("");
  table->append("caf\xC3\xA9");
  ASSERT_EQ(table->Count(), 4);
  EXPECT_EQ(table->Item(1)->Name(), QStringLiteral("first"));
  EXPECT_EQ(table->Item(3)->Name(), QString());
  EXPECT_EQ(table->Item(4)->Name(), QStringLiteral("caf\u00E9"));
  try {
    table->Item(2)->Name();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), kInvalidFileFormat);
    EXPECT_EQ(e.description(), QStringLiteral("Invalid file format"));
  }
  for (int bad : {0, -1, 5}) EXPECT_THROW(table->Item(bad), Error) << bad;

  // An entry outlives the last other holder of its table.
  auto entry = table->Item(1);
  table.reset();
  EXPECT_EQ(entry->Name(), QStringLiteral("first"));
}

// A reader that stops keeps the names before, and the entry after them
// raises what stopped it; only problem() says more.
TEST(ExportTable, EndsWithTheErrorThatStoppedTheReader) {
  auto table = std::make_shared<ExportTable>();
  table->append("kept");
  table->appendUnreadable();
  table->stop(Error(kOverflow, QStringLiteral("too many")));
  table->setProblem(QStringLiteral("why"));
  ASSERT_EQ(table->Count(), 3);
  EXPECT_EQ(table->Item(1)->Name(), QStringLiteral("kept"));
  EXPECT_EQ(table->problem(), QStringLiteral("why"));
  const struct {
    int index;
    int number;
  } raising[] = {{2, kInvalidFileFormat}, {3, kOverflow}, {4, kInvalidArgument}};
  for (const auto& r : raising) {
    try {
      (void)table->Item(r.index)->Name();
      ADD_FAILURE() << "entry " << r.index << " has a name";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), r.number) << "entry " << r.index;
    }
  }
}

// The text grows in place as names come, far past its first block, and
// refuses what its offsets cannot hold before taking any memory for it.
TEST(ExportTable, KeepsEveryNameAsTheTextGrows) {
  auto table = std::make_shared<ExportTable>();
  std::vector<std::optional<std::string>> expected;
  for (int i = 0; i < 200000; ++i) {
    const std::string name = "name_" + std::to_string(i) + std::string(i % 7, 'x');
    if (i % 1000 == 999) {
      table->appendUnreadable();
      expected.emplace_back(std::nullopt);
    } else if (i % 1000 == 500) {
      table->appendRepeated(std::string_view(name), 3);
      expected.insert(expected.end(), 3, name);
    } else {
      table->append(name);
      expected.emplace_back(name);
    }
  }
  table->shrinkToFit();
  ASSERT_EQ(table->Count(), int(expected.size()));
  std::vector<std::optional<std::string>> seen;
  table->visitNames(1, table->Count(), [&](int, std::optional<std::string_view> bytes) {
    seen.push_back(bytes ? std::optional<std::string>(*bytes) : std::nullopt);
    return true;
  });
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(table->Item(2)->Name(), QStringLiteral("name_1x"));

  for (const size_t times : {size_t{1} << 31, (size_t{1} << 63) + 1})
    EXPECT_THROW(table->appendRepeated(std::string_view("ab"), times), std::bad_alloc) << times;
  EXPECT_EQ(table->Count(), int(expected.size()));
}

using Visited = std::vector<std::pair<int, std::optional<std::string>>>;

// The table's own way through its names, and the one every list has, which
// goes through Item() and Name(): both give what Name() would decode.
TEST(ExportTable, VisitsNamesAsBytesInOrder) {
  auto table = std::make_shared<ExportTable>();
  table->append("first");
  table->appendUnreadable();
  table->append("");
  table->append("caf\xC3\xA9 \xFF");
  table->appendRepeated(std::string_view("again"), 2);
  table->stop(Error(kOverflow, QStringLiteral("too many")));
  ASSERT_EQ(table->Count(), 7);
  using Visit = std::function<void(int, int, const std::function<bool(int, std::optional<std::string_view>)>&)>;
  const std::pair<const char*, Visit> ways[] = {
      {"the table's own", [&](int f, int l, const auto& v) { table->visitNames(f, l, v); }},
      {"every list's", [&](int f, int l, const auto& v) { table->CExportList::visitNames(f, l, v); }},
  };
  for (const auto& [way, visitNames] : ways) {
    SCOPED_TRACE(way);
    Visited seen;
    auto keep = [&](int index, std::optional<std::string_view> bytes) {
      seen.emplace_back(index, bytes ? std::optional<std::string>(*bytes) : std::nullopt);
      return true;
    };
    visitNames(1, 7, keep);
    EXPECT_EQ(seen, (Visited{{1, "first"},
                             {2, std::nullopt},
                             {3, ""},
                             {4, "caf\xC3\xA9 \xFF"},
                             {5, "again"},
                             {6, "again"},
                             {7, std::nullopt}}));
    // A part of the table, and a visit that ends early.
    seen.clear();
    visitNames(3, 5, keep);
    EXPECT_EQ(seen, (Visited{{3, ""}, {4, "caf\xC3\xA9 \xFF"}, {5, "again"}}));
    seen.clear();
    visitNames(4, 7, [&](int index, std::optional<std::string_view> bytes) { return keep(index, bytes) && false; });
    EXPECT_EQ(seen, (Visited{{4, "caf\xC3\xA9 \xFF"}}));
    seen.clear();
    visitNames(5, 4, keep);
    EXPECT_EQ(seen, Visited{});
    for (const auto& [first, last] : {std::pair{0, 3}, {1, 8}, {-2, -1}, {8, 8}}) {
      try {
        visitNames(first, last, keep);
        ADD_FAILURE() << first << " to " << last << " raised nothing";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), kInvalidArgument) << first << " to " << last;
      }
      EXPECT_EQ(seen, Visited{}) << first << " to " << last;
    }
  }
}

}  // namespace
}  // namespace ombrix
