// SPDX-License-Identifier: MIT
// A record: the stamps (seconds and nanoseconds of the mtime and of the
// ctime), the count of entries, then each entry as the length of the part of
// its name that it shares with the name before it, the length of the rest,
// its kind, a folder's inode as a variable-length number, and the rest of
// the name. Names in byte order share long beginnings (file0001, file0002,
// ...), which keeps the records small without a compressor.
#include "index/folderrecord.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace ombrix {

namespace {

constexpr size_t kStampsSize = size_t{2} * (8 + 4);
constexpr size_t kHeaderSize = kStampsSize + 4;
constexpr size_t kEntryMinimum = 3;  // the two lengths and the kind
constexpr int64_t kDefaultMargin = int64_t{2'000'000'000};

std::atomic<int64_t> g_margin{kDefaultMargin};

template <typename T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

template <typename T>
T get(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

void putStamp(std::string& out, const Stamp& s) {
  put<int64_t>(out, s.seconds);
  put<uint32_t>(out, s.nanoseconds);
}

Stamp getStamp(const char* p) { return Stamp{get<int64_t>(p), get<uint32_t>(p + 8)}; }

Stamp fromStatx(const struct statx_timestamp& t) { return Stamp{t.tv_sec, t.tv_nsec}; }

// The stamp margin nanoseconds before at, without overflowing.
Stamp minus(Stamp at, int64_t nanoseconds) {
  const int64_t seconds = nanoseconds / 1'000'000'000;
  const auto rest = static_cast<uint32_t>(nanoseconds % 1'000'000'000);
  if (at.seconds < INT64_MIN + seconds + 1) return Stamp{INT64_MIN, 0};
  at.seconds -= seconds;
  if (at.nanoseconds < rest) {
    at.seconds -= 1;
    at.nanoseconds += 1'000'000'000;
  }
  at.nanoseconds -= rest;
  return at;
}

}  // namespace

FolderStamps stampsOf(const struct statx& status) {
  return FolderStamps{fromStatx(status.stx_mtime), fromStatx(status.stx_ctime)};
}

bool settledBefore(const FolderStamps& stamps, Stamp listedAt) {
  const Stamp limit = minus(listedAt, settleMarginNanoseconds());
  return stamps.mtime < limit && stamps.ctime < limit;
}

int64_t settleMarginNanoseconds() { return g_margin.load(std::memory_order_relaxed); }

void setSettleMarginNanoseconds(int64_t margin) { g_margin.store(margin < 0 ? kDefaultMargin : margin); }

Stamp stampNow() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Stamp{now.tv_sec, static_cast<uint32_t>(now.tv_nsec)};
}

bool isEntryName(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

FolderRecordWriter::FolderRecordWriter(std::string& out, const FolderStamps& stamps) : m_out(out), m_start(out.size()) {
  putStamp(m_out, stamps.mtime);
  putStamp(m_out, stamps.ctime);
  put<uint32_t>(m_out, 0);  // the count, set by finish()
}

void FolderRecordWriter::add(std::string_view name, EntryKind kind, uint64_t inode) {
  // A folder that changes while it is read may list a name twice; such a
  // listing is not kept.
  if (!m_valid || !isEntryName(name) || (m_count > 0 && name <= std::string_view(m_previous)) ||
      kind == EntryKind::Unknown || m_count == UINT32_MAX) {
    m_valid = false;
    return;
  }
  size_t shared = 0;
  const size_t most = std::min(name.size(), m_previous.size());
  while (shared < most && name[shared] == m_previous[shared]) ++shared;
  // The first entry shares nothing, and one name never repeats, so at least
  // one byte of each name follows its shared part.
  m_out += static_cast<char>(shared);
  m_out += static_cast<char>(name.size() - shared);
  m_out += static_cast<char>(kind);
  if (kind == EntryKind::Folder) {
    for (; inode >= 0x80; inode >>= 7) m_out += static_cast<char>((inode & 0x7F) | 0x80);
    m_out += static_cast<char>(inode);
  }
  m_out.append(name.substr(shared));
  m_previous.assign(name);
  ++m_count;
}

bool FolderRecordWriter::finish() {
  if (!m_valid) {
    m_out.resize(m_start);
    return false;
  }
  std::memcpy(m_out.data() + m_start + kStampsSize, &m_count, 4);
  return true;
}

bool FolderRecordReader::open(std::string_view record) {
  m_bytes = record;
  m_pos = kHeaderSize;
  m_read = 0;
  m_nameLength = 0;
  m_failed = false;
  if (record.size() < kHeaderSize) return fail();
  m_stamps.mtime = getStamp(record.data());
  m_stamps.ctime = getStamp(record.data() + 12);
  m_count = get<uint32_t>(record.data() + kStampsSize);
  if (m_stamps.mtime.nanoseconds >= 1'000'000'000 || m_stamps.ctime.nanoseconds >= 1'000'000'000) return fail();
  // Each entry takes at least its three bytes and one of its name.
  if (m_count > (record.size() - kHeaderSize) / (kEntryMinimum + 1)) return fail();
  return true;
}

bool FolderRecordReader::next(std::string_view& name, EntryKind& kind, uint64_t& inode) {
  if (m_failed) return false;
  if (m_read == m_count) {
    if (m_pos != m_bytes.size()) return fail();
    return false;
  }
  if (m_bytes.size() - m_pos < kEntryMinimum) return fail();
  const auto shared = static_cast<unsigned char>(m_bytes[m_pos]);
  const auto rest = static_cast<unsigned char>(m_bytes[m_pos + 1]);
  const auto kindByte = static_cast<unsigned char>(m_bytes[m_pos + 2]);
  m_pos += kEntryMinimum;
  if (shared > m_nameLength || rest == 0 || shared + rest > 255) return fail();
  switch (static_cast<EntryKind>(kindByte)) {
    case EntryKind::Regular:
    case EntryKind::Folder:
    case EntryKind::Link:
    case EntryKind::Other: break;
    default: return fail();
  }
  kind = static_cast<EntryKind>(kindByte);
  inode = 0;
  if (kind == EntryKind::Folder) {
    for (int shift = 0;; shift += 7) {
      if (m_pos == m_bytes.size() || shift > 63) return fail();
      const auto byte = static_cast<unsigned char>(m_bytes[m_pos++]);
      if (shift == 63 && byte > 1) return fail();
      inode |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
    }
  }
  if (m_bytes.size() - m_pos < rest) return fail();
  const char* suffix = m_bytes.data() + m_pos;
  // In byte order, each name after the one before: at the first byte that
  // differs from the previous name it is larger, or it is the longer one.
  // Names are short, so a loop beats calls to memcmp and memchr here.
  if (m_read > 0) {
    int order = 0;
    const size_t common = std::min<size_t>(rest, m_nameLength - shared);
    for (size_t i = 0; i < common && order == 0; ++i)
      order = static_cast<unsigned char>(suffix[i]) - static_cast<unsigned char>(m_name[shared + i]);
    if (order < 0 || (order == 0 && rest <= m_nameLength - shared)) return fail();
  }
  for (size_t i = 0; i < rest; ++i) {
    const char c = suffix[i];
    if (c == '/' || c == '\0') return fail();
    m_name[shared + i] = c;
  }
  m_nameLength = shared + rest;
  m_name[m_nameLength] = '\0';
  m_pos += rest;
  name = std::string_view(m_name, m_nameLength);
  if (name == "." || name == "..") return fail();
  ++m_read;
  return true;
}

}  // namespace ombrix
