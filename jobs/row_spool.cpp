/*
 * Keeps report rows in an unnamed temporary file and reads chosen runs of them back. append
 * encodes a whole row into encoded_ (a cell count, then a kind byte and value per cell), put
 * writes it at the end of the file and advances written_, and append returns where the row began.
 * Callers keep these offsets as SpoolRange entries. read seeks to each range, decodes rows until
 * rows.shown is used up, passes each through the transform and then to the visitor, and finally
 * seeks back to the end so the next append continues there.
 */
#include "jobs/row_spool.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "host/body_file.h"

namespace corvane::jobs {
namespace {

// Each cell is a kind byte and its value: whole numbers and moments as variable-length
// numbers (zigzag, so that small negative values stay short), decimals as their eight bytes,
// texts as their length and bytes.
enum Kind : unsigned char { kNull = 0, kWhole = 1, kDecimal = 2, kText = 3, kMoment = 4 };

// The stream is fully buffered with this size (1 MiB), so many small row writes become few system
// writes.
inline constexpr std::size_t kBufferSize = 1 << 20;

// Maps signed values to unsigned ones, small magnitudes first: 0 → 0, -1 → 1, 1 → 2, -2 → 3.
std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// The inverse of zigzag: 1 gives 0 ^ -1 = -1, and 2 gives 1 ^ 0 = 1.
std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Writes seven bits per byte, low bits first, and sets the high bit while more bytes follow. For
// example, 300 becomes 0xAC 0x02.
void append_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out += static_cast<char>(value | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

}  // namespace

RowSpool::RowSpool(const std::filesystem::path& folder) : folder_(folder) {
  const int fd = host::open_unnamed_file(folder);
  if (fd < 0)
    throw std::runtime_error("Cannot create the temporary file of the report's rows in " + folder.string() + ": " +
                             std::strerror(errno));
  // "w+b" lets the same stream both write and read back. If fdopen fails, no FILE owns the
  // descriptor, so it is closed here.
  file_ = fdopen(fd, "w+b");
  if (file_ == nullptr) {
    close(fd);
    throw std::runtime_error("Cannot open the temporary file of the report's rows: " + std::string(std::strerror(errno)));
  }
  // setvbuf must run before any I/O on the stream, so it comes right after the open.
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

RowSpool::~RowSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

void RowSpool::put(const void* bytes, std::size_t size) {
  if (std::fwrite(bytes, 1, size, file_) != size)
    throw std::runtime_error("Cannot write the temporary file of the report's rows in " + folder_.string() + ": " +
                             std::strerror(errno));
  // written_ equals the file's size only because every write lands at the end, which read restores
  // before it returns.
  written_ += size;
}

void RowSpool::get(void* bytes, std::size_t size) {
  if (std::fread(bytes, 1, size, file_) != size)
    throw std::runtime_error("Cannot read the temporary file of the report's rows back");
}

// A 64-bit value needs at most ten bytes (shifts 0 to 63). A continuation bit still set after that
// means the data is corrupt.
std::uint64_t RowSpool::get_varint() {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const int c = std::getc(file_);
    if (c == EOF) throw std::runtime_error("Cannot read the temporary file of the report's rows back");
    value |= static_cast<std::uint64_t>(c & 0x7F) << shift;
    if ((c & 0x80) == 0) return value;
  }
  throw std::runtime_error("The temporary file of the report's rows is damaged");
}

std::uint64_t RowSpool::append(const std::vector<Cell>& row) {
  encoded_.clear();
  append_varint(encoded_, row.size());
  for (const Cell& cell : row) {
    if (const auto* whole = std::get_if<std::int64_t>(&cell)) {
      encoded_ += static_cast<char>(kWhole);
      append_varint(encoded_, zigzag(*whole));
    } else if (const auto* decimal = std::get_if<double>(&cell)) {
      encoded_ += static_cast<char>(kDecimal);
      char bytes[sizeof(double)];
      std::memcpy(bytes, decimal, sizeof bytes);
      encoded_.append(bytes, sizeof bytes);
    } else if (const auto* text = std::get_if<std::string>(&cell)) {
      encoded_ += static_cast<char>(kText);
      append_varint(encoded_, text->size());
      encoded_ += *text;
    } else if (const auto* moment = std::get_if<data::DateTime>(&cell)) {
      encoded_ += static_cast<char>(kMoment);
      append_varint(encoded_, zigzag(moment->seconds()));
    } else {
      encoded_ += static_cast<char>(kNull);
    }
  }
  // The offset is taken before the write, so it points to the row's count byte.
  const std::uint64_t at = written_;
  put(encoded_.data(), encoded_.size());
  return at;
}

// left counts down across all ranges, so a detail limit can stop reading partway through a range.
void RowSpool::read(const SpooledRows& rows, const std::function<void(const std::vector<Cell>&)>& visit) {
  std::int64_t left = rows.shown;
  for (const SpoolRange& range : rows.ranges) {
    if (left <= 0) break;
    // Seeking also hands the written rows still in the buffer to the file before reading.
    if (fseeko(file_, static_cast<off_t>(range.offset), SEEK_SET) != 0)
      throw std::runtime_error("Cannot read the temporary file of the report's rows back: " +
                               std::string(std::strerror(errno)));
    for (std::int64_t n = 0; n < range.rows && left > 0; ++n, --left) {
      // row_ is reused for every row and resized to each row's own cell count.
      row_.resize(static_cast<std::size_t>(get_varint()));
      for (Cell& cell : row_) {
        // If getc returns EOF (-1), no case matches, so a truncated file is reported as damaged.
        const int kind = std::getc(file_);
        switch (kind) {
          case kWhole: cell = unzigzag(get_varint()); break;
          case kDecimal: {
            double value = 0;
            get(&value, sizeof value);
            cell = value;
            break;
          }
          case kText: {
            std::string text(static_cast<std::size_t>(get_varint()), '\0');
            get(text.data(), text.size());
            cell = std::move(text);
            break;
          }
          case kMoment: cell = data::DateTime::from_seconds(unzigzag(get_varint())); break;
          case kNull: cell = data::Null{}; break;
          default: throw std::runtime_error("The temporary file of the report's rows is damaged");
        }
      }
      // The transform changes the row before the visitor sees it.
      if (transform_) transform_(row_);
      visit(row_);
    }
  }
  // Rows appended after a read go to the end again.
  fseeko(file_, 0, SEEK_END);
}

}  // namespace corvane::jobs
