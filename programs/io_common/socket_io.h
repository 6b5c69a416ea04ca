// Moving bytes over a connected non-blocking socket with every wait
// bounded, so that a printer that stops reading or answering costs a
// known time and never a hang. Failure texts name the problem only; the
// caller says which printer.
#ifndef ORVEX_PROGRAMS_IO_COMMON_SOCKET_IO_H_
#define ORVEX_PROGRAMS_IO_COMMON_SOCKET_IO_H_

#include <chrono>
#include <cstddef>

#include "programs/io_common/outcome.h"

namespace orvex::io {

enum class Incoming {
  kKeep,     // left for the caller to read
  kDiscard,  // read and dropped while sending: printers that report status
             // over the same connection would otherwise stop reading
};

// Sends all `size` bytes; fails when the connection fails or when the
// printer takes nothing for `stall`.
Status SendAll(int fd, const char* data, size_t size, std::chrono::milliseconds stall,
               Incoming incoming = Incoming::kKeep);

// Reads one byte, waiting at most `wait`: 0-255, or -1 when the peer closed
// the connection.
Result<int> ReadByte(int fd, std::chrono::milliseconds wait);

// Wait at most `wait` until `fd` can be read (or is closed), or written;
// false on timeout, with errno set to ETIMEDOUT, or on error.
bool WaitReadable(int fd, std::chrono::milliseconds wait);
bool WaitWritable(int fd, std::chrono::milliseconds wait);

// "60 s", "0.5 s": a wait as messages give it.
std::string Seconds(std::chrono::milliseconds wait);

}  // namespace orvex::io

#endif  // ORVEX_PROGRAMS_IO_COMMON_SOCKET_IO_H_
