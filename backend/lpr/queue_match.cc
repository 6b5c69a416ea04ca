/*
 * Compares queue names by flavour and looks queues up with that comparison. Under LPRng the wanted
 * name and each candidate can both lose a host part that names this machine, so the bare names
 * meet. A queue's later names count as much as its first.
 */
#include "backend/lpr/queue_match.h"

#include <strings.h>

#include <optional>
#include <string>
#include <string_view>

#include "backend/backend.h"
#include "backend/lpr/lpr_state.h"
#include "util/system.h"

namespace orvex {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // Views need not end in NUL, so the equal sizes bound the comparison; they also keep "lp" from
  // matching "lp2".
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The part of `name` before its first "@" when the part after it names
// this machine; nullopt otherwise.
std::optional<std::string_view> LocalQueuePart(std::string_view name) {
  size_t at = name.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::string host(name.substr(at + 1));
  if (!IsLocalHost(host.c_str())) return std::nullopt;
  return name.substr(0, at);
}

}  // namespace

bool IsLocalHost(const char* host) {
  std::string_view wanted = host;
  const std::string node_name = LocalHostName();
  // A node name without a dot has no shorter form: npos makes the substr below return it whole.
  std::string_view node = node_name;
  return EqualsIgnoringCase(wanted, "localhost") || EqualsIgnoringCase(wanted, "127.0.0.1") ||
         EqualsIgnoringCase(wanted, node) || EqualsIgnoringCase(wanted, node.substr(0, node.find('.')));
}

int CompareLprQueueName(LprFlavour flavour, const LprQueue* queue, const char* name) {
  const bool lprng = flavour == LprFlavour::kLprng;
  std::string_view wanted = name;
  if (lprng) {
    // A name with another host stays whole, so "lp@other" matches only a queue name written with
    // that host.
    if (auto local = LocalQueuePart(wanted)) wanted = *local;
  }
  for (const std::string& candidate : queue->names) {
    if (EqualsIgnoringCase(candidate, wanted)) return 0;
    if (lprng) {
      // A queue written as "name@thishost" answers to the bare name.
      auto local = LocalQueuePart(candidate);
      if (local && EqualsIgnoringCase(*local, wanted)) return 0;
    }
  }
  return 1;
}

LprQueue* FindLprQueue(const LprState& state, const char* name) {
  // A newer queue's later name wins over an older queue's primary name.
  for (const auto& queue : state.queues) {
    if (CompareLprQueueName(state.flavour, queue.get(), name) == 0) return queue.get();
  }
  return nullptr;
}

const char* LprQueueName(const LprQueue* queue) {
  if (!queue || queue->names.empty()) return "";
  return queue->names.front().c_str();
}

}  // namespace orvex
