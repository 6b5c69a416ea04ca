#include "ipp/trust.h"

#include <cups/cups.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "ipp/handles.h"

namespace orvex::ipp {
namespace {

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
  if (!first || cupsHashData("sha2-256", first->data, first->datalen, hash, sizeof hash) != sizeof hash) {
    return Status::Never(printer + " showed no certificate that could be read");
  }
  char hex[2 * sizeof hash + 1];
  return std::string(cupsHashString(hash, sizeof hash, hex, sizeof hex));
}

Status Keep(const std::string& path, const std::string& fingerprint) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  if (error) return Status::Never("cannot keep the certificate's fingerprint in " + path + ": " + error.message());
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (!file) return Status::Never("cannot keep the certificate's fingerprint in " + path + ": " + std::strerror(errno));
  const bool written = std::fprintf(file, "%s\n", fingerprint.c_str()) > 0;
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int why = errno;
    std::remove(temporary.c_str());
    return Status::Never("cannot keep the certificate's fingerprint in " + path + ": " + std::strerror(why));
  }
  return Status::Ok();
}

}  // namespace

Result<TrustCheck> TrustOnFirstUse(http_t* http, const std::string& printer, const std::string& host, int port,
                                   const std::string& state_dir) {
  Result<std::string> shown = Fingerprint(http, printer);
  if (!shown.ok()) return shown.status();
  const std::string path = state_dir + "/ipps-trust/" + FileName(host, port);
  std::ifstream kept_file(path);
  std::string kept;
  if (kept_file && std::getline(kept_file, kept) && !kept.empty()) {
    if (kept != shown.value()) {
      return Status::Never(printer + " showed another certificate (SHA-256 " + shown.value() + ") than the one " +
                           "trusted on first use (SHA-256 " + kept + "): refused; if the printer was given a new " +
                           "certificate, remove " + path);
    }
    return TrustCheck{shown.value(), false};
  }
  if (Status kept_now = Keep(path, shown.value()); !kept_now.ok()) return kept_now;
  return TrustCheck{shown.value(), true};
}

}  // namespace orvex::ipp
