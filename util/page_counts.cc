/*
 * Works out a job's page totals and turns them into the stage's one-line report and back. Writer
 * and parser share the field order and the "not-counted" word, so a change to one needs the same
 * change in the other.
 */
#include "util/page_counts.h"

#include <charconv>

namespace orvex {
namespace {

constexpr std::string_view kNotCounted = "not-counted";

// "name=N" at the start of `text`, then a space or the end.
bool TakeField(std::string_view& text, std::string_view name, long* value) {
  // The prefix test must come first: it fails on a text shorter than `name`, for which the second
  // substr would throw.
  if (text.substr(0, name.size()) != name || text.substr(name.size(), 1) != "=") return false;
  text.remove_prefix(name.size() + 1);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
  // from_chars reports overflow as an error but accepts a minus sign, hence the separate test.
  if (error != std::errc() || *value < 0) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  if (text.empty()) return true;
  if (text.front() != ' ') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

PageCounts CountCopies(long pages, long sides, long copies, bool duplex) {
  // Rounding up happens per copy, before multiplying: 5 sides two-sided in 3 copies take 3 * 3 = 9
  // sheets, not 8, and make 15 impressions.
  const long sheets = duplex ? (sides + 1) / 2 : sides;
  return {pages, copies, sheets * copies, sides * copies};
}

std::string StageCountsLine(const std::optional<PageCounts>& counts) {
  if (!counts) return std::string(kNotCounted) + "\n";
  return "pages=" + std::to_string(counts->pages) + " copies=" + std::to_string(counts->copies) +
         " sheets=" + std::to_string(counts->sheets) + " impressions=" + std::to_string(counts->impressions) + "\n";
}

bool ParseStageCountsLine(std::string_view line, std::optional<PageCounts>* counts) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line == kNotCounted) {
    counts->reset();
    return true;
  }
  // Parsed into a local, so a line that fails at a later field leaves `counts` untouched.
  PageCounts parsed;
  if (!TakeField(line, "pages", &parsed.pages) || !TakeField(line, "copies", &parsed.copies) ||
      !TakeField(line, "sheets", &parsed.sheets) || !TakeField(line, "impressions", &parsed.impressions) ||
      !line.empty()) {
    return false;
  }
  *counts = parsed;
  return true;
}

}  // namespace orvex
