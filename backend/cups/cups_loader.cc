/*
 * Fetches printers and jobs over IPP and turns the replies into queue records with their jobs
 * attached. Both loaders empty the old data, build a request, pass it to Exchange and hand a
 * successful reply to a decoder. The decoders share WalkGroupRuns, which makes one record per run
 * of attributes and leaves it to a callback to keep or drop it. Jobs find their queue by name in
 * the list, so the queues must be loaded first.
 */
#include "backend/cups/cups_loader.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ipp/handles.h"
#include "backend/cups/cups_transport.h"
#include "util/report.h"

namespace orvex {
namespace {

// FillQueue decodes these names; a new field needs an entry here and a branch there.
constexpr const char* kPrinterAttributes[] = {
    "printer-name",    "printer-state",        "printer-state-message",
    "printer-is-accepting-jobs", "printer-type", "printer-info",
    "printer-location", "printer-uri-supported", "device-uri"};

// FillJob decodes these, under the same rule.
constexpr const char* kJobAttributes[] = {
    "job-id", "job-k-octets", "time-at-creation", "job-printer-uri",
    "job-originating-user-name", "job-name", "job-state"};

// Highest IPP status that still means success (successful-ok,
// -ignored-or-substituted-attributes, -conflicting-attributes).
constexpr int kLastSuccessStatus = 2;


// Separators in a reply have no name, hence the null test. An attribute with the right name but
// another value tag is passed over, and the field keeps its default.
bool Matches(ipp_attribute_t* attribute, const char* name, ipp_tag_t value_tag) {
  const char* attribute_name = ippGetName(attribute);
  return attribute_name && std::strcmp(attribute_name, name) == 0 &&
         ippGetValueTag(attribute) == value_tag;
}

// Takes the first value only. The copy is needed because the string belongs to the reply, which is
// freed when the loader returns.
std::optional<std::string> TextOf(ipp_attribute_t* attribute) {
  const char* value = ippGetString(attribute, 0, nullptr);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Hands `finish` one record per unbroken run of `group` attributes, built by
// `fill` from the run's attributes. The attribute that ends a run (the
// separator between two records) is passed over.
template <typename Record, typename Fill, typename Finish>
void WalkGroupRuns(ipp_t* reply, ipp_tag_t group, Fill fill, Finish finish) {
  // The position is kept inside the message, so `fill` must not walk the same reply. With two
  // attributes of printer A, a separator and one of printer B, `finish` is called twice.
  ipp_attribute_t* attribute = ippFirstAttribute(reply);
  while (attribute) {
    while (attribute && ippGetGroupTag(attribute) != group) attribute = ippNextAttribute(reply);
    // The reply ended on attributes of other groups, so there is no further record.
    if (!attribute) break;
    auto record = std::make_unique<Record>();
    // A run that reaches the end of the reply is finished like any other.
    for (; attribute && ippGetGroupTag(attribute) == group; attribute = ippNextAttribute(reply)) {
      fill(*record, attribute);
    }
    finish(std::move(record));
  }
}

void FillQueue(CupsQueue& queue, ipp_attribute_t* attribute) {
  if (Matches(attribute, "printer-name", IPP_TAG_NAME)) {
    const char* value = ippGetString(attribute, 0, nullptr);
    // An empty name makes AddQueuesFromReply drop the record.
    queue.name = value ? value : "";
  } else if (Matches(attribute, "printer-state", IPP_TAG_ENUM)) {
    queue.state = ippGetInteger(attribute, 0);
  } else if (Matches(attribute, "printer-type", IPP_TAG_ENUM)) {
    queue.type = ippGetInteger(attribute, 0);
  } else if (Matches(attribute, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN)) {
    queue.accepting = ippGetBoolean(attribute, 0) ? 1 : 0;
  } else if (Matches(attribute, "printer-state-message", IPP_TAG_TEXT)) {
    queue.stateMessage = TextOf(attribute);
  } else if (Matches(attribute, "printer-info", IPP_TAG_TEXT)) {
    queue.info = TextOf(attribute);
  } else if (Matches(attribute, "printer-location", IPP_TAG_TEXT)) {
    queue.location = TextOf(attribute);
  } else if (Matches(attribute, "printer-uri-supported", IPP_TAG_URI)) {
    queue.uri = TextOf(attribute);
  } else if (Matches(attribute, "device-uri", IPP_TAG_URI)) {
    queue.deviceUri = TextOf(attribute);
  }
}

// A job while its run is read, with the queue its printer URI names.
struct PendingJob {
  CupsJob job;
  CupsQueue* queue = nullptr;
};

// Attributes may come in any order, since each sets its own field. Only the printer URI ties the
// job to a queue.
void FillJob(const CupsQueueList& queues, PendingJob& pending, ipp_attribute_t* attribute) {
  const char* name = ippGetName(attribute);
  if (IsDebug()) std::fprintf(stderr, "IPP job attribute: %s\n", name ? name : "");
  CupsJob& job = pending.job;
  if (Matches(attribute, "job-id", IPP_TAG_INTEGER)) {
    job.id = ippGetInteger(attribute, 0);
  } else if (Matches(attribute, "time-at-creation", IPP_TAG_INTEGER)) {
    job.created = ippGetInteger(attribute, 0);
  } else if (Matches(attribute, "job-state", IPP_TAG_ENUM)) {
    job.state = ippGetInteger(attribute, 0);
  } else if (Matches(attribute, "job-name", IPP_TAG_NAME)) {
    job.name = TextOf(attribute);
  } else if (Matches(attribute, "job-originating-user-name", IPP_TAG_NAME)) {
    job.owner = TextOf(attribute);
  } else if (Matches(attribute, "job-k-octets", IPP_TAG_INTEGER)) {
    // Widened before multiplying: 3,000,000 kilobyte units make 3,072,000,000 bytes, more than a
    // 32-bit int holds.
    job.size = static_cast<std::int64_t>(ippGetInteger(attribute, 0)) * 1024;
  } else if (Matches(attribute, "job-printer-uri", IPP_TAG_URI)) {
    const char* uri = ippGetString(attribute, 0, nullptr);
    if (!uri) uri = "";
    if (IsDebug()) std::fprintf(stderr, "job-printer-uri: %s\n", uri);
    const char* slash = std::strrchr(uri, '/');
    pending.queue = slash ? FindCupsQueue(queues, slash + 1) : nullptr;
  }
}

// `count` must be the length of `names`. NewIppRequest has already added the charset and language,
// which IPP wants first in the operation group.
void AddRequestedAttributes(ipp_t* request, const char* const* names, int count) {
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", count,
                nullptr, names);
}

// Sends `request` over a fresh connection; null (after the report or the
// transport's own output) when there is no successful reply.
IppMessage Exchange(CupsServer& server, IppMessage request, const char* refused_format) {
  const CupsSettings& settings = server.settings;
  HttpConnection connection =
      ConnectCupsServer(settings.address ? settings.address->c_str() : nullptr, settings.port);
  if (!connection) {
    // ConnectFailure makes an attempt of its own to learn the reason, so this path can wait a
    // second time.
    server.failure =
        "cannot connect: " + ConnectFailure(settings.address ? settings.address->c_str() : nullptr, settings.port);
    Report("Connection to CUPS server failed.");
    return nullptr;
  }
  IppMessage reply = SendIppRequest(server, connection.get(), std::move(request), "/",
                                    settings.user ? settings.user->c_str() : nullptr,
                                    settings.password ? settings.password->c_str() : nullptr);
  // A status of 1 or 2 still carries usable data and is kept; client-error-not-found, 0x0406 or
  // 1030, is refused.
  if (reply && ippGetStatusCode(reply.get()) > kLastSuccessStatus) {
    // SendIppRequest clears the failure text once a reply is decoded, so a refusal has to be
    // recorded here. When it returns null, its own text stands.
    server.failure =
        std::string("the server refused the request: ") + ippErrorString(ippGetStatusCode(reply.get()));
    ReportRaw(refused_format, ippErrorString(ippGetStatusCode(reply.get())));
    return nullptr;
  }
  return reply;
}

}  // namespace

// If names differ only in case, the printer later in the reply wins, because the list is in
// reverse order. `name` must not be null.
CupsQueue* FindCupsQueue(const CupsQueueList& list, const char* name) {
  for (const auto& queue : list.queues) {
    if (strcasecmp(queue->name.c_str(), name) == 0) return queue.get();
  }
  return nullptr;
}

int LoadCupsQueues(CupsState& state) {
  CupsQueueList& list = state.queues;
  // Emptied before asking, so a failed exchange leaves no records of an earlier server behind.
  list.queues.clear();
  list.count = 0;

  IppMessage request = NewIppRequest(IPP_OP_CUPS_GET_PRINTERS);
  AddRequestedAttributes(request.get(), kPrinterAttributes, std::size(kPrinterAttributes));
  IppMessage reply = Exchange(state.server, std::move(request), "CUPS_BackEnd: get-printers failed: %s\n");
  if (!reply) return 0;
  AddQueuesFromReply(list, reply.get());
  return 1;
}

void AddQueuesFromReply(CupsQueueList& list, ipp_t* reply) {
  WalkGroupRuns<CupsQueue>(reply, IPP_TAG_PRINTER, FillQueue,
                           [&list](std::unique_ptr<CupsQueue> queue) {
                             // A run without a usable printer name is discarded, since queues are
                             // looked up by name.
                             if (queue->name.empty()) return;
                             // Adding at the front turns a reply of a, b, c into c, b, a. The
                             // count is kept by hand because forward_list has no size.
                             list.queues.push_front(std::move(queue));
                             ++list.count;
                           });
}

void LoadCupsJobs(CupsState& state) {
  // Cleared first, so that a failed request leaves the queues without jobs rather than with old
  // ones.
  for (const auto& queue : state.queues.queues) FreeCupsJobs(queue.get());

  const CupsSettings& settings = state.server.settings;
  const std::string address = settings.address.value_or("");
  IppMessage request = NewIppRequest(IPP_OP_GET_JOBS);
  // A current server lists jobs only for a printer-uri target; the server's
  // root names all of its printers.
  const std::string printer_uri = "ipp://" + address + ":" + std::to_string(settings.port) + "/";
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               printer_uri.c_str());
  AddRequestedAttributes(request.get(), kJobAttributes, std::size(kJobAttributes));
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
               (printer_uri + "jobs/").c_str());
  IppMessage reply = Exchange(state.server, std::move(request), "CUPS_BackEnd: get-jobs failed: %s\n");
  if (!reply) return;
  AddJobsFromReply(state.queues, reply.get());
}

void AddJobsFromReply(CupsQueueList& list, ipp_t* reply) {
  // Binds the list, as WalkGroupRuns passes only the record and the attribute.
  auto fill = [&list](PendingJob& pending, ipp_attribute_t* attribute) {
    FillJob(list, pending, attribute);
  };
  WalkGroupRuns<PendingJob>(reply, IPP_TAG_JOB, fill,
                            [](std::unique_ptr<PendingJob> pending) {
                              if (IsDebug()) std::fputs("End of job attrs\n", stderr);
                              // The job names no loaded queue, so there is nowhere to attach it.
                              if (!pending->queue) return;
                              // The job is moved out of the pending record, which dies on return;
                              // jobCount must follow each insertion.
                              pending->queue->jobs.push_front(std::move(pending->job));
                              ++pending->queue->jobCount;
                            });
}

void FreeCupsJobs(CupsQueue* queue) {
  queue->jobs.clear();
  queue->jobCount = 0;
}

// Destroying a record destroys its jobs too, so every CupsQueue pointer taken from this list
// becomes invalid.
void FreeCupsQueues(CupsQueueList& list) {
  list.queues.clear();
  list.count = 0;
}

}  // namespace orvex
