// The one result type of the package's libraries: an operation succeeds,
// or fails with a kind and one line that says why.
//
// The kind is what a caller acts on: whether the same work may succeed if
// it is tried again later (a printer out of reach, a file system full), will
// never succeed as configured (a malformed document, a refused value), or
// was given up after its allowed time. The message is for a person: one
// line, no trailing newline (the reporter ends lines), translated already
// where it is translated at all.
//
// `Result<T>` carries a value or the Status that prevented it; a Result made
// from a Status must be made from a failed one. Both are plain values, cheap
// to move, and [[nodiscard]]: a failure is never dropped by accident.
#ifndef ORVEX_UTIL_STATUS_H_
#define ORVEX_UTIL_STATUS_H_

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace orvex {

enum class StatusCode : int {
  kOk = 0,
  kTryLater = 1,  // may succeed when the same work is tried again later
  kNever = 2,     // will not succeed as configured
  kGaveUp = 3,    // stopped trying: the allowed time has passed
};

class [[nodiscard]] Status {
 public:
  Status() = default;

  static Status Ok() { return Status(); }
  static Status TryLater(std::string message) { return Status(StatusCode::kTryLater, std::move(message)); }
  static Status Never(std::string message) { return Status(StatusCode::kNever, std::move(message)); }
  static Status GaveUp(std::string message) { return Status(StatusCode::kGaveUp, std::move(message)); }
  static Status Failed(StatusCode code, std::string message) { return Status(code, std::move(message)); }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  // Empty when ok.
  const std::string& message() const { return message_; }

  bool operator==(const Status&) const = default;

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {
    // One line: the reporter adds the line end, and a log line must not
    // split in two.
    while (!message_.empty() && message_.back() == '\n') message_.pop_back();
  }

  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Status failure) : state_(std::in_place_index<1>, std::move(failure)) {
    assert(!std::get<1>(state_).ok());
  }

  bool ok() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  // Ok when the value is there.
  Status status() const { return ok() ? Status::Ok() : std::get<1>(state_); }

 private:
  std::variant<T, Status> state_;
};

}  // namespace orvex

#endif  // ORVEX_UTIL_STATUS_H_
