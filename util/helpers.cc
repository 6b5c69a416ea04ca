#include "util/helpers.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace orvex {

const char* CurrentUserName() {
  struct passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "";
}

int HasText(const char* text) {
  if (!text) return 0;
  for (; *text; ++text) {
    if (!std::isspace(static_cast<unsigned char>(*text))) return 1;
  }
  return 0;
}

void TrimRight(char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    if (!std::isspace(static_cast<unsigned char>(text[n - 1]))) {
      text[n] = '\0';
      return;
    }
    --n;
  }
}

int ReadLine(FILE* stream, char* buffer, int size) {
  if (std::feof(stream)) return 0;
  int stored = 0;
  while (stored < size - 1) {
    int c = std::getc(stream);
    if (c == EOF || c == '\r' || c == '\n') break;
    buffer[stored++] = static_cast<char>(c);
  }
  if (size > 0) buffer[stored] = '\0';
  return stored;
}

unsigned int WriteAll(FILE* stream, const void* buffer, size_t length) {
  const char* bytes = static_cast<const char*>(buffer);
  size_t written = 0;
  while (written < length) {
    errno = 0;
    size_t n = std::fwrite(bytes + written, 1, length - written, stream);
    written += n;
    if (written < length && errno != EAGAIN && errno != EINTR) break;
    if (written < length) std::clearerr(stream);
  }
  return static_cast<unsigned int>(written);
}

}  // namespace orvex
