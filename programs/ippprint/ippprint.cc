// ippprint: the package's I/O program for printers and print servers that
// take jobs by IPP.
//
// The destination comes from the printer's `device` attribute, handed over
// in ORVEX_DEVICE as an ipp:// or ipps:// URI (see ipp/uri.h). The program
// asks the printer which document formats it takes and picks one for the
// job (see document_format.h); a driverless printer that takes no
// PostScript gets the stage's PostScript as PDF, PWG Raster or URF, with
// the job's marked choices as job attributes (see conversion.h and
// job_features.h). It checks the job with Validate-Job, sends it
// with Print-Job (the job's name and user as the filter handed them over)
// and then follows the job's state: a job that the printer
// rejects, aborts or cancels is not delivered. A job still pending or
// printing when the timeout has passed, or whose state the printer does
// not tell, counts as delivered, as the printer holds all of it by then.
//
// Each exchange with the printer, a request and the whole of its answer,
// ends within the timeout (ORVEX_TIMEOUT), also when the printer keeps
// sending; the document goes out as fast as the printer takes it, each
// write bounded by the timeout.
//
// When the printer asks for authentication, the user name and password
// come from the printer's credentials file (ORVEX_CREDENTIALS; see
// io_common/credentials.h) and are handed to libcups only through its
// password callback. Exit statuses: see io_common/outcome.h.
#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipp/handles.h"
#include "programs/io_common/connect.h"
#include "programs/io_common/credentials.h"
#include "programs/io_common/deadline.h"
#include "programs/io_common/job_identity.h"
#include "programs/io_common/patience.h"
#include "programs/io_common/progress.h"
#include "programs/io_common/retry.h"
#include "programs/io_common/say.h"
#include "programs/io_common/socket_io.h"
#include "util/temp_file.h"
#include "programs/ippprint/conversion.h"
#include "programs/ippprint/job_features.h"
#include "programs/ippprint/ipp_failure.h"
#include "programs/ippprint/ipp_replies.h"
#include "ipp/uri.h"

namespace orvex::ipp {
namespace {

constexpr size_t kBlock = 64 * 1024;
// How far into a PostScript job its setup, with the job's marked choices,
// is looked for.
constexpr size_t kMaxProlog = 1024 * 1024;

// Answers the printer's challenge once with the configured credentials;
// a second challenge means they were refused.
class Authenticator {
 public:
  explicit Authenticator(std::optional<io::Credentials> credentials) : credentials_(std::move(credentials)) {
    cupsSetPasswordCB2(&Authenticator::Answer, this);
    if (credentials_) cupsSetUser(credentials_->user.c_str());
  }

  bool asked() const { return asked_ > 0; }
  bool configured() const { return credentials_.has_value(); }

 private:
  static const char* Answer(const char*, http_t*, const char*, const char*, void* data) {
    auto* self = static_cast<Authenticator*>(data);
    if (!self->credentials_ || self->asked_++ > 0) return nullptr;
    return self->credentials_->password.c_str();
  }

  std::optional<io::Credentials> credentials_;
  int asked_ = 0;
};

// The status message of the last request, when the printer gave one.
std::string LastMessage() {
  const char* text = cupsLastErrorString();
  return text ? text : "";
}

class IppJob {
 public:
  IppJob(const IppUri& destination, const JobIdentity& identity, const Authenticator& auth,
         std::chrono::milliseconds wait)
      : destination_(destination), identity_(identity), auth_(auth), wait_(wait) {}

  // One try to connect, each wait bounded by `wait`.
  io::TryResult ConnectOnce(std::chrono::milliseconds wait) {
    const http_encryption_t encryption =
        destination_.encrypted ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    http_.reset(httpConnect2(destination_.host.c_str(), destination_.port, nullptr, AF_UNSPEC, encryption, 1, 0,
                             nullptr));
    if (!http_) {
      return io::TryFailure{Status::TryLater(destination_.host + ": the name does not resolve"), true};
    }
    const auto started = std::chrono::steady_clock::now();
    if (httpReconnect2(http_.get(), static_cast<int>(wait.count()), nullptr) != 0) {
      const int error = httpError(http_.get());
      const auto left = wait - std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started);
      if (left.count() <= 0) {
        return io::TryFailure{
            Status::TryLater("cannot connect to " + Printer() + ": no answer within " + io::Seconds(wait)), true};
      }
      // libcups reports most failed connects alike; a connect of our own
      // in the time left tells why.
      UniqueFd probe;
      io::TryResult why = io::ConnectOnce({destination_.host, std::to_string(destination_.port)}, left,
                                          io::SourcePort::kAny, &probe);
      if (why) return why;
      return io::TryFailure{Status::TryLater("cannot connect to " + Printer() + ": " + std::strerror(error)), true};
    }
    // Every later wait for the printer gives up after the timeout.
    httpSetTimeout(http_.get(), std::chrono::duration<double>(wait_).count(),
                   [](http_t*, void*) { return 0; }, nullptr);
    return std::nullopt;
  }

  // The printer's formats and what a raster for it is made of.
  Result<IppMessage> Capabilities() {
    IppMessage request = Request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    static const char* const kWanted[] = {"document-format-supported", "printer-is-accepting-jobs",
                                          kRasterAttributes[0], kRasterAttributes[1], kRasterAttributes[2]};
    ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 5, nullptr, kWanted);
    return Exchange(std::move(request), "a question about its capabilities");
  }

  Status Validate(const std::string& format, const JobAttributes* attributes) {
    Result<IppMessage> reply = Exchange(JobRequest(IPP_OP_VALIDATE_JOB, format, attributes), "the job");
    if (!reply.ok()) return reply.status();
    return Status::Ok();
  }

  // Print-Job with `head` and the rest of `document` as the document.
  Result<int> Send(const std::string& format, const JobAttributes* attributes, const std::string& head,
                   int document, io::Progress* progress) {
    IppMessage request = JobRequest(IPP_OP_PRINT_JOB, format, attributes);
    {
      io::ExchangeDeadline deadline(httpGetFd(http_.get()), wait_);
      http_status_t status = cupsSendRequest(http_.get(), request.get(), destination_.resource.c_str(),
                                             CUPS_LENGTH_VARIABLE);
      if (deadline.Expired()) return Unanswered("the job");
      if (status != HTTP_STATUS_CONTINUE) return Refused("the job");
    }
    // The document goes out as fast as the printer takes it, which may be
    // slowly while it prints: each write, not the whole, is bounded.
    Status sent = Write(head.data(), head.size(), progress);
    std::vector<char> buffer(kBlock);
    while (sent.ok()) {
      ssize_t n = read(document, buffer.data(), buffer.size());
      if (n == 0) break;
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status::TryLater(std::string("reading the job: ") + std::strerror(errno));
      sent = Write(buffer.data(), static_cast<size_t>(n), progress);
    }
    if (!sent.ok()) return sent;
    io::ExchangeDeadline deadline(httpGetFd(http_.get()), wait_);
    IppMessage reply(cupsGetResponse(http_.get(), destination_.resource.c_str()));
    if (deadline.Expired()) return Unanswered("the job");
    if (!reply || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
      if (!reply && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) {
        return Status::TryLater(Printer() + " did not answer after " + std::to_string(progress->total()) + " bytes");
      }
      return Refused("the job");
    }
    return PrintJobId(reply.get(), Printer());
  }

  // Follows the job until it ends or the timeout passes. The printer holds
  // all of the job by now, so a question about it that fails is said and
  // the job counts as delivered: sending it again would print it twice.
  Status Follow(int job_id) {
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    std::chrono::milliseconds pause(50);
    for (;;) {
      IppMessage request = Request(IPP_OP_GET_JOB_ATTRIBUTES);
      ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
      static const char* const kWanted[] = {"job-state", "job-state-message", "job-state-reasons"};
      ippAddStrings(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
      Result<IppMessage> reply = Exchange(std::move(request), "a question about job " + std::to_string(job_id));
      if (!reply.ok()) {
        io::Say("job %d is at %s, which holds all of it; its state is not known: %s", job_id, Printer().c_str(),
                reply.status().message().c_str());
        return Status::Ok();
      }
      const ipp_jstate_t state = JobState(reply.value().get());
      if (state == IPP_JSTATE_COMPLETED) {
        io::Say("job %d completed at %s", job_id, Printer().c_str());
        return Status::Ok();
      }
      if (state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED) {
        return Status::Never(Printer() + " " + (state == IPP_JSTATE_ABORTED ? "aborted" : "canceled") + " job " +
                             std::to_string(job_id) + JobDetail(reply.value().get()));
      }
      if (std::chrono::steady_clock::now() + pause > deadline) {
        io::Say("job %d is %s at %s, which holds all of it", job_id,
                state ? ippEnumString("job-state", state) : "of unknown state", Printer().c_str());
        return Status::Ok();
      }
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
  }

  std::string Printer() const { return destination_.uri; }

 private:
  IppMessage Request(ipp_op_t operation) const {
    IppMessage request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, destination_.uri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 identity_.user.c_str());
    return request;
  }

  IppMessage JobRequest(ipp_op_t operation, const std::string& format, const JobAttributes* attributes) const {
    IppMessage request = Request(operation);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, identity_.name.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
    if (attributes) AddJobAttributes(request.get(), *attributes);
    return request;
  }

  Result<IppMessage> Exchange(IppMessage request, const std::string& what) {
    io::ExchangeDeadline deadline(httpGetFd(http_.get()), wait_);
    // cupsDoRequest frees the request.
    IppMessage reply(cupsDoRequest(http_.get(), request.release(), destination_.resource.c_str()));
    if (deadline.Expired()) return Unanswered(what);
    if (!reply || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return Refused(what);
    return reply;
  }

  Status Refused(const std::string& what) const {
    const int status = cupsLastError();
    if (status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED || status == IPP_STATUS_ERROR_NOT_AUTHENTICATED ||
        (status == IPP_STATUS_ERROR_NOT_AUTHORIZED && auth_.asked())) {
      if (!auth_.configured()) {
        return Status::Never(Printer() + " asks for a user name and password: give the printer a credentials file");
      }
      return Status::Never(Printer() + " refused the user name and password of the credentials file");
    }
    return RequestFailure(status, Printer(), what, LastMessage());
  }

  // The exchange about `what` did not end within the timeout. The printer
  // may have taken the request: whether it did is not known.
  Status Unanswered(const std::string& what) const {
    return Status::TryLater(Printer() + " gave no whole answer to " + what + " within " + io::Seconds(wait_));
  }

  Status Write(const char* data, size_t size, io::Progress* progress) {
    if (size == 0) return Status::Ok();
    if (cupsWriteRequestData(http_.get(), data, size) != HTTP_STATUS_CONTINUE) {
      return Status::TryLater("sending to " + Printer() + " after " + std::to_string(progress->total()) +
                              " bytes: " + LastMessage());
    }
    progress->Add(size);
    return Status::Ok();
  }

  const IppUri& destination_;
  const JobIdentity& identity_;
  const Authenticator& auth_;
  std::chrono::milliseconds wait_;
  HttpConnection http_;
};

Result<std::optional<io::Credentials>> ConfiguredCredentials() {
  const char* path = std::getenv("ORVEX_CREDENTIALS");
  if (!path || !*path) return std::optional<io::Credentials>();
  Result<UniqueFd> file = io::OpenCredentialsFile(path);
  if (!file.ok()) return file.status();
  Result<io::Credentials> credentials = io::ReadCredentials(file.value().get(), path);
  if (!credentials.ok()) return credentials.status();
  return std::optional<io::Credentials>(std::move(credentials.value()));
}

// The job's first bytes, which tell its language; of PostScript, all up to
// the end of its setup, which holds the job's marked choices.
Result<std::string> ReadHead() {
  std::string head(kBlock, '\0');
  size_t have = 0;
  for (;;) {
    if (have >= 16 && (!std::string_view(head.data(), have).starts_with("%!") || have >= kMaxProlog ||
                       SetupEnds(std::string_view(head.data(), have)))) {
      break;
    }
    if (have == head.size()) head.resize(head.size() * 2);
    ssize_t n = read(0, head.data() + have, head.size() - have);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::TryLater(std::string("reading the job: ") + std::strerror(errno));
    have += static_cast<size_t>(n);
  }
  head.resize(have);
  return head;
}

// The whole job, `head` and the rest of standard input, in a file of its
// own for the converter, which reads it from its start.
Result<UniqueFd> SpoolJob(const std::string& head) {
  UniqueFd spool = MakeUnnamedTempFile("ippprint");
  auto failed = [] { return Status::TryLater(std::string("keeping the job for conversion: ") + std::strerror(errno)); };
  if (!spool) return failed();
  std::string_view pending = head;
  std::vector<char> buffer(kBlock);
  for (;;) {
    while (!pending.empty()) {
      ssize_t n = write(spool.get(), pending.data(), pending.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed();
      pending.remove_prefix(static_cast<size_t>(n));
    }
    ssize_t n = read(0, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::TryLater(std::string("reading the job: ") + std::strerror(errno));
    pending = std::string_view(buffer.data(), static_cast<size_t>(n));
  }
  return spool;
}

int Run() {
  Result<io::Patience> patience = io::PatienceFromEnvironment();
  if (!patience.ok()) return io::Finish(patience.status());
  const char* device = std::getenv("ORVEX_DEVICE");
  Result<IppUri> destination = ParseIppUri(device ? device : "");
  if (!destination.ok()) return io::Finish(destination.status());
  Result<std::optional<io::Credentials>> credentials = ConfiguredCredentials();
  if (!credentials.ok()) return io::Finish(credentials.status());
  const JobIdentity identity = io::DeliveryJobIdentity();
  Authenticator auth(std::move(credentials.value()));

  Result<std::string> head = ReadHead();
  if (!head.ok()) return io::Finish(head.status());
  IppJob job(destination.value(), identity, auth, patience.value().timeout);
  // A printer that is busy or takes no jobs for now, before it has any of
  // this one, is waited for as one that cannot be reached.
  auto later = [](const Status& failure) { return io::TryFailure{failure, failure.code() == StatusCode::kTryLater}; };
  std::optional<Delivery> delivery;
  IppMessage capabilities;
  // The job's marked choices go along with a document that is converted;
  // PostScript sent as it is carries them itself.
  const JobAttributes attributes = JobAttributesFor(ReadDocumentFeatures(head.value()));
  const JobAttributes* sent_attributes = nullptr;
  Status ready = io::Retry(patience.value(), [&](std::chrono::milliseconds wait) -> io::TryResult {
    if (io::TryResult failed = job.ConnectOnce(wait)) return failed;
    Result<IppMessage> asked = job.Capabilities();
    if (!asked.ok()) return later(asked.status());
    capabilities = std::move(asked.value());
    Result<std::vector<std::string>> formats = AcceptedFormats(capabilities.get(), job.Printer());
    if (!formats.ok()) return later(formats.status());
    delivery = ChooseDelivery(head.value(), formats.value());
    if (!delivery) return later(Status::Never(job.Printer() + " takes none of the formats this job could be sent as"));
    sent_attributes = delivery->converter == Converter::kNone ? nullptr : &attributes;
    Status valid = job.Validate(delivery->format, sent_attributes);
    if (!valid.ok()) return later(valid);
    return std::nullopt;
  });
  if (!ready.ok()) return io::Finish(ready);

  std::string sent_head = head.value();
  int document = 0;
  UniqueFd converted;
  if (delivery->converter != Converter::kNone) {
    RasterSettings raster;
    if (delivery->converter != Converter::kPdf) {
      Result<RasterSettings> chosen = ChooseRaster(delivery->converter, capabilities.get(), attributes);
      if (!chosen.ok()) return io::Finish(Status::Never(job.Printer() + ": " + chosen.status().message()));
      raster = chosen.value();
    }
    Result<UniqueFd> spool = SpoolJob(head.value());
    if (!spool.ok()) return io::Finish(spool.status());
    Result<UniqueFd> made = Convert(spool.value().get(), delivery->converter, raster);
    if (!made.ok()) return io::Finish(made.status());
    converted = std::move(made.value());
    document = converted.get();
    sent_head.clear();
  }

  io::Progress progress(job.Printer());
  Result<int> job_id = job.Send(delivery->format, sent_attributes, sent_head, document, &progress);
  if (!job_id.ok()) return io::Finish(job_id.status());
  io::Say("sent %llu bytes to %s as job %d (%s)", static_cast<unsigned long long>(progress.total()),
          job.Printer().c_str(), job_id.value(), delivery->format.c_str());
  Status followed = job.Follow(job_id.value());
  if (!followed.ok()) return io::Finish(followed);
  return 0;
}

}  // namespace
}  // namespace orvex::ipp

int main(int, char** argv) {
  // A printer that hangs up must be a failure to report, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  orvex::io::SetProgramName(argv[0]);
  return orvex::ipp::Run();
}
