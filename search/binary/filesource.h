// SPDX-License-Identifier: MIT
// Inside the library: where the binary readers get a file's bytes from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/types.h>

namespace ombrix {

// What one read gave: a count of bytes, 0 at the end, or the system's error
// number when it failed.
struct ReadResult {
  size_t count = 0;
  int error = 0;
};

// The bytes of one file as pread gives them. size() is what the file held
// when it was opened and is all a reader may rely on; the file itself may
// be cut short or grow meanwhile, and then readAt() gives fewer bytes than
// asked for (see BlockReader).
class FileSource {
 public:
  virtual ~FileSource() = default;
  virtual uint64_t size() const = 0;
  // Reads up to length bytes at offset, as pread does.
  virtual ReadResult readAt(void* buffer, size_t length, uint64_t offset) = 0;
};

// The regular file open for reading on fd, which the caller keeps.
class FdSource final : public FileSource {
 public:
  FdSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
  uint64_t size() const override { return m_size; }
  ReadResult readAt(void* buffer, size_t length, uint64_t offset) override;

 private:
  int m_fd;
  uint64_t m_size;
};

// A file image already in memory, which the caller keeps alive.
class MemorySource final : public FileSource {
 public:
  explicit MemorySource(std::span<const unsigned char> data) : m_data(data) {}
  uint64_t size() const override { return m_data.size(); }
  ReadResult readAt(void* buffer, size_t length, uint64_t offset) override;

 private:
  std::span<const unsigned char> m_data;
};

}  // namespace ombrix
