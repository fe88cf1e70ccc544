#pragma once

// Response bodies that are sent from a file rather than held in memory: a report file as it
// lies on disk, or a download that its writer spooled into a temporary file. The I/O threads
// read such a file a piece at a time, as the socket takes the bytes, so that neither a large
// file nor a slow reader costs more than one piece of memory, a worker or a database
// connection.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/byte_sink.h"

namespace corvane::host {

// A new empty file in the folder, open for reading and writing, that has no name: it is gone
// when it is closed, also when the process ends without closing it. Gives its descriptor, or
// -1 with errno set when none can be made.
int open_unnamed_file(const std::filesystem::path& folder);

// An open file of a known size, closed when the last holder lets go of it.
class BodyFile {
 public:
  // A regular file opened for reading, its size taken now; nothing when it cannot be opened
  // or is not a regular file.
  static std::shared_ptr<BodyFile> open(const std::filesystem::path& path);
  // An empty file of the system's temporary folder (TMPDIR, else /tmp) that has no name:
  // it is gone when it is closed, also when the process ends without closing it. Throws
  // std::system_error when none can be made.
  static std::shared_ptr<BodyFile> temporary();

  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  std::uint64_t size() const { return size_; }
  // Up to into.size() bytes from the offset; fewer only at the end of the file (none past
  // it). Throws std::system_error when the file cannot be read.
  std::size_t read(std::uint64_t offset, std::span<char> into) const;
  // Adds the bytes at the end (of a temporary file). Throws std::system_error when they
  // cannot be written whole (a full disk).
  void append(std::string_view bytes);

 private:
  BodyFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Where a download's writer puts its bytes before any of them is sent: in memory up to a
// bound, and once the download outgrows it, in a temporary file. The writer thus runs at the
// speed of its query, and what it holds (its database connection) goes back as soon as it
// has written the last row, however slowly the browser then reads.
class DownloadSpool final : public ByteSink {
 public:
  // `stop`, when given, ends the writing (with ClientGone) once it is set: a server that
  // stops does not wait for a long query to be written out.
  explicit DownloadSpool(std::size_t memory_bytes, const std::atomic<bool>* stop = nullptr);

  void write(std::string_view bytes) override;

  // What was written: in memory (`file` empty), or in the file (`memory` empty).
  struct Body {
    std::string memory;
    std::shared_ptr<BodyFile> file;
  };
  // Writes out what is gathered and hands the body over; the spool is empty after it.
  Body finish();

 private:
  std::size_t memory_bytes_;
  const std::atomic<bool>* stop_;
  // The whole body while it fits in memory; after that the bytes not yet appended to the
  // file, gathered so that the file is written in large pieces.
  std::string pending_;
  std::shared_ptr<BodyFile> file_;
};

}  // namespace corvane::host
