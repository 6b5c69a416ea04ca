/*
 * Turns a print server's answer to one step into a Status. ReadAnswer takes the first byte and
 * picks the path: zero is success, a negative value goes to HungUp, and the rest goes to Refusal,
 * with text when that byte is 32 or more. Failures come back as TryLater, except code 3 without
 * text, which is Never.
 */
#include "programs/lpdprint/lpd_reply.h"

#include <algorithm>

#include "programs/io_common/socket_io.h"

namespace orvex::lpd {
namespace {

const char* StepName(Step step) {
  switch (step) {
    case Step::kQueue: return "the job";
    case Step::kFileHeader: return "a file of the job";
    case Step::kFileData: return "the data of a file";
  }
  return "the job";
}

}  // namespace

Status Refusal(int code, Step step, const std::string& server, const std::string& text) {
  // Words win over the code, which is then just their first character: "Your host" arrives as code
  // 89.
  if (!text.empty()) return Status::TryLater(server + " refused " + StepName(step) + ": " + text);
  switch (code) {
    case 1:
      if (step == Step::kQueue) {
        return Status::TryLater(server + " refused the job: the queue is unknown there or takes no jobs");
      }
      return Status::TryLater(server + " refused " + StepName(step));
    case 2:
      return Status::TryLater(server + " has no room for " + StepName(step));
    case 3:
      return Status::Never(server + " rejected the job for good");
    default:
      return Status::TryLater(server + " refused " + StepName(step) + " (answer code " + std::to_string(code) + ")");
  }
}

Status HungUp(Step step, const std::string& server, bool reserved_port) {
  std::string message = server + " closed the connection instead of answering to " + StepName(step);
  // Later steps follow an accepted queue command, so the port is no likely cause there.
  if (!reserved_port && step == Step::kQueue) {
    message += "; servers that take jobs only from ports below 1024 need lpdprint to run as root";
  }
  return Status::TryLater(message);
}

Status ReadAnswer(int fd, Step step, const std::string& server, bool reserved_port, std::chrono::milliseconds wait) {
  using Clock = std::chrono::steady_clock;
  // Set before the first read, so time spent there comes off what left() grants later reads, and a
  // trickling server cannot stretch the total.
  const auto deadline = Clock::now() + wait;
  auto left = [&] {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  };
  Result<int> code = io::ReadByte(fd, wait);
  if (!code.ok()) return Status::TryLater(server + ": " + code.status().message());
  if (code.value() == 0) return Status::Ok();
  if (code.value() < 0) return HungUp(step, server, reserved_port);
  std::string text;
  if (code.value() >= ' ') {
    // Words instead of a code: the rest of the line, as much of it as
    // arrives in time.
    text += static_cast<char>(code.value());
    // The limit counts the first byte, already in text; a timeout, error or hang-up here still
    // reports the words so far.
    while (text.size() < 512) {
      Result<int> next = io::ReadByte(fd, left());
      if (!next.ok() || next.value() < 0 || next.value() == '\n') break;
      text += static_cast<char>(next.value());
    }
  }
  return Refusal(code.value(), step, server, text);
}

}  // namespace orvex::lpd
