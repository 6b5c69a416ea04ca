#include "programs/lpdprint/control_file.h"

#include <cctype>
#include <cstdio>

namespace orvex::lpd {
namespace {

// Longest values that RFC 1179 allows for each line.
constexpr size_t kHostMax = 31;
constexpr size_t kUserMax = 31;
constexpr size_t kJobNameMax = 99;
constexpr size_t kFileNameMax = 131;

// At most `limit` bytes of `text`, without control characters, and not
// ending inside a multi-byte UTF-8 character.
std::string Field(const std::string& text, size_t limit) {
  std::string field = text.substr(0, limit);
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (text.size() > limit && continuation(text[limit])) {
    // The cut splits a character: drop what of it was kept.
    while (!field.empty() && continuation(field.back())) field.pop_back();
    if (!field.empty()) field.pop_back();
  }
  for (char& c : field) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '_';
  }
  return field;
}

std::string FileNameHost(const std::string& host) {
  std::string safe;
  for (char c : host) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') safe += c;
    if (safe.size() == kHostMax) break;
  }
  return safe.empty() ? "localhost" : safe;
}

}  // namespace

JobFiles JobFileNames(int number, const std::string& host) {
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", ((number % 1000) + 1000) % 1000);
  const std::string suffix = digits + FileNameHost(host);
  return {"dfA" + suffix, "cfA" + suffix};
}

std::string ControlFile(const JobIdentity& job, const JobFiles& files) {
  return "H" + Field(job.host, kHostMax) + "\n" +
         "P" + Field(job.user, kUserMax) + "\n" +
         "J" + Field(job.name, kJobNameMax) + "\n" +
         "l" + files.data + "\n" +
         "U" + files.data + "\n" +
         "N" + Field(job.name, kFileNameMax) + "\n";
}

}  // namespace orvex::lpd
