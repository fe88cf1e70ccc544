/*
 * Serves response bodies that live in files. BodyFile wraps a descriptor and its size, reading
 * with pread at an offset and appending with pwrite at its size. DownloadSpool gathers a
 * download's bytes in memory until they pass memory_bytes, then moves them into an unnamed
 * temporary file written in pieces of kAppendBytes. finish hands over whichever of the two holds
 * the body.
 */
#include "host/body_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace corvane::host {
namespace {

// A spooled file is written in pieces of this size: few system calls, little memory.
constexpr std::size_t kAppendBytes = 64 * 1024;

// Reads errno when it throws, so it must be called straight after the failing call.
[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

std::filesystem::path temporary_folder() {
  std::error_code ignored;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
  // An error from temp_directory_path leaves the path empty, and /tmp is used instead.
  return folder.empty() ? std::filesystem::path("/tmp") : folder;
}

}  // namespace

std::shared_ptr<BodyFile> BodyFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  // A descriptor that is not a regular file is closed again before nothing is returned; the size
  // kept is the one at this moment.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<BodyFile>(new BodyFile(fd, static_cast<std::uint64_t>(status.st_size)));
}

int open_unnamed_file(const std::filesystem::path& folder) {
  // A file made without a name cannot be left behind by any end of the process.
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without such files: a named one, unlinked at once.
  std::string name = (folder / ".corvane-XXXXXX").string();
  // mkostemp rewrites the XXXXXX in place, so the name needs a writable copy with its terminating
  // zero.
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int named = ::mkostemp(buffer.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(buffer.data());
  return named;
}

std::shared_ptr<BodyFile> BodyFile::temporary() {
  const int fd = open_unnamed_file(temporary_folder());
  if (fd < 0) fail("a temporary file for a download could not be made");
  return std::shared_ptr<BodyFile>(new BodyFile(fd, 0));
}

BodyFile::~BodyFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t BodyFile::read(std::uint64_t offset, std::span<char> into) const {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t n = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
    // An interrupted read is retried; zero bytes means the end of the file, so a read past it
    // gives 0.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("a download file could not be read");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void BodyFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    // Writes at size_ rather than at the file position, and loops because pwrite may take only
    // part of the bytes.
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("a download could not be written to its temporary file");
    size_ += static_cast<std::uint64_t>(n);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

DownloadSpool::DownloadSpool(std::size_t memory_bytes, const std::atomic<bool>* stop)
    : memory_bytes_(memory_bytes), stop_(stop) {}

void DownloadSpool::write(std::string_view bytes) {
  if (stop_ != nullptr && *stop_) throw ClientGone("the server is stopping");
  pending_.append(bytes);
  if (!file_) {
    // With memory_bytes 1000, writes of 600 and then 500 bytes make pending_ 1100 bytes on the
    // second, so a file is made and all 1100 bytes are written to it.
    if (pending_.size() <= memory_bytes_) return;
    // Too large to keep in memory: from here on the download lives in a file.
    file_ = BodyFile::temporary();
  } else if (pending_.size() < kAppendBytes) {
    // Once a file exists, bytes wait until kAppendBytes of them have gathered.
    return;
  }
  file_->append(pending_);
  pending_.clear();
  // After the first spill, pending_ may have grown past the memory bound; shrinking gives that
  // memory back while keeping room for one piece.
  if (pending_.capacity() > 2 * kAppendBytes) {
    pending_.shrink_to_fit();
    pending_.reserve(kAppendBytes);
  }
}

DownloadSpool::Body DownloadSpool::finish() {
  Body body;
  if (file_) {
    file_->append(pending_);
    pending_ = std::string();
    body.file = std::move(file_);
  } else {
    body.memory = std::move(pending_);
    pending_ = std::string();
  }
  return body;
}

}  // namespace corvane::host
