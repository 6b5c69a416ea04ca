/*
 * Turns a device string into workgroup, server and share, or nothing when a part is empty or holds
 * a forbidden character, and rewrites job names so that they can stand between quotes in
 * smbclient's command.
 */
#include "programs/smbprint/smb_destination.h"

#include <cstring>

namespace orvex::smb {
namespace {

bool Plain(std::string_view text) {
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == '"' || c == ';') return false;
  }
  return !text.empty();
}

}  // namespace

std::string SmbDestination::Service() const { return "//" + server.host + "/" + share; }

std::optional<SmbDestination> ParseSmbDestination(std::string_view device) {
  if (device.starts_with("smb:")) device.remove_prefix(4);
  if (!device.starts_with("//")) return std::nullopt;
  device.remove_prefix(2);
  SmbDestination destination;
  size_t semicolon = device.find(';');
  size_t slash = device.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  if (semicolon != std::string_view::npos && semicolon < slash) {
    destination.workgroup = device.substr(0, semicolon);
    if (!Plain(destination.workgroup)) return std::nullopt;
    device.remove_prefix(semicolon + 1);
    // For "WG;host/share" the semicolon is at 2 and the slash at 7. Cutting off three characters
    // moves the slash to 4, just behind "host".
    slash -= semicolon + 1;
  }
  std::optional<io::Endpoint> server = io::ParseEndpoint(device.substr(0, slash), "445");
  destination.share = device.substr(slash + 1);
  if (!server || !Plain(server->host) || !Plain(destination.share)) return std::nullopt;
  destination.server = *server;
  return destination;
}

std::string RemoteFileName(const std::string& job_name) {
  std::string name = job_name;
  // A bad byte becomes one '_', so "a/b:c.ps" gives "a_b_c.ps". Bytes from 0x80 up, as in UTF-8
  // names, pass unchanged.
  for (char& c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || std::strchr("\"\\/:;*?<>|", c)) c = '_';
  }
  return name.empty() ? "stdin" : name;
}

}  // namespace orvex::smb
