// SPDX-License-Identifier: MIT
#include "findfilters.h"

#include "messages.h"

#include <QRegularExpression>

#include <limits>

namespace ombrix::cli {
namespace {

// Turns the filter options of a parsed command line into one CSearchOptions. addFilterOptions()
// declares the options and has to run before the line is parsed; filterOptions() then reads their
// values back, with types(), applySize() and pointInTime() doing the parsing, and a value they
// cannot read ends it with a UsageError. Both halves look the options up by the names below. An
// option given more than once is combined: types add up, sizes and times narrow the range, and
// name patterns are gathered.
const QString kType = QStringLiteral("type");
const QString kSize = QStringLiteral("size");
const QString kChangedWithin = QStringLiteral("changed-within");
const QString kChangedBefore = QStringLiteral("changed-before");
const QString kExclude = QStringLiteral("exclude");
const QString kMaxDepth = QStringLiteral("max-depth");
const QString kExports = QStringLiteral("exports");

// Gathers the types of every -t, and of every part between commas, into one set: "-t f,l -t d"
// gives File, SymbolicLink and Folder. Names are compared with their case, and split() keeps empty
// parts, so "f," is refused just as an unknown name is.
CSearchOptions::EntryTypes types(const CommandLine& line) {
  CSearchOptions::EntryTypes types;
  for (const QString& value : line.values(kType)) {
    for (const QString& name : value.split(u',')) {
      if (name == u"f" || name == u"file")
        types |= CSearchOptions::File;
      else if (name == u"d" || name == u"dir" || name == u"directory")
        types |= CSearchOptions::Folder;
      else if (name == u"l" || name == u"symlink")
        types |= CSearchOptions::SymbolicLink;
      else if (name == u"o" || name == u"other")
        types |= CSearchOptions::Other;
      else
        throw line.usageError(Messages::tr("invalid type '%1' (f, d, l or o)").arg(name));
    }
  }
  return types;
}

// "+10M", "-1ki", "500b": at least, at most or exactly so many bytes, with
// fd's units, base ten and base two, in any case.
void applySize(const CommandLine& line, const QString& text, CSearchOptions& options) {
  // The sign may be left out but the unit may not: "10" alone does not match.
  static const QRegularExpression syntax(QStringLiteral("^([+-]?)([0-9]+)([a-z]+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = syntax.match(text);
  const auto invalid = [&] {
    return line.usageError(Messages::tr("invalid size '%1' (such as +10M, -1ki or 500b)").arg(text));
  };
  if (!m.hasMatch()) throw invalid();
  const QString unit = m.captured(3).toLower();
  static const struct {
    const char* name;
    qint64 bytes;
  } kUnits[] = {
      {"b", 1},
      {"k", 1000},
      {"kb", 1000},
      {"m", 1000'000},
      {"mb", 1000'000},
      {"g", 1000'000'000},
      {"gb", 1000'000'000},
      {"t", 1000'000'000'000},
      {"tb", 1000'000'000'000},
      {"ki", qint64{1} << 10},
      {"kib", qint64{1} << 10},
      {"mi", qint64{1} << 20},
      {"mib", qint64{1} << 20},
      {"gi", qint64{1} << 30},
      {"gib", qint64{1} << 30},
      {"ti", qint64{1} << 40},
      {"tib", qint64{1} << 40},
  };
  // Stays 0 when no unit matches, which the check below takes as invalid.
  qint64 scale = 0;
  for (const auto& u : kUnits)
    if (unit == QLatin1String(u.name)) scale = u.bytes;
  bool ok = false;
  const qint64 number = m.captured(2).toLongLong(&ok);
  // Dividing the limit, rather than multiplying first, keeps number * scale from overflowing: with
  // "t" the limit is 9223372, so 9223373t is refused. The test for 0 has to come before the
  // division. ok is false when the digits alone do not fit 64 bits.
  if (scale == 0 || !ok || number > std::numeric_limits<qint64>::max() / scale) throw invalid();
  const qint64 bytes = number * scale;
  const QString sign = m.captured(1);
  // Several sizes must all hold.
  if (sign != u"-") options.minSize = std::max(options.minSize.value_or(0), bytes);
  // Without a sign both this line and the one before it apply, so "500b" sets both bounds to 500.
  // "+1k" and "+2k" together leave a minimum of 2000. value_or(bytes) lets the first maximum stand
  // as it is; a default of 0 would hold it at 0.
  if (sign != u"+") options.maxSize = std::min(options.maxSize.value_or(bytes), bytes);
}

// Seconds in each unit of a duration, as fd spells them: a month is a
// twelfth and a year the mean of the Julian calendar's.
qint64 unitSeconds(const QString& unit) {
  static const struct {
    const char* names;
    qint64 seconds;
  } kUnits[] = {
      {"s sec secs second seconds", 1}, {"m min mins minute minutes", 60},
      {"h hr hrs hour hours", 3600},    {"d day days", 86400},
      {"w week weeks", 604800},         {"M month months", 2630016},
      {"y year years", 31557600},
  };
  // Whole words are compared, with their case, since "m" is a minute and "M" a month.
  for (const auto& u : kUnits)
    if (QString::fromLatin1(u.names).split(u' ').contains(unit)) return u.seconds;
  // No unit is 0 seconds long, so 0 tells pointInTime() that the word is unknown.
  return 0;
}

// A point in time: a duration before now ("2d", "12h", "1w 3d"), a date or
// a date and time in the local zone ("2024-01-31", "2024-01-31 10:00:00"),
// one with its zone (RFC 3339), or seconds since 1970 ("@1700000000").
QDateTime pointInTime(const CommandLine& line, const QString& option, const QString& text, const QDateTime& now) {
  const auto invalid = [&] {
    return line.usageError(
        Messages::tr("invalid time '%1' for --%2 (a duration such as 2d or 12h, or a date such as 2024-01-31)")
            .arg(text, option));
  };
  static const QRegularExpression seconds(QStringLiteral("^@(-?[0-9]+)$"));
  static const QRegularExpression date(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}([ T].*)?$"));
  // \G ties each match to the end of the one before, so the matching stops at the first text that
  // is not a number with a unit instead of skipping over it. "1w 3d" and "1w3d" both give two
  // parts.
  static const QRegularExpression part(QStringLiteral("\\G\\s*([0-9]+)\\s*([a-zA-Z]+)"));
  if (const QRegularExpressionMatch m = seconds.match(text); m.hasMatch()) {
    bool ok = false;
    const qint64 value = m.captured(1).toLongLong(&ok);
    // QDateTime holds milliseconds in 64 bits.
    if (!ok || value > std::numeric_limits<qint64>::max() / 1000 || value < std::numeric_limits<qint64>::min() / 1000)
      throw invalid();
    return QDateTime::fromSecsSinceEpoch(value);
  }
  // The pattern only tells a date from a duration by its shape. Whether the day exists is for
  // fromString() to say, so 2024-02-30 is refused here and never tried as a duration.
  if (date.match(text).hasMatch()) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid()) throw invalid();
    return time;
  }
  qint64 total = 0;
  qsizetype end = 0;
  for (QRegularExpressionMatchIterator it = part.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    bool ok = false;
    const qint64 count = m.captured(1).toLongLong(&ok);
    const qint64 unit = unitSeconds(m.captured(2));
    // A century of millennia is far more than anyone means.
    constexpr qint64 kMostSeconds = qint64{100'000} * 31557600;
    // The order matters: unit is known not to be 0 before it divides. Since count * unit and total
    // each stay within kMostSeconds, neither the product nor the sum can overflow. "100000y" just
    // reaches the limit and passes, while "100000y 1s" fails on the sum.
    if (!ok || unit == 0 || count > kMostSeconds / unit || total + count * unit > kMostSeconds) throw invalid();
    total += count * unit;
    end = m.capturedEnd();
  }
  // end is 0 when not even one part matched, as for an empty text. Otherwise only white space may
  // follow the last part: "2d 5" leaves " 5" and is refused.
  if (end == 0 || !text.mid(end).trimmed().isEmpty()) throw invalid();
  // "1w 3d" adds up to 604800 + 259200 = 864000 seconds before now.
  return now.addSecs(-total);
}

}  // namespace

// Only declares the options; their values are not checked until filterOptions() reads them.
void addFilterOptions(CommandLine& line) {
  line.addOption(QCommandLineOption({QStringLiteral("t"), kType},
                                    Messages::tr("print only entries of TYPE: f (file), d (folder), l (symbolic "
                                                 "link) or o (other); several as f,l"),
                                    QStringLiteral("TYPE")));
  line.addOption(QCommandLineOption({QStringLiteral("S"), kSize},
                                    Messages::tr("print only entries of at least (+) or at most (-) SIZE bytes, or "
                                                 "exactly SIZE; units b, k, m, g, t (of 1000) and ki, mi, gi, ti "
                                                 "(of 1024), as +10M or -1ki"),
                                    QStringLiteral("SIZE")));
  line.addOption(QCommandLineOption(kChangedWithin,
                                    Messages::tr("print only entries changed after TIME: a duration before now "
                                                 "(2d, 12h, 1w 3d) or a date (2024-01-31, '2024-01-31 10:00:00')"),
                                    QStringLiteral("TIME")));
  line.addOption(QCommandLineOption(kChangedBefore, Messages::tr("print only entries changed before TIME"),
                                    QStringLiteral("TIME")));
  line.addOption(QCommandLineOption({QStringLiteral("E"), kExclude},
                                    Messages::tr("leave out entries whose names match PATTERN, and folders "
                                                 "with all below them; may be given more than once"),
                                    QStringLiteral("PATTERN")));
  line.addOption(QCommandLineOption({QStringLiteral("d"), kMaxDepth},
                                    Messages::tr("print entries at most N levels below each FOLDER (1: its own "
                                                 "entries); implies -s"),
                                    QStringLiteral("N")));
  line.addOption(QCommandLineOption(kExports,
                                    Messages::tr("print only files that export a name matching PATTERN (ELF "
                                                 "symbols, DLL exports; case counts); with --json, the names too"),
                                    QStringLiteral("PATTERN")));
}

// Looks at whether the option was given, not at its value, so findCommand() walks subfolders for
// "-d 1" too.
bool limitsDepth(const CommandLine& line) { return line.isSet(kMaxDepth); }

// Every duration counts back from the same now, so that --changed-within and --changed-before are
// measured from one instant.
CSearchOptions filterOptions(const CommandLine& line, const QDateTime& now) {
  CSearchOptions options;
  if (line.isSet(kType)) options.types = types(line);
  for (const QString& size : line.values(kSize)) applySize(line, size, options);
  for (const QString& time : line.values(kChangedWithin)) {
    const QDateTime after = pointInTime(line, kChangedWithin, time, now);
    // The latest time wins, as every limit must hold: "2d" and "12h" together leave 12h. A time
    // that is not valid yet means no limit so far, and the first one is taken as it is.
    if (!options.modifiedAfter.isValid() || after > options.modifiedAfter) options.modifiedAfter = after;
  }
  for (const QString& time : line.values(kChangedBefore)) {
    const QDateTime before = pointInTime(line, kChangedBefore, time, now);
    // Here the earliest time wins: "1d" and "1w" together leave 1w.
    if (!options.modifiedBefore.isValid() || before < options.modifiedBefore) options.modifiedBefore = before;
  }
  options.excludedNames = line.values(kExclude);
  if (line.isSet(kMaxDepth)) {
    bool ok = false;
    const QString text = line.value(kMaxDepth);
    // value() gives the last -d when there are several. ok is false for text that is no number and
    // for one too large for an int.
    options.maxDepth = text.toInt(&ok);
    if (!ok || options.maxDepth < 0) throw line.usageError(Messages::tr("invalid depth '%1' (0 or more)").arg(text));
  }
  const QStringList exports = line.values(kExports);
  // Several --exports become one pattern: "a*" and "b*" give "a*;b*". findCommand() takes an empty
  // pattern to mean that exports are not searched, so a blank value is refused below instead of
  // dropping the filter unnoticed.
  options.exportPattern = exports.join(u';');
  if (line.isSet(kExports) && options.exportPattern.trimmed().isEmpty())
    throw line.usageError(Messages::tr("--exports needs a PATTERN"));
  return options;
}

}  // namespace ombrix::cli
