// SPDX-License-Identifier: MIT
// The filters of a search (CSearchOptions) against one small tree, through
// the whole walk: on one thread and with helpers, with and without the
// entry types that folder listings give.
#include "binary/elffile.h"
#include "binary/pebuilder.h"
#include "treefixture.h"
#include "walk/folderlisting_testing.h"

#include <ombrix/cfilesearch.h>
#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ombrix {
namespace {

using test::TreeFixture;

// One way to run the walk. Each Filters test runs once for each value listed in the instantiation
// below and must give the same result for all of them.
struct Walk {
  int threads;
  bool types;  // whether the listing gives each entry's type
};

// The directory reader is shared by the whole process, helper threads included, so it is set
// before the test body and put back after it. Tests only read GetParam().threads; whether entry
// types are present is settled here.
class Filters : public ::testing::TestWithParam<Walk> {
 protected:
  void SetUp() override {
    if (!GetParam().types) setDirentReader(test::withoutEntryTypes);
  }
  // Runs even when the test body ends early on a failed assertion, and also when SetUp() set
  // nothing. Without the reset, later tests in this process would go on listing folders without
  // entry types.
  void TearDown() override { setDirentReader(nullptr); }
};

// Without types is tried only with helpers. A further value must also get a name of its own from
// the function below, since GoogleTest needs unique names within a suite: Walk{3, true} would be
// called "Helpers" just like Walk{5, true}.
INSTANTIATE_TEST_SUITE_P(Walk, Filters, ::testing::Values(Walk{1, true}, Walk{5, true}, Walk{5, false}),
                         [](const ::testing::TestParamInfo<Walk>& info) {
                           return std::string(info.param.threads == 1 ? "Inline" : "Helpers") +
                                  (info.param.types ? "" : "WithoutTypes");
                         });

constexpr int64_t kDay = 86400;
// A fixed moment rather than the clock, so that bounds such as kNow - 10 * kDay hit a file's time
// to the second on every run.
constexpr int64_t kNow = 1'700'000'000;  // what the tree's times are counted from

// A file that cannot be opened gives an empty string, not a failure, so a missing fixture library
// shows only in what its callers make of those bytes.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A DLL whose export directory names names, in that order.
std::string dllExporting(const std::vector<std::string>& names) {
  // Two ways of counting meet below: an address in the image is its offset in the file plus 0xc00.
  // The directory at 0x1000 is thus written at 0x400, its table of names at 0x1040 goes to 0x440,
  // and the names from 0x1100 start at 0x500.
  testing::PeBuilder image;
  image.addSection({0x1000, 0x1000, 0x400, 0x1000});
  std::string text;
  std::vector<uint32_t> addresses;
  for (const std::string& name : names) {
    // Taken before the name is appended, so it is where that name will start. "ombrix_add" starts
    // at 0x1100 and takes 11 bytes with its NUL, so "Ombrix_Upper" starts at 0x110b.
    addresses.push_back(0x1100 + static_cast<uint32_t>(text.size()));
    text += name;
    text += '\0';
  }
  image.put(0x500, text);
  // The table of names holds 4 bytes a name from 0x40 on: three names make a directory of 0x4c
  // bytes. The table has room for 48 names between 0x440 and 0x500; more would overwrite the names
  // themselves.
  image.setExportDirectory(0x1000, 0x40 + 4 * static_cast<uint32_t>(names.size()));
  image.putExportDirectory(0x400, static_cast<uint32_t>(names.size()), 0x1040);
  for (size_t i = 0; i < addresses.size(); ++i) image.put32(0x440 + 4 * i, addresses[i]);
  const std::vector<unsigned char> bytes = image.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Sets the time of a link itself, not of what it points to: otherwise dating "link.txt" would date
// "small.txt". A failed assertion returns only from this function, so the caller carries on with
// the remaining entries.
void setTime(const std::string& path, int64_t seconds, long nanoseconds = 0) {
  // The access time comes first, then the modification time, which is the one that the filters
  // compare.
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Milliseconds are added to the whole seconds: at(kNow - 1, 999) is one millisecond before kNow.
QDateTime at(int64_t seconds, int ms = 0) { return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + ms); }

// Sizes, times and kinds chosen so that each bound has an entry on it.
class FilterTree {
 public:
  // Changing a size, a time or a name here moves entries across the bounds in filterCases().
  // Contents come before times, since writing a file or adding an entry to a folder would renew a
  // time already set.
  FilterTree() {
    m_tree.create({"skip", "sub/deep"}, {});
    m_tree.addFile("small.txt", std::string(10, 's'));
    m_tree.addFile("exact.dat", std::string(1000, 'e'));
    m_tree.addFile("big.bin", std::string(2000, 'b'));
    m_tree.addFile("libfixture.so", fileBytes(std::string(OMBRIX_FIXTURE_DIR) + "/libombrixfixture.so.1.2.3"));
    m_tree.addFile("fixture.dll", dllExporting({"ombrix_add", "Ombrix_Upper", "ombrix_caf\xc3\xa9"}));
    m_tree.addLink("link.txt", "small.txt");
    m_tree.addLink("lib.so", "libfixture.so");
    m_tree.addFifo("pipe");
    m_tree.addFile("sub/mid.txt", std::string(5, 'm'));
    m_tree.addFile("sub/deep/deeper.txt", std::string(3000, 'd'));
    m_tree.addFile("skip/inside.txt");
    // Everything a month old, but for the few that the time cases need;
    // folders last, since adding to them changed their times.
    for (const char* path :
         {"small.txt", "exact.dat", "big.bin", "libfixture.so", "fixture.dll", "link.txt", "lib.so", "pipe",
          "sub/mid.txt", "sub/deep/deeper.txt", "skip/inside.txt", "sub/deep", "sub", "skip"})
      setTime(m_tree.path(path), kNow - 30 * kDay);
    // These four replace the common time set by the loop. Files that lie exactly on a bound show
    // that it is strict: "small.txt" is not older than kNow - 10 * kDay, and "exact.dat" is not
    // newer than kNow.
    setTime(m_tree.path("small.txt"), kNow - 10 * kDay);
    setTime(m_tree.path("exact.dat"), kNow);
    setTime(m_tree.path("big.bin"), kNow + kDay);
    // The half second tests bounds finer than a second: it lies between 499 and 501 milliseconds,
    // while a time cut to whole seconds would fall before both.
    setTime(m_tree.path("sub/mid.txt"), kNow - 3 * kDay, 500'000'000);
  }

  const TreeFixture& tree() const { return m_tree; }

 private:
  TreeFixture m_tree;
};

// The matches of a search, in the order reported, relative to the root,
// each with the export names it matched by, if any: "lib.so[a,b]".
class Collector : public CFileSearchEvents, public CFilePathSink {
 public:
  // The root must be the start folder's path in bytes and without a trailing slash, since
  // relative() cuts by its length alone. The vectors have no lock, so calls into one collector
  // must not overlap, and they are never cleared, so each search gets a new collector.
  explicit Collector(std::string root) : m_root(std::move(root)) {}
  std::vector<std::string> found;
  std::vector<std::string> paths;
  std::vector<std::string> searched;  // the folders, "." for the start folder

  void Found(const std::shared_ptr<CFileInfo>& info) override {
    // Paths are compared as the bytes of the file name, so a name reported in another spelling of
    // the same characters counts as a difference.
    std::string entry = relative(encodeName(info->FullPath()).toStdString());
    const std::shared_ptr<CExportList> names = info->matchedExports();
    if (names->Count() > 0) {
      entry += '[';
      // Item() counts from 1, so the last index is Count() itself; the comma goes before each name
      // but the first.
      for (int i = 1; i <= names->Count(); ++i)
        entry += (i > 1 ? "," : "") + encodeName(names->Item(i)->Name()).toStdString();
      entry += ']';
    }
    found.push_back(entry);
  }
  void SearchStatus(const QString& folder, bool&) override {
    const std::string path = encodeName(folder).toStdString();
    // The start folder needs its own case: its path has nothing after the root, so the substr() in
    // relative() would start past the end and throw.
    searched.push_back(path == m_root ? "." : relative(path));
  }
  void foundPaths(std::string_view block) override {
    // A block may hold several paths, each ended by a newline. Every round takes the path up to
    // the next newline and drops both from the view; bytes after the last newline would be
    // ignored.
    for (size_t end; (end = block.find('\n')) != std::string_view::npos; block.remove_prefix(end + 1))
      paths.push_back(relative(std::string(block.substr(0, end))));
  }

 private:
  // The extra one skips the slash: for the root "/t/x", the path "/t/x/sub/a" becomes "sub/a".
  std::string relative(const std::string& path) const { return path.substr(m_root.size() + 1); }
  std::string m_root;
};

// Members with defaults come last, so that most rows can stop after the expected matches.
struct FilterCase {
  const char* what;
  CSearchOptions options;
  std::vector<std::string> expected;  // in walk order
  const char* pattern = "*";
  bool subfolders = true;
};

// The names without what the exports filter adds to them.
std::vector<std::string> pathsOf(std::vector<std::string> found) {
  // For an entry without a bracket find() gives npos, and substr() then keeps all of it. No name
  // in the tree contains a bracket itself.
  for (std::string& entry : found) entry = entry.substr(0, entry.find('['));
  return found;
}

// In walk order: a folder's own matches sorted by name, then those of its subfolders. Hence
// "sub/mid.txt" comes before "sub/deep/deeper.txt". Folders are missing because the default types
// do not report them.
const std::vector<std::string> kEveryEntry = {
    "big.bin", "exact.dat", "fixture.dll",     "lib.so",      "libfixture.so",      "link.txt",
    "pipe",    "small.txt", "skip/inside.txt", "sub/mid.txt", "sub/deep/deeper.txt"};

// The fixture's exports that start with "ombrix_", in the order of its
// table, which the linker chooses.
std::string fixtureExports() {
  const std::string bytes = fileBytes(std::string(OMBRIX_FIXTURE_DIR) + "/libombrixfixture.so.1.2.3");
  // The reader gets a pointer into bytes, which therefore stays a named variable until the names
  // have been collected.
  const std::shared_ptr<CExportList> table =
      readElfFile({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, QString()).exports;
  std::string names;
  for (int i = 1; i <= table->Count(); ++i) {
    const QString name = table->Item(i)->Name();
    // Case counts in startsWith() as it does in the exports filter, and the names are joined as
    // Collector joins them, so the result can stand between the brackets of an expected entry.
    if (name.startsWith(QLatin1String("ombrix_"))) names += (names.empty() ? "" : ",") + name.toStdString();
  }
  return names;
}

// Each row names its options in the order CSearchOptions declares them, as C++ demands of
// designated initializers. A row's expected matches follow from the sizes and times set in
// FilterTree, so the two must change together.
std::vector<FilterCase> filterCases() {
  using O = CSearchOptions;
  const std::string fixtureNames = fixtureExports();
  // Links count with their own size, the length of their target: "link.txt" has 9 bytes and passes
  // a maximum of 10, while "lib.so" has 13 and does not. Depth counts from the start folder's
  // entries as level 1, so with a maximum of 2 "sub/deep" is reported but its file is not. The
  // last row needs the DLL to be smaller than 5000 bytes and the library not to be.
  return {
      {"no options", {}, kEveryEntry},
      {"files",
       {.types = O::File},
       {"big.bin", "exact.dat", "fixture.dll", "libfixture.so", "small.txt", "skip/inside.txt", "sub/mid.txt",
        "sub/deep/deeper.txt"}},
      {"folders are matches too", {.types = O::Folder}, {"skip", "sub", "sub/deep"}},
      {"links", {.types = O::SymbolicLink}, {"lib.so", "link.txt"}},
      {"others", {.types = O::Other}, {"pipe"}},
      {"files and folders by name", {.types = O::File | O::Folder}, {"skip", "small.txt", "sub"}, "s*"},
      {"no type at all", {.types = {}}, {}},
      {"at least", {.minSize = 1000}, {"big.bin", "exact.dat", "fixture.dll", "libfixture.so", "sub/deep/deeper.txt"}},
      {"at most", {.maxSize = 10}, {"link.txt", "pipe", "small.txt", "skip/inside.txt", "sub/mid.txt"}},
      {"between, both ends included", {.minSize = 1000, .maxSize = 1000}, {"exact.dat"}},
      {"empty range", {.minSize = 11, .maxSize = 10}, {}},
      {"a folder's own size", {.types = O::Folder, .minSize = 1}, {"skip", "sub", "sub/deep"}},
      {"newer than, strictly", {.modifiedAfter = at(kNow)}, {"big.bin"}},
      {"newer than a millisecond before", {.modifiedAfter = at(kNow - 1, 999)}, {"big.bin", "exact.dat"}},
      {"older than, strictly",
       {.modifiedBefore = at(kNow - 10 * kDay)},
       {"fixture.dll", "lib.so", "libfixture.so", "link.txt", "pipe", "skip/inside.txt", "sub/deep/deeper.txt"}},
      {"within a millisecond",
       {.modifiedAfter = at(kNow - 3 * kDay, 499), .modifiedBefore = at(kNow - 3 * kDay, 501)},
       {"sub/mid.txt"}},
      {"an excluded folder is not entered",
       {.excludedNames = {"skip"}},
       {"big.bin", "exact.dat", "fixture.dll", "lib.so", "libfixture.so", "link.txt", "pipe", "small.txt",
        "sub/mid.txt", "sub/deep/deeper.txt"}},
      {"an excluded folder is not entered, whatever the pattern",
       {.excludedNames = {"skip"}},
       {"link.txt", "small.txt", "sub/mid.txt", "sub/deep/deeper.txt"},
       "*.txt"},
      {"excluded names, several ways",
       {.excludedNames = {"*.TXT; pipe", "*.so"}},
       {"big.bin", "exact.dat", "fixture.dll"}},
      {"excluded folders are no matches", {.types = O::Folder, .excludedNames = {"deep"}}, {"skip", "sub"}},
      {"the start folder's entries",
       {.maxDepth = 1},
       {"big.bin", "exact.dat", "fixture.dll", "lib.so", "libfixture.so", "link.txt", "pipe", "small.txt"}},
      {"two levels, the second not entered",
       {.types = O::File | O::Folder, .maxDepth = 2},
       {"big.bin", "exact.dat", "fixture.dll", "libfixture.so", "skip", "small.txt", "sub", "skip/inside.txt",
        "sub/deep", "sub/mid.txt"}},
      {"no level", {.maxDepth = 0}, {}},
      {"no subfolders, whatever the depth", {.maxDepth = 5}, {"small.txt"}, "s*", false},
      {"an exported function", {.exportPattern = "ombrix_fixture_add"}, {"libfixture.so[ombrix_fixture_add]"}},
      {"exports by wildcard, in table order",
       {.exportPattern = "ombrix_*"},
       {"fixture.dll[ombrix_add,ombrix_caf\xc3\xa9]", "libfixture.so[" + fixtureNames + "]"}},
      {"exports: case counts", {.exportPattern = "OMBRIX_ADD; ombrix_upper"}, {}},
      {"exports: several patterns",
       {.exportPattern = "Ombrix_Upper;*_say"},
       {"fixture.dll[Ombrix_Upper]", "libfixture.so[ombrix_fixture_say]"}},
      {"exports: no symbol versions", {.exportPattern = "ombrix_fixture_add@@OMBRIXFIXTURE_1"}, {}},
      {"exports: ? is one character", {.exportPattern = "ombrix_caf?"}, {"fixture.dll[ombrix_caf\xc3\xa9]"}},
      {"exports and names",
       {.exportPattern = "*"},
       {"fixture.dll[ombrix_add,Ombrix_Upper,ombrix_caf\xc3\xa9]"},
       "*.dll"},
      {"exports: never links", {.types = O::SymbolicLink, .exportPattern = "*"}, {}},
      {"exports within the other filters",
       {.minSize = 5000, .exportPattern = "ombrix_*"},
       {"libfixture.so[" + fixtureNames + "]"}},
  };
}

// Runs each case three times on one search object: with records kept, with events only, and with
// paths only. Settings carry over from run to run, so a later run changes just what differs and
// gets its own collector.
TEST_P(Filters, EachFilterSelectsItsEntries) {
  const FilterTree fixture;
  const TreeFixture& tree = fixture.tree();
  for (const FilterCase& c : filterCases()) {
    SCOPED_TRACE(c.what);
    Collector records(tree.root());
    auto search = std::make_shared<CFileSearch>();
    search->setSearchPath(tree.rootText());
    search->setIncludeSubfolders(c.subfolders);
    search->setThreads(GetParam().threads);
    search->setOptions(c.options);
    search->setEvents(&records);
    search->Search(QString::fromUtf8(c.pattern));
    EXPECT_EQ(records.found, c.expected);
    // The list must agree with the events, so a match that was reported but not stored, or stored
    // twice, shows up here.
    EXPECT_EQ(search->Files()->Count(), static_cast<int>(c.expected.size()));

    // The same without keeping records, and as paths alone.
    Collector unkept(tree.root());
    search->setEvents(&unkept);
    search->setKeepFiles(false);
    search->Search(QString::fromUtf8(c.pattern));
    EXPECT_EQ(unkept.found, c.expected);

    Collector paths(tree.root());
    // With the events removed, the path sink is the only receiver left. Paths carry no export
    // names, hence pathsOf() on the expected side.
    search->setEvents(nullptr);
    search->setPathSink(&paths);
    search->Search(QString::fromUtf8(c.pattern));
    EXPECT_EQ(paths.paths, pathsOf(c.expected));
  }
}

// Folders that the filters rule out are not listed at all.
TEST_P(Filters, SearchesOnlyTheFoldersItMayReportFrom) {
  const FilterTree fixture;
  // The folders expected are those announced through SearchStatus(), in walk order. With a depth
  // of 2 "sub/deep" is missing, as its entries would be on level 3.
  const struct {
    CSearchOptions options;
    std::vector<std::string> searched;
  } cases[] = {
      {{}, {".", "skip", "sub", "sub/deep"}},
      {{.maxDepth = 2}, {".", "skip", "sub"}},
      {{.maxDepth = 1}, {"."}},
      {{.excludedNames = {"sub"}}, {".", "skip"}},
      {{.types = CSearchOptions::Folder, .excludedNames = {"deep"}}, {".", "skip", "sub"}},
  };
  for (const auto& c : cases) {
    Collector events(fixture.tree().root());
    auto search = std::make_shared<CFileSearch>();
    search->setSearchPath(fixture.tree().rootText());
    search->setIncludeSubfolders(true);
    search->setThreads(GetParam().threads);
    search->setOptions(c.options);
    search->setEvents(&events);
    // No folder's name matches this pattern, yet folders are entered: the pattern selects matches,
    // not the way to them.
    search->Search(QStringLiteral("*.txt"));
    EXPECT_EQ(events.searched, c.searched);
  }
}

// The names a match was found by stay with its record in the list.
TEST_P(Filters, TheListKeepsTheMatchedExports) {
  const FilterTree fixture;
  auto search = std::make_shared<CFileSearch>();
  search->setSearchPath(fixture.tree().rootText());
  search->setThreads(GetParam().threads);
  // The pattern fits one export in each library, "ombrix_add" and "ombrix_fixture_add", so two
  // files must be found.
  search->setOptions({.exportPattern = "*_add"});
  search->Search(QStringLiteral("*"));
  const std::shared_ptr<CFileList> files = search->Files();
  // Stops the test here if a file is missing, as the lines below look both up by path and use the
  // result at once.
  ASSERT_EQ(files->Count(), 2);
  const std::shared_ptr<CExportList> names = files->Item(fixture.tree().pathText("fixture.dll"))->matchedExports();
  ASSERT_EQ(names->Count(), 1);
  EXPECT_EQ(names->Item(1)->Name(), QStringLiteral("ombrix_add"));
  EXPECT_EQ(files->Item(fixture.tree().pathText("libfixture.so"))->matchedExports()->Item(1)->Name(),
            QStringLiteral("ombrix_fixture_add"));
  // Without an export pattern, records have none.
  search->setOptions({});
  // The list fetched before is read again after this search, so the test also relies on a new
  // search refilling that same list.
  search->Search(QStringLiteral("*.dll"));
  EXPECT_EQ(files->Item(fixture.tree().pathText("fixture.dll"))->matchedExports()->Count(), 0);
}

// Names as people type them: either spelling of é finds both, ß is ss and
// a ligature its letters; what is reported are the names' own bytes.
TEST_P(Filters, NamesMatchAsPeopleTypeThem) {
  TreeFixture tree;
  // The sharp s name is split in two literals because a hex escape takes in every hex digit that
  // follows, and the "e" after it is one.
  const std::string nfc = "caf\xc3\xa9.txt", nfd = "cafe\xcc\x81.txt",
                    sharp =
                        "Stra\xc3\x9f"
                        "e.md",
                    ligature = "\xef\xac\x81le.md";
  // "cafe.txt" is the counterexample: a wildcard character finds it, but neither spelling of the
  // accented name may.
  tree.create({"sub"}, {nfc, "sub/" + nfd, sharp, ligature, "cafe.txt"});
  const struct {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"caf\xc3\xa9.txt", {nfc, "sub/" + nfd}},
      {"CAFE\xcc\x81.TXT", {nfc, "sub/" + nfd}},
      {"caf?.txt", {nfc, "cafe.txt", "sub/" + nfd}},
      {"strasse.md", {sharp}},
      {"file*", {ligature}},
      {"*.md", {sharp, ligature}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Collector events(tree.root());
    auto search = std::make_shared<CFileSearch>();
    search->setSearchPath(tree.rootText());
    search->setIncludeSubfolders(true);
    search->setThreads(GetParam().threads);
    search->setEvents(&events);
    search->Search(QString::fromUtf8(c.pattern));
    // Both sides are sorted, as only the set of names matters here, not the order in which the
    // walk meets them.
    EXPECT_EQ(TreeFixture::sorted(events.found), TreeFixture::sorted(c.expected));
  }
}

TEST(FilterOptions, InvalidPatternsAreRefusedBeforeAnyEvent) {
  TreeFixture tree;
  tree.addFile("a.txt");
  // Each row pairs excluded names with an export pattern. An empty part spoils the whole, even
  // beside valid ones, as in "*.o;;*.a" or after the last semicolon in "png_*;".
  const std::pair<QStringList, QString> invalid[] = {
      {{"  "}, ""}, {{"*.o", ""}, ""}, {{"*.o;;*.a"}, ""}, {{}, " "}, {{}, "png_*;"},
  };
  for (const auto& [excluded, exports] : invalid) {
    CSearchOptions options;
    options.excludedNames = excluded;
    options.exportPattern = exports;
    Collector events(tree.root());
    auto search = std::make_shared<CFileSearch>();
    search->setSearchPath(tree.rootText());
    search->setEvents(&events);
    // Outside the try block: setting the options must not throw, and the refusal is expected from
    // Search() itself.
    search->setOptions(options);
    try {
      search->Search(QStringLiteral("*"));
      ADD_FAILURE() << "accepted " << options.excludedNames.join('|').toStdString() << " "
                    << options.exportPattern.toStdString();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kInvalidArgument);
    }
    EXPECT_TRUE(events.found.empty());
  }
}

}  // namespace
}  // namespace ombrix
