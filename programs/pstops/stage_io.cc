#include "programs/pstops/stage_io.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvex::pstops {
namespace {

constexpr size_t kOutputBuffer = 256 * 1024;
// Pieces at least this large skip the buffer.
constexpr size_t kDirectWrite = 64 * 1024;
constexpr size_t kTempChunk = 1024 * 1024;

bool WriteFully(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string TempDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

}  // namespace

Output::Output(int fd) : fd_(fd), buffer_(new char[kOutputBuffer]) {}

void Output::Write(std::string_view bytes) {
  if (error_ || bytes.empty()) return;
  if (bytes.size() >= kDirectWrite) {
    WriteOut(std::string_view(buffer_.get(), used_), bytes);
    used_ = 0;
    return;
  }
  if (used_ + bytes.size() > kOutputBuffer) {
    WriteOut(std::string_view(buffer_.get(), used_), {});
    used_ = 0;
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

bool Output::Flush() {
  if (!error_ && used_ > 0) WriteOut(std::string_view(buffer_.get(), used_), {});
  used_ = 0;
  return error_ == 0;
}

void Output::WriteOut(std::string_view first, std::string_view second) {
  iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                     {const_cast<char*>(second.data()), second.size()}};
  iovec* next = pieces;
  int count = 2;
  while (count > 0) {
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    ssize_t n = writev(fd_, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return;
    }
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

std::unique_ptr<TempFile> TempFile::Create() {
  std::string dir = TempDirectory();
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    // File systems without unnamed files: a private name, removed at once.
    std::string name = dir + "/orvex-pstops-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    unlink(name.c_str());
  }
  return std::unique_ptr<TempFile>(new TempFile(fd));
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
  if (!FlushAppends()) return;
  if (bytes.size() >= kTempChunk) {
    if (!WriteFully(fd_, bytes.data(), bytes.size())) error_ = errno ? errno : EIO;
  } else {
    pending_.assign(bytes);
  }
}

bool TempFile::FlushAppends() {
  if (!pending_.empty() && !WriteFully(fd_, pending_.data(), pending_.size())) error_ = errno ? errno : EIO;
  pending_.clear();
  return error_ == 0;
}

bool TempFile::CopyTo(Output& out, uint64_t offset, uint64_t length) {
  if (!FlushAppends()) return false;
  std::unique_ptr<char[]> buffer(new char[kTempChunk]);
  while (length > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(length, kTempChunk));
    ssize_t n = pread(fd_, buffer.get(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      return false;
    }
    out.Write(std::string_view(buffer.get(), static_cast<size_t>(n)));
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
    std::string().swap(memory_);
  }
  file_->Append(bytes);
  error_ = file_->error();
  return error_ == 0;
}

bool Spool::CopyTo(Output& out, uint64_t offset, uint64_t length) {
  if (error_) return false;
  if (!file_) {
    out.Write(std::string_view(memory_).substr(static_cast<size_t>(offset), static_cast<size_t>(length)));
    return true;
  }
  if (!file_->CopyTo(out, offset, length)) error_ = file_->error();
  return error_ == 0;
}

}  // namespace orvex::pstops
