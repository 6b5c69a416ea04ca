// Small text and stream helpers shared by several subsystems. None keeps
// state. "White space" is isspace() in the current locale.
#ifndef ORVEX_UTIL_HELPERS_H_
#define ORVEX_UTIL_HELPERS_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace orvex {

// The effective user's login name, or "" when the user database has no
// entry. The text belongs to the C library and lives until the next lookup.
const char* CurrentUserName();

// 1 when `text` holds a character that is not white space; 0 for null,
// empty or all-white texts.
int HasText(const char* text);

// Cuts trailing white space in place. A text that is empty or all white is
// left unchanged.
void TrimRight(char* text);

// Reads one line into `buffer` (NUL-terminated). A line ends at a line feed,
// a carriage return (either consumed, not stored) or the end of the stream;
// at most size - 1 bytes are stored and the rest stays for the next call.
// Returns the number of bytes stored; 0 without touching the buffer when the
// stream's end-of-file indicator is already set.
int ReadLine(FILE* stream, char* buffer, int size);

// Writes all `length` bytes, retrying after short writes that failed with
// EAGAIN or EINTR. Returns the number written; less means failure.
unsigned int WriteAll(FILE* stream, const void* buffer, size_t length);

// Writes all `length` bytes to the descriptor, resuming after short writes
// and EINTR. False when a write fails (errno tells why).
bool WriteAllToFd(int fd, const void* buffer, size_t length);

// The last non-empty line among the last 4 KiB of the file `fd`: a child's
// reason for giving up, which it says last, after whatever else it said.
std::string LastLineOfFile(int fd);

}  // namespace orvex

#endif  // ORVEX_UTIL_HELPERS_H_
