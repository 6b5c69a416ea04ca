/*
 * Picks out of a printer's IPP replies the few values a delivery needs. Each function looks up its
 * attributes by name and type and settles what a missing one means: a default, an empty result or
 * a failure. None of them changes the reply.
 */
#include "programs/ippprint/ipp_replies.h"

namespace orvex::ipp {

Result<std::vector<std::string>> AcceptedFormats(ipp_t* reply, const std::string& printer) {
  ipp_attribute_t* accepting = ippFindAttribute(reply, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  // A printer that leaves the attribute out counts as accepting.
  if (accepting && !ippGetBoolean(accepting, 0)) return Status::TryLater(printer + " is not accepting jobs");
  std::vector<std::string> formats;
  ipp_attribute_t* supported = ippFindAttribute(reply, "document-format-supported", IPP_TAG_MIMETYPE);
  for (int i = 0; supported && i < ippGetCount(supported); ++i) formats.push_back(ippGetString(supported, i, nullptr));
  // Empty when the printer names no formats, which ChooseDocumentFormat answers with
  // application/octet-stream.
  return formats;
}

Result<int> PrintJobId(ipp_t* reply, const std::string& printer) {
  ipp_attribute_t* id = ippFindAttribute(reply, "job-id", IPP_TAG_INTEGER);
  if (!id) return Status::TryLater(printer + " took the job but named no job id");
  return ippGetInteger(id, 0);
}

ipp_jstate_t JobState(ipp_t* reply) {
  ipp_attribute_t* attribute = ippFindAttribute(reply, "job-state", IPP_TAG_ENUM);
  // Zero lies below IPP_JSTATE_PENDING, so a missing state ends up as 0 just like an unknown one.
  const int state = attribute ? ippGetInteger(attribute, 0) : 0;
  // Any other number a printer sends is no state, and is no value an
  // ipp_jstate_t may hold either.
  if (state < IPP_JSTATE_PENDING || state > IPP_JSTATE_COMPLETED) return static_cast<ipp_jstate_t>(0);
  return static_cast<ipp_jstate_t>(state);
}

// Built to be appended to a sentence: the message "tray empty" with reasons a and b gives ": tray
// empty (a, b)", and a reply with neither gives an empty string.
std::string JobDetail(ipp_t* reply) {
  std::string detail;
  if (ipp_attribute_t* message = ippFindAttribute(reply, "job-state-message", IPP_TAG_TEXT)) {
    if (const char* text = ippGetString(message, 0, nullptr); text && *text) detail += std::string(": ") + text;
  }
  if (ipp_attribute_t* reasons = ippFindAttribute(reply, "job-state-reasons", IPP_TAG_KEYWORD)) {
    detail += " (";
    for (int i = 0; i < ippGetCount(reasons); ++i) {
      detail += std::string(i ? ", " : "") + ippGetString(reasons, i, nullptr);
    }
    detail += ")";
  }
  return detail;
}

}  // namespace orvex::ipp
