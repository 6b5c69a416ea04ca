#include "filter/job_document.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "config/document.h"
#include "filter/documents/image_document.h"
#include "filter/documents/pdf_document.h"
#include "filter/documents/text_document.h"
#include "ppd/size.h"
#include "util/helpers.h"
#include "util/temp_file.h"

namespace orvex {

// Copies a piped job into the stage's pipe: first the bytes already read to
// learn its format, then the rest as it comes. It stops at the job's end,
// when nobody reads the pipe any more, or when told to.
class InputFeeder {
 public:
  InputFeeder(int source, std::string head, UniqueFd sink, UniqueFd wake_read, UniqueFd wake_write)
      : source_(source),
        head_(std::move(head)),
        sink_(std::move(sink)),
        wakeRead_(std::move(wake_read)),
        wakeWrite_(std::move(wake_write)) {
    // Signals are the main thread's to handle: a handler that ends the job
    // must not run here, between two writes.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    thread_ = std::thread([this] { Run(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  InputFeeder(const InputFeeder&) = delete;
  InputFeeder& operator=(const InputFeeder&) = delete;
  ~InputFeeder() { static_cast<void>(Stop()); }

  // Tells the copy to end, once its reader has gone or the job has
  // ended, and waits for it; failed when the job could not be read.
  Status Stop() {
    if (thread_.joinable()) {
      const char wake = 1;
      WriteAllToFd(wakeWrite_.get(), &wake, 1);
      thread_.join();
    }
    if (readError_ == 0) return Status::Ok();
    return Status::TryLater(std::string("The job cannot be read: ") + std::strerror(readError_));
  }

 private:
  void Run() {
    if (WriteAllToFd(sink_.get(), head_.data(), head_.size())) Copy();
    sink_.Reset();
  }

  void Copy() {
    char block[65536];
    pollfd polled[2] = {{source_, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    for (;;) {
      if (poll(polled, 2, -1) < 0) {
        if (errno == EINTR) continue;
        readError_ = errno;
        return;
      }
      if (polled[1].revents) return;
      const ssize_t n = read(source_, block, sizeof block);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) readError_ = errno;
      if (n <= 0 || !WriteAllToFd(sink_.get(), block, static_cast<size_t>(n))) return;
    }
  }

  int source_;
  std::string head_;
  UniqueFd sink_;
  UniqueFd wakeRead_, wakeWrite_;
  int readError_ = 0;
  std::thread thread_;
};

namespace {

Status ReadFailure(const char* what) {
  return Status::TryLater(std::string(what) + ": " + std::strerror(errno));
}

// Reads up to `limit` bytes; `*at_end` when the input ended before.
Result<std::string> ReadHead(int fd, size_t limit, bool* at_end) {
  std::string head(limit, '\0');
  size_t have = 0;
  *at_end = false;
  while (have < limit) {
    const ssize_t n = read(fd, head.data() + have, limit - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadFailure("The job cannot be read");
    if (n == 0) {
      *at_end = true;
      break;
    }
    have += static_cast<size_t>(n);
  }
  head.resize(have);
  return head;
}

// A job that is not in a regular file read from its start, kept in one
// (for pdftops, which must seek, and for the package's converters, which
// read a picture through before they write): bounded by the room in the
// temporary directory, gone with its descriptor.
Result<UniqueFd> KeepJob(int fd, const std::string& head, const char* no_room) {
  UniqueFd kept = MakeUnnamedTempFile("opp-job");
  if (!kept) return ReadFailure(no_room);
  if (!WriteAllToFd(kept.get(), head.data(), head.size())) return ReadFailure(no_room);
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadFailure("The job cannot be read");
    if (n == 0) return kept;
    if (!WriteAllToFd(kept.get(), block, static_cast<size_t>(n))) return ReadFailure(no_room);
  }
}

// Text or a picture made into PostScript by the package's own converters,
// with the job's options, whole in an unnamed temporary file before the
// stage reads any of it: a document refused half-way prints nothing.
// `source` is read from its current position.
Result<UniqueFd> ConvertOwnFormat(const PrinterEntry& entry, DocumentKind kind, int source, std::string_view title) {
  // The option lookups only read the printer; they predate const.
  PrinterEntry* printer = const_cast<PrinterEntry*>(&entry);
  auto option = [printer](std::string_view name) { return PrinterOption(printer, std::string(name).c_str()); };
  UniqueFd converted = MakeUnnamedTempFile("opp-document");
  if (!converted) return ReadFailure("No room for the document's PostScript");
  const PageFrame frame = FrameForPrinter(entry);
  Status written;
  if (kind.format == DocumentFormat::kText) {
    Result<TextSettings> settings = TextSettings::FromOptions(option);
    if (!settings.ok()) return settings.status();
    settings->encoding = kind.encoding;
    if (settings->title.empty()) settings->title = title;
    written = WriteTextDocument(source, converted.get(), frame, *settings);
  } else {
    Result<ImageSettings> settings = ImageSettings::FromOptions(option);
    if (!settings.ok()) return settings.status();
    if (entry.ppd) settings->languageLevel = entry.ppd->languageLevel;
    written = WriteImageDocument(source, converted.get(),
                                 kind.format == DocumentFormat::kJpeg ? ImageKind::kJpeg : ImageKind::kPng, frame,
                                 *settings);
  }
  if (!written.ok()) return written;
  if (lseek(converted.get(), 0, SEEK_SET) != 0) return ReadFailure("The document's PostScript cannot be read");
  return converted;
}

}  // namespace

PageFrame FrameForPrinter(const PrinterEntry& entry) {
  PageFrame frame;
  if (!entry.ppd) return frame;
  const PpdSize* size = FindPpdSize(entry.ppd.get(), nullptr);
  if (!size || size->width <= 0 || size->length <= 0) return frame;
  frame.width = size->width;
  frame.height = size->length;
  frame.mediaName = size->name;
  // A size without *ImageableArea leaves its area zero: all of the sheet.
  if (size->right > size->left && size->top > size->bottom) {
    frame.left = size->left;
    frame.bottom = size->bottom;
    frame.right = size->right;
    frame.top = size->top;
  } else {
    frame.left = frame.bottom = 0;
    frame.right = frame.width;
    frame.top = frame.height;
  }
  return frame;
}

JobDocument::JobDocument(DocumentKind kind, FILE* input) : kind_(kind), input_(input) {}
JobDocument::JobDocument(JobDocument&&) noexcept = default;
JobDocument& JobDocument::operator=(JobDocument&&) noexcept = default;

JobDocument::~JobDocument() { static_cast<void>(Finish()); }

Status JobDocument::Finish() {
  // The stage's pipe closes first, so that a feeder still writing sees
  // that nobody reads any more.
  owned_.reset();
  if (!feeder_) return Status::Ok();
  Status stopped = feeder_->Stop();
  feeder_.reset();
  return stopped;
}

Result<JobDocument> JobDocument::Open(const PrinterEntry& entry, FILE* input, std::string_view title) {
  const int fd = fileno(input);
  struct stat info;
  const off_t start = lseek(fd, 0, SEEK_CUR);
  const bool in_file = start >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);

  bool at_end = false;
  Result<std::string> read = ReadHead(fd, kFormatSampleBytes, &at_end);
  if (!read.ok()) return read.status();
  const std::string head = std::move(read.value());
  JobDocument document(DetectFormat(head, at_end), input);

  switch (document.kind_.format) {
    case DocumentFormat::kPostScript:
    case DocumentFormat::kPrinterLanguage:
      if (in_file) {
        if (lseek(fd, start, SEEK_SET) != start) return ReadFailure("The job cannot be read again");
        return document;
      }
      break;
    case DocumentFormat::kPdf: {
      // pdftops reads a file of its own by name, from its start.
      UniqueFd kept;
      if (!in_file || start != 0) {
        Result<UniqueFd> copy = KeepJob(fd, head, "No room to keep the PDF document");
        if (!copy.ok()) return copy.status();
        kept = std::move(copy.value());
      }
      Result<UniqueFd> converted = ConvertPdf(kept ? kept.get() : fd, FrameForPrinter(entry));
      if (!converted.ok()) return converted.status();
      document.owned_ = StreamFromFd(std::move(converted.value()), "rb");
      if (!document.owned_) return ReadFailure("The PostScript of the PDF document cannot be read");
      return document;
    }
    case DocumentFormat::kText:
    case DocumentFormat::kJpeg:
    case DocumentFormat::kPng: {
      UniqueFd kept;
      if (in_file) {
        if (lseek(fd, start, SEEK_SET) != start) return ReadFailure("The job cannot be read again");
      } else {
        Result<UniqueFd> copy = KeepJob(fd, head, "No room to keep the document");
        if (!copy.ok()) return copy.status();
        kept = std::move(copy.value());
        if (lseek(kept.get(), 0, SEEK_SET) != 0) return ReadFailure("The job cannot be read again");
      }
      Result<UniqueFd> converted = ConvertOwnFormat(entry, document.kind_, kept ? kept.get() : fd, title);
      if (!converted.ok()) return converted.status();
      document.owned_ = StreamFromFd(std::move(converted.value()), "rb");
      if (!document.owned_) return ReadFailure("The document's PostScript cannot be read");
      return document;
    }
    case DocumentFormat::kEmpty:
    case DocumentFormat::kUnknown:
      return Status::Never(DescribeRefusedDocument(head));
  }

  int ends[2];
  UniqueFd wake_read, wake_write;
  if (pipe2(ends, O_CLOEXEC) != 0) return ReadFailure("Cannot pass the job on");
  UniqueFd pipe_read(ends[0]), pipe_write(ends[1]);
  if (pipe2(ends, O_CLOEXEC) != 0) return ReadFailure("Cannot pass the job on");
  wake_read.Reset(ends[0]);
  wake_write.Reset(ends[1]);
  document.owned_ = StreamFromFd(std::move(pipe_read), "rb");
  if (!document.owned_) return ReadFailure("Cannot pass the job on");
  document.feeder_ = std::make_unique<InputFeeder>(fd, head, std::move(pipe_write), std::move(wake_read),
                                                   std::move(wake_write));
  return document;
}

}  // namespace orvex
