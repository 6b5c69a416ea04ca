/*
 * Runs a separate converter program on a PDF, collecting its PostScript in one unnamed temporary
 * file and its error text in another. ConvertPdf waits for the program to exit, and the exit
 * status then decides: success gives the rewound output file, a failure is sorted into Never or
 * TryLater with the last line of the error text where it helps.
 */
#include "filter/documents/pdf_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "util/helpers.h"
#include "util/subprocess.h"
#include "util/temp_file.h"

namespace orvex {
namespace {

// Rounds to whole points, as pdftops takes its paper sizes as integers: 595.276 becomes 595 and
// 841.89 becomes 842.
std::string Points(double value) { return std::to_string(std::lround(value)); }

UniqueFd Duplicate(int fd) { return UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, 0)); }

}  // namespace

Result<UniqueFd> ConvertPdf(int pdf, const PageFrame& frame, const std::string& converter) {
  UniqueFd output = MakeUnnamedTempFile("opp-pdf");
  UniqueFd errors = MakeUnnamedTempFile("opp-pdf-errors");
  UniqueFd source = Duplicate(pdf);
  if (!output || !errors || !source) {
    return Status::TryLater(std::string("No room for the PostScript of a PDF document: ") + std::strerror(errno));
  }
  // The child's streams take over what is moved into them, so they get duplicates and this
  // function keeps its own descriptors to read afterwards.
  UniqueFd child_output = Duplicate(output.get());
  UniqueFd child_errors = Duplicate(errors.get());
  if (!child_output || !child_errors) {
    return Status::TryLater(std::string("Cannot convert a PDF document: ") + std::strerror(errno));
  }

  ChildStdio stdio;
  stdio.in = ChildStream::Null();
  stdio.out = ChildStream::From(std::move(child_output));
  stdio.err = ChildStream::From(std::move(child_errors));
  // Must stay in step with /dev/fd/3 in the arguments below.
  stdio.extra.push_back({3, std::move(source)});
  const std::vector<std::string> args = {converter, "-paperw", Points(frame.width), "-paperh", Points(frame.height),
                                         "/dev/fd/3", "-"};
  std::optional<Subprocess> child = Subprocess::Start(converter, args, std::move(stdio));
  if (!child) return Status::TryLater("Cannot start " + converter + ", the PDF converter");
  const ExitStatus status = child->Wait();
  if (status.ok()) {
    // Duplicates share one file offset, so the child's writing has left this descriptor at the end
    // of the file.
    if (lseek(output.get(), 0, SEEK_SET) != 0) {
      return Status::TryLater(std::string("Cannot read the PostScript of a PDF document: ") + std::strerror(errno));
    }
    return output;
  }

  const std::string reason = LastLineOfFile(errors.get());
  const std::string said = reason.empty() ? "" : ": " + reason;
  // Tested before the exit codes, since a process ended by a signal has none.
  if (status.killed()) {
    return Status::Never(converter + " was ended by signal " + std::to_string(status.signal()) +
                         " while converting the PDF document" + said);
  }
  // 127: the shell's "cannot be run"; 2: pdftops could not write its
  // output. Neither is the document's fault.
  if (status.code() == 127) {
    return Status::TryLater(converter + ", the PDF converter, cannot be run (Debian package poppler-utils)");
  }
  if (status.code() == 2) return Status::TryLater(converter + " could not write the PostScript of the PDF document" + said);
  return Status::Never(converter + " cannot convert the PDF document" + said);
}

}  // namespace orvex
