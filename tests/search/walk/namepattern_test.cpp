// SPDX-License-Identifier: MIT
#include "walk/namepattern.h"

#include <ombrix/error.h>
#include <ombrix/namecodec.h>

#include <gtest/gtest.h>

namespace ombrix {
namespace {

struct Case {
  const char* pattern;
  const char* name;  // bytes as the folder lists them
};

const Case kMatches[] = {
    {"*.txt", "notes.txt"},
    {"*.txt", "NOTES.TXT"},
    {"*.TXT", "notes.Txt"},
    {"*.txt", ".txt"},
    {"*.t?t", "notes.txt"},  // '?' inside an otherwise literal suffix
    {"*.Tar.gz", "ARCHIVE.TAR.GZ"},
    {"*abcdefgh", "ABCDEFGH"},  // a suffix of eight bytes, all of the name
    {"*12345678", "file12345678"},
    {"*.document", "my.DOCUMENT"},  // longer than eight bytes
    {"*[x]_{y}@", "v2[X]_{Y}@"},
    {"*.k", "kelvins.\xe2\x84\xaa"},  // the last bytes are no ASCII, but fold to it
    {"*ss",
     "Stra\xc3\x9f"
     "e-Fu\xc3\x9f"},
    {"*.t?t", "NOTES.TAT"},
    {"*.t?t", ".t-t"},
    {"*.t?t", "odd.t?t"},
    {"*", "anything"},
    {"*", ".hidden"},
    {"*.*", "Makefile"},
    {"*.*", "a.b"},
    {"  *.*  ", "README"},
    {"*.txt;*.md", "readme.md"},
    {"*.txt; *.md ", "readme.MD"},
    {"?.c", "a.c"},
    {"a?c",
     "a\xc3\xa9"
     "c"},  // '?' is one character, not one byte
    {"a*b*c", "aXXbYYc"},
    {"a*b*c", "abcbc"},
    {"*a*a*a*", "banana!"},
    {"report", "REPORT"},
    {"report*", "report"},  // a trailing '*' also stands for nothing
    {"report*", "Report.txt"},
    {"report**", "report"},
    {"*.md;report*", "report"},
    {"**.log", "x.log"},
    {"\xc3\x89t\xc3\xa9.txt", "\xc3\xa9T\xc3\x89.TXT"},  // É/é fold together
    {"stra\xc3\x9f"
     "e*",
     "STRA\xe1\xba\x9e"
     "E.txt"},                                                  // ß and capital ẞ
    {"\xce\xa3*", "\xcf\x83\xce\xbf\xcf\x86\xce\xaf\xce\xb1"},  // Σ against σ
    {"\xcf\x82", "\xce\xa3"},                                   // final ς folds to σ
    {"k*",
     "\xe2\x84\xaa"
     "elvin"},  // Kelvin sign folds to k
    {"s*",
     "\xc5\xbf"
     "x"},                        // long s folds to s
    {"*.txt", "caf\xe9.txt"},     // not UTF-8, still matched
    {"caf?.txt", "caf\xe9.txt"},  // the stray byte is one character
    {"*.TXT", "caf\xc3\xa9.txt"},
    {"*k", "x\xe2\x84\xaa"},  // a suffix that folds to ASCII from a character that is not
    {"*.txt;caf?_notes.md", "caf\xc3\xa9_notes.md"},
    // Canonical equivalents: é precomposed (NFC) and as e + U+0301 (NFD).
    {"caf\xc3\xa9.txt", "cafe\xcc\x81.txt"},
    {"cafe\xcc\x81.txt", "caf\xc3\xa9.txt"},
    {"CAFE\xcc\x81*", "caf\xc3\x89.TXT"},
    {"caf?.txt", "cafe\xcc\x81.txt"},                   // '?' is one character as people read it
    {"*\xc3\xa9", "cafe\xcc\x81"},                      // a suffix that the name spells decomposed
    {"\xea\xb0\x80*", "\xe1\x84\x80\xe1\x85\xa1.txt"},  // Hangul syllable and its jamo
    {"\xe2\x84\xab", "\xc3\xa5"},                       // the Angstrom sign is Å
    // Full case folding: ß is ss, ligatures are their letters.
    {"strasse",
     "Stra\xc3\x9f"
     "e"},
    {"STRASSE*",
     "stra\xc3\x9f"
     "e.txt"},
    {"stra\xc3\x9f"
     "e",
     "STRASSE"},
    {"stra?e",
     "Stra\xc3\x9f"
     "e"},  // still one character by simple folding
    {"*ss", "Fu\xc3\x9f"},
    {"file", "\xef\xac\x81le"},
    {"\xef\xac\x81*", "FILE.txt"},
    {"*.\xef\xac\x81", "x.FI"},
};

const Case kNonMatches[] = {
    {"*.txt", "notes.txt.bak"},
    {"*.txt", "notes\x0etxt"},  // 0x0e is '.' with the bit that folds letters
    {"*[x]_{y}@", "v2{X}_[Y]`"},
    {"*abcdefgh", "xbcdefgh"},
    {"*abcdefgh", "ABCDEFGHa"},
    {"*.document", "my.documenT."},
    {"*.txt", "notes.tx\xc3\xa9"},
    {"*.txt", "txt"},
    {"*.t?t", "notes.tt"},
    {"*.t?t", "notes.txtx"},
    {"*.t?t", "notes.text"},
    {"*.t?t", "t?t"},
    {"*.txt;*.md", "readme.rst"},
    {"?.c", "ab.c"},
    {"?.c", ".c"},
    {"a*b*c", "aXXbYY"},
    {"*a*a*a*a*", "banana"},
    {"report", "report1"},
    {"report", "a report"},
    {"report*", "repor"},
    {"report*", "a report"},
    {"report*", "my-report.txt"},
    {"\xc3\xa9*", "e.txt"},
    {"caf\xc3\xa9.txt", "caf\xe9.txt"},
    {"*.txt", ""},
    {"*.txt", "caf\xc3\xa9.txx"},
    {"*.txt;caf?.md", "caf\xc3\xa9s.md"},
    // Normalization is no accent stripping, and folding lengthens only.
    {"e", "\xc3\xa9"},
    {"cafe", "cafe\xcc\x81"},
    {"caf??", "caf\xc3\xa9"},  // nor does it split a character in two
    {"s", "\xc3\x9f"},
    {"stra?e", "strasse"},
    {"fi", "\xef\xac\x81x"},
    {"*.fi", "x.\xef\xac\x81x"},
};

template <size_t N>
void expectMatcher(const Case (&cases)[N], bool expected, bool (*match)(const NamePattern&, const char*)) {
  for (const Case& c : cases) {
    const NamePattern pattern(QString::fromUtf8(c.pattern));
    EXPECT_EQ(match(pattern, c.name), expected) << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

bool byBytes(const NamePattern& pattern, const char* name) { return pattern.matches(name); }
bool byText(const NamePattern& pattern, const char* name) { return pattern.matchesText(decodeName(name)); }

TEST(NamePattern, MatchesCases) {
  expectMatcher(kMatches, true, byBytes);
  expectMatcher(kNonMatches, false, byBytes);
}

// The byte matcher takes shortcuts for ASCII names; the text matcher is the
// general one, so the two must agree on every case.
TEST(NamePattern, TextMatcherAgrees) {
  expectMatcher(kMatches, true, byText);
  expectMatcher(kNonMatches, false, byText);
}

const char* const kInvalid[] = {"", "   ", ";", "*.txt;", "*.txt; ;*.md", " ; *.md"};

TEST(NamePattern, EmptyPatternsAreInvalidArguments) {
  for (const char* text : kInvalid) {
    try {
      NamePattern pattern{QString::fromUtf8(text)};
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), kInvalidArgument) << text;
      EXPECT_EQ(e.source(), kLibrarySource);
    }
  }
}

}  // namespace
}  // namespace ombrix
