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
  bool matches;
};

const Case kCases[] = {
    {"*.txt", "notes.txt", true},
    {"*.txt", "NOTES.TXT", true},
    {"*.TXT", "notes.Txt", true},
    {"*.txt", "notes.txt.bak", false},
    {"*.txt", ".txt", true},
    {"*.txt", "txt", false},
    {"*", "anything", true},
    {"*", ".hidden", true},
    {"*.*", "Makefile", true},
    {"*.*", "a.b", true},
    {"  *.*  ", "README", true},
    {"*.txt;*.md", "readme.md", true},
    {"*.txt; *.md ", "readme.MD", true},
    {"*.txt;*.md", "readme.rst", false},
    {"?.c", "a.c", true},
    {"?.c", "ab.c", false},
    {"?.c", ".c", false},
    {"a?c",
     "a\xc3\xa9"
     "c",
     true},  // '?' is one character, not one byte
    {"a*b*c", "aXXbYYc", true},
    {"a*b*c", "aXXbYY", false},
    {"a*b*c", "abcbc", true},
    {"*a*a*a*", "banana!", true},
    {"*a*a*a*a*", "banana", false},
    {"report", "REPORT", true},
    {"report", "report1", false},
    {"report", "a report", false},
    {"**.log", "x.log", true},
    {"\xc3\x89t\xc3\xa9.txt", "\xc3\xa9T\xc3\x89.TXT", true},  // É/é fold together
    {"stra\xc3\x9f"
     "e*",
     "STRA\xe1\xba\x9e"
     "E.txt",
     true},                                                           // ß and capital ẞ
    {"\xce\xa3*", "\xcf\x83\xce\xbf\xcf\x86\xce\xaf\xce\xb1", true},  // Σ against σ
    {"\xcf\x82", "\xce\xa3", true},                                   // final ς folds to σ
    {"k*",
     "\xe2\x84\xaa"
     "elvin",
     true},  // Kelvin sign folds to k
    {"s*",
     "\xc5\xbf"
     "x",
     true},  // long s folds to s
    {"\xc3\xa9*", "e.txt", false},
    {"*.txt", "caf\xe9.txt", true},     // not UTF-8, still matched
    {"caf?.txt", "caf\xe9.txt", true},  // the stray byte is one character
    {"caf\xc3\xa9.txt", "caf\xe9.txt", false},
    {"*.txt", "", false},
};

TEST(NamePattern, MatchesCases) {
  for (const Case& c : kCases) {
    const NamePattern pattern(QString::fromUtf8(c.pattern));
    EXPECT_EQ(pattern.matches(c.name), c.matches) << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
  }
}

// The byte matcher takes shortcuts for ASCII names; the text matcher is the
// general one, so the two must agree on every case.
TEST(NamePattern, TextMatcherAgrees) {
  for (const Case& c : kCases) {
    const NamePattern pattern(QString::fromUtf8(c.pattern));
    EXPECT_EQ(pattern.matchesText(decodeName(c.name)), c.matches) << c.pattern << " / " << c.name;
  }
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
