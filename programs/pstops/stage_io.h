// The byte plumbing of the PostScript stage: a gathering writer on a
// descriptor, which writes the document's own bytes straight from where the
// reader has them, and an anonymous temporary file for the pages that must
// wait (reverse order, repeated copies, a prolog read ahead).
//
// Neither reports anything: a failed write or read is remembered (errno)
// and every later call does nothing, so callers check once at the end or
// where stopping early matters.
#ifndef ORVEX_PROGRAMS_PSTOPS_STAGE_IO_H_
#define ORVEX_PROGRAMS_PSTOPS_STAGE_IO_H_

#include <sys/uio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::pstops {

class Output {
 public:
  explicit Output(int fd);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Copies `bytes`, for text that may change before the output is flushed.
  void Write(std::string_view bytes);
  // Takes `bytes` by reference, without a copy: they must stay as they are
  // until the next Flush.
  void Lend(std::string_view bytes);
  // Writes out everything written or lent so far.
  bool Flush();
  // 0, or the errno of the first failed write.
  int error() const { return error_; }

 private:
  void Add(const char* data, size_t size);

  int fd_;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  // What Flush writes, in order: stretches of buffer_ and lent bytes.
  std::vector<iovec> pieces_;
  size_t pending_ = 0;
};

// A file with no name: it disappears when the object goes, also when the
// process is killed. It lives in $TMPDIR (else /tmp) and only its owner can
// read it.
class TempFile {
 public:
  // Null with errno set when no file could be made.
  static std::unique_ptr<TempFile> Create();
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Append(std::string_view bytes);
  uint64_t size() const { return size_; }
  // Copies bytes [offset, offset + length) to `out`; false when reading failed.
  bool CopyTo(Output& out, uint64_t offset, uint64_t length);
  int error() const { return error_; }

 private:
  explicit TempFile(int fd);
  bool FlushAppends();

  int fd_;
  int error_ = 0;
  uint64_t size_ = 0;
  std::string pending_;
  // Where CopyTo reads to, made at its first call.
  std::unique_ptr<char[]> readBuffer_;
};

// Bytes kept in memory while they are few and in a temporary file beyond
// that, for text that must be read ahead before it can be written.
class Spool {
 public:
  explicit Spool(size_t memoryLimit) : memoryLimit_(memoryLimit) {}

  // False when the bytes outgrew memory and no temporary file could be made
  // or written.
  bool Append(std::string_view bytes);
  uint64_t size() const { return file_ ? file_->size() : memory_.size(); }
  bool CopyTo(Output& out, uint64_t offset, uint64_t length);
  int error() const { return error_; }

 private:
  size_t memoryLimit_;
  std::string memory_;
  std::unique_ptr<TempFile> file_;
  int error_ = 0;
};

}  // namespace orvex::pstops

#endif  // ORVEX_PROGRAMS_PSTOPS_STAGE_IO_H_
