/*
 * Gathers output bytes into writev calls and holds bytes that must wait, in memory or in an
 * unnamed temporary file. Output lists pieces in stream order, pointing into its own buffer or at
 * the caller's memory, until Flush sends them. Spool starts in memory and moves to a TempFile once
 * past its limit; both copy ranges back through Output::Write. The first error sticks, and later
 * writes and appends then do nothing.
 */
#include "programs/pstops/stage_io.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/helpers.h"
#include "util/temp_file.h"

namespace orvex::pstops {
namespace {

// Copied bytes, and lent bytes, gathered before a write.
constexpr size_t kOutputBuffer = 256 * 1024;
// Pieces in one gathered write (the system's IOV_MAX).
constexpr size_t kMaxPieces = 1024;
constexpr size_t kTempChunk = 1024 * 1024;

}  // namespace

Output::Output(int fd) : fd_(fd), buffer_(new char[kOutputBuffer]) {}

void Output::Add(const char* data, size_t size) {
  iovec* last = pieces_.empty() ? nullptr : &pieces_.back();
  // Bytes that start where the last piece ends extend it, so a run of small Writes takes one
  // iovec.
  if (last && static_cast<char*>(last->iov_base) + last->iov_len == data) {
    last->iov_len += size;
  } else {
    pieces_.push_back({const_cast<char*>(data), size});
  }
  pending_ += size;
}

void Output::Write(std::string_view bytes) {
  if (error_ || bytes.empty()) return;
  // With 200 KiB used, another 100 KiB flushes first and is then copied to the buffer's start. A
  // 300 KiB block can never fit, so it goes out straight from the caller's memory, before the
  // return.
  if (used_ + bytes.size() > kOutputBuffer) {
    Flush();
    if (bytes.size() > kOutputBuffer) {
      Add(bytes.data(), bytes.size());
      Flush();
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  Add(buffer_.get() + used_, bytes.size());
  used_ += bytes.size();
}

// Lent bytes are not copied: they must stay in place and unchanged until a Flush, which a later
// Write may also trigger.
void Output::Lend(std::string_view bytes) {
  if (error_ || bytes.empty()) return;
  Add(bytes.data(), bytes.size());
  if (pieces_.size() >= kMaxPieces || pending_ >= kOutputBuffer) Flush();
}

bool Output::Flush() {
  size_t next = 0;
  while (!error_ && next < pieces_.size()) {
    int count = static_cast<int>(std::min(pieces_.size() - next, kMaxPieces));
    ssize_t n = writev(fd_, &pieces_[next], count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    size_t done = static_cast<size_t>(n);
    // A write may stop inside a piece. With pieces of 100 and 50 bytes and 120 written, the first
    // is passed and the second moves on by 20, leaving 30.
    while (next < pieces_.size() && done >= pieces_[next].iov_len) {
      done -= pieces_[next].iov_len;
      ++next;
    }
    if (next < pieces_.size()) {
      pieces_[next].iov_base = static_cast<char*>(pieces_[next].iov_base) + done;
      pieces_[next].iov_len -= done;
    }
  }
  pieces_.clear();
  pending_ = 0;
  used_ = 0;
  return error_ == 0;
}

std::unique_ptr<TempFile> TempFile::Create() {
  UniqueFd fd = MakeUnnamedTempFile("orvex-pstops");
  if (!fd) return nullptr;
  return std::unique_ptr<TempFile>(new TempFile(fd.Release()));
}

TempFile::TempFile(int fd) : fd_(fd) {}

TempFile::~TempFile() { close(fd_); }

void TempFile::Append(std::string_view bytes) {
  if (error_) return;
  size_ += bytes.size();
  if (pending_.size() + bytes.size() <= kTempChunk) {
    pending_.append(bytes);
    return;
  }
  // Older pending bytes must reach the file before these, or the offsets callers read back would
  // be wrong.
  if (!FlushAppends()) return;
  if (bytes.size() >= kTempChunk) {
    if (!WriteAllToFd(fd_, bytes.data(), bytes.size())) error_ = errno ? errno : EIO;
  } else {
    pending_.assign(bytes);
  }
}

bool TempFile::FlushAppends() {
  if (!pending_.empty() && !WriteAllToFd(fd_, pending_.data(), pending_.size())) error_ = errno ? errno : EIO;
  pending_.clear();
  return error_ == 0;
}

bool TempFile::CopyTo(Output& out, uint64_t offset, uint64_t length) {
  if (!FlushAppends()) return false;
  if (!readBuffer_) readBuffer_.reset(new char[kTempChunk]);
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length, kTempChunk));
    // pread leaves the file position alone, so later appends still land at the end. Reaching the
    // end early counts as EIO.
    ssize_t n = pread(fd_, readBuffer_.get(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    out.Write(std::string_view(readBuffer_.get(), static_cast<size_t>(n)));
    offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  return true;
}

bool Spool::Append(std::string_view bytes) {
  if (error_) return false;
  if (!file_ && memory_.size() + bytes.size() <= memoryLimit_) {
    memory_.append(bytes);
    return true;
  }
  if (!file_) {
    file_ = TempFile::Create();
    if (!file_) {
      error_ = errno ? errno : EIO;
      return false;
    }
    file_->Append(memory_);
    // The swap gives the string's memory back, which clear() need not do.
    std::string().swap(memory_);
  }
  file_->Append(bytes);
  error_ = file_->error();
  return error_ == 0;
}

bool Spool::CopyTo(Output& out, uint64_t offset, uint64_t length) {
  if (error_) return false;
  if (!file_) {
    // The offset must not exceed the bytes held, as substr throws beyond them.
    out.Write(std::string_view(memory_).substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
    return true;
  }
  if (!file_->CopyTo(out, offset, length)) error_ = file_->error();
  return error_ == 0;
}

}  // namespace orvex::pstops
