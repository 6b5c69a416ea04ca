/*
 * Pins a printer's TLS certificate by its SHA-256 fingerprint, kept as one line of text in a file
 * for the host and port under the state directory. TrustOnFirstUse hashes the certificate shown on
 * the connection, then looks for the kept file: a match passes, and a difference or an unreadable
 * file is refused. Only when no file exists is the new fingerprint written and accepted.
 */
#include "ipp/trust.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "ipp/handles.h"
#include "util/atomic_file.h"
#include "util/unique_fd.h"

namespace orvex::ipp {
namespace {

// Replacing every other byte, "/" included, keeps the name a single path component: host "fe80::1"
// with port 631 gives "fe80__1_631".
std::string FileName(const std::string& host, int port) {
  std::string name;
  for (unsigned char c : host) name.push_back(std::isalnum(c) || c == '.' || c == '-' ? static_cast<char>(c) : '_');
  return name + "_" + std::to_string(port);
}

Result<std::string> Fingerprint(http_t* http, const std::string& printer) {
  cups_array_t* copied = nullptr;
  if (httpCopyCredentials(http, &copied) != 0 || !copied) {
    return Status::Never(printer + " showed no certificate");
  }
  HttpCredentials credentials(copied);
  auto* first = static_cast<http_credential_t*>(cupsArrayFirst(credentials.get()));
  unsigned char hash[32];
  // A failed hash returns -1, which as a size_t cannot equal 32, so it is refused too.
  if (!first || cupsHashData("sha2-256", first->data, first->datalen, hash, sizeof hash) != sizeof hash) {
    return Status::Never(printer + " showed no certificate that could be read");
  }
  // Two hex digits for each of the 32 bytes, and the closing NUL: 65.
  char hex[2 * sizeof hash + 1];
  return std::string(cupsHashString(hash, sizeof hash, hex, sizeof hex));
}

Status Keep(const std::string& path, const std::string& fingerprint) {
  const std::filesystem::path directory = std::filesystem::path(path).parent_path();
  std::error_code error;
  // True only when the directory was made just now, so an existing one keeps its permissions.
  if (std::filesystem::create_directories(directory, error)) {
    std::filesystem::permissions(directory, std::filesystem::perms(0755), error);
  }
  if (error) return Status::Never("cannot keep the certificate's fingerprint in " + path + ": " + error.message());
  // The line feed is required: TrustOnFirstUse takes a file without one as holding no fingerprint.
  Status kept = ReplaceFile(path, fingerprint + "\n", 0644);
  if (!kept.ok()) return Status::Never("cannot keep the certificate's fingerprint: " + kept.message());
  return Status::Ok();
}

}  // namespace

Result<TrustCheck> TrustOnFirstUse(http_t* http, const std::string& printer, const std::string& host, int port,
                                   const std::string& state_dir) {
  Result<std::string> shown = Fingerprint(http, printer);
  if (!shown.ok()) return shown.status();
  const std::string path = state_dir + "/ipps-trust/" + FileName(host, port);
  // Only a printer never seen is trusted on first use: a kept file that
  // cannot be read, or holds no fingerprint, is no reason to trust anew.
  UniqueFd kept_file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (kept_file) {
    char buffer[256];
    const ssize_t n = read(kept_file.get(), buffer, sizeof buffer);
    const std::string_view text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    const size_t end = text.find('\n');
    // A file cut short before its line feed yields an empty string, not a partial fingerprint to
    // compare.
    const std::string kept(text.substr(0, end == std::string_view::npos ? 0 : end));
    if (kept.empty()) {
      return Status::Never(printer + ": the fingerprint kept in " + path + " cannot be read; remove the file to " +
                           "trust the printer's certificate anew");
    }
    if (kept != shown.value()) {
      return Status::Never(printer + " showed another certificate (SHA-256 " + shown.value() + ") than the one " +
                           "trusted on first use (SHA-256 " + kept + "): refused; if the printer was given a new " +
                           "certificate, remove " + path);
    }
    return TrustCheck{shown.value(), false};
  }
  // This errno is still the one open() set, so no call that may change it can come between.
  if (errno != ENOENT) {
    return Status::Never(printer + ": the fingerprint kept in " + path + " cannot be read: " + std::strerror(errno));
  }
  // Stored before success is returned, so a fingerprint that cannot be kept is not accepted.
  if (Status kept_now = Keep(path, shown.value()); !kept_now.ok()) return kept_now;
  return TrustCheck{shown.value(), true};
}

}  // namespace orvex::ipp
