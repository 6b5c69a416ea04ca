/*
 * Reads the same PPD with this reader and with libcups, reduces each result to a PpdSummary, and
 * lists where the two summaries disagree. Both summaries mark the defaults before they look up
 * marked choices, since the lookup reads those marks. Differences works on the summaries alone and
 * attaches a known reason where a rule fits. An empty reason means that the difference is
 * unexplained.
 */
#include "tests/ppd/libcups_compare.h"

#include <cups/ppd.h>

#include <memory>
#include <set>

#include "ppd/ppd.h"

namespace orvex::test {

namespace {

struct CupsPpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

// Adds a group and, by recursion, its subgroups to the summary. Each option is counted, but
// emplace keeps the first entry for a keyword, so a repeated keyword raises the count without
// changing the maps. SummarizeOurs does the same, which keeps the maps comparable.
void CountCupsGroup(ppd_file_t* ppd, ppd_group_t* group, PpdSummary* summary) {
  for (int i = 0; i < group->num_options; ++i) {
    ppd_option_t* option = &group->options[i];
    ++summary->options;
    summary->choices += option->num_choices;
    ppd_choice_t* marked = ppdFindMarkedChoice(ppd, option->keyword);
    summary->marked.emplace(option->keyword, marked ? marked->choice : "");
    std::vector<std::string> names;
    for (int c = 0; c < option->num_choices; ++c) names.push_back(option->choices[c].choice);
    summary->choiceNames.emplace(option->keyword, std::move(names));
  }
  for (int i = 0; i < group->num_subgroups; ++i) CountCupsGroup(ppd, &group->subgroups[i], summary);
}

std::string Versus(const char* what, int ours, int libcups) {
  return std::string(what) + " " + std::to_string(ours) + " vs " + std::to_string(libcups);
}

std::string Trimmed(const std::string& text) {
  size_t end = text.find_last_not_of(" \t");
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names) {
    if (n == name) return true;
  }
  return false;
}

}  // namespace

PpdSummary SummarizeOurs(const std::string& path) {
  PpdSummary summary;
  std::unique_ptr<PpdFile> ppd = LoadPpd(path.c_str());
  // The counts stay 0 and loaded stays false; Differences checks loaded before it uses the counts.
  if (!ppd) return summary;
  summary.loaded = true;
  MarkPpdDefaults(ppd.get());
  summary.groups = static_cast<int>(ppd->groups.size());
  bool extra = false, general = false;
  for (const PpdGroup& group : ppd->groups) {
    // The empty name tells the reader's own group for options outside groups from one the file
    // calls "Extra".
    extra |= group.text == "Extra" && group.name.empty();
    general |= group.text == "General";
  }
  summary.hasExtraAndGeneral = extra && general;
  std::set<std::string> trimmed;
  // Texts such as "Paper" and "Paper " fall together in the set, giving the count to expect from a
  // reader that strips trailing blanks.
  for (const PpdGroup& group : ppd->groups) trimmed.insert(Trimmed(group.text));
  summary.groupsTrimmed = static_cast<int>(trimmed.size());
  for (PpdGroup& group : ppd->groups) {
    for (PpdOption& option : group.options) {
      ++summary.options;
      summary.choices += static_cast<int>(option.choices.size());
      PpdChoice* marked = MarkedPpdChoice(ppd.get(), option.keyword.c_str());
      summary.marked.emplace(option.keyword, marked ? marked->name : "");
      // Kept untrimmed, because Differences detects the trailing blank by comparing this text with
      // its trimmed form.
      summary.defaults.emplace(option.keyword, option.defaultChoice);
      std::vector<std::string> names;
      for (const PpdChoice& choice : option.choices) names.push_back(choice.name);
      summary.choiceNames.emplace(option.keyword, std::move(names));
    }
  }
  summary.sizes = static_cast<int>(ppd->sizes.size());
  summary.constraints = static_cast<int>(ppd->constraints.size());
  return summary;
}

// Leaves hasExtraAndGeneral, groupsTrimmed and defaults unset; Differences reads these from our
// summary only, so the order of its arguments matters.
PpdSummary SummarizeLibcups(const std::string& path) {
  PpdSummary summary;
  std::unique_ptr<ppd_file_t, CupsPpdCloser> ppd(ppdOpenFile(path.c_str()));
  if (!ppd) return summary;
  summary.loaded = true;
  ppdMarkDefaults(ppd.get());
  summary.groups = ppd->num_groups;
  for (int i = 0; i < ppd->num_groups; ++i) CountCupsGroup(ppd.get(), &ppd->groups[i], &summary);
  summary.sizes = ppd->num_sizes;
  summary.constraints = ppd->num_consts;
  return summary;
}

std::vector<PpdDifference> Differences(const PpdSummary& ours, const PpdSummary& libcups) {
  std::vector<PpdDifference> differences;
  // If just one reader loaded the file, the other summary is all zeros, and comparing further
  // would only repeat this one difference.
  if (ours.loaded != libcups.loaded) {
    differences.push_back({"", ours.loaded ? "load: libcups fails" : "load: ours fails"});
    return differences;
  }
  if (!ours.loaded) return differences;
  int groups = ours.groups;
  if (ours.hasExtraAndGeneral) {
    // Options outside groups share "General" in libcups but have their own "Extra" here, so one
    // group is taken off. With 5 groups here and 4 there, the known difference is listed and the
    // check below then finds 4 against 4.
    --groups;
    differences.push_back({kReasonExtraGroup, Versus("groups", ours.groups, libcups.groups)});
  }
  if (groups != libcups.groups) {
    // With 5 groups here, 4 after trimming and 4 in libcups, blanks explain the gap. The extra
    // group is subtracted here too, so that both known reasons can apply to one file.
    bool blank = ours.groupsTrimmed - (ours.hasExtraAndGeneral ? 1 : 0) == libcups.groups;
    differences.push_back({blank ? kReasonTrailingBlank : "", Versus("groups", groups, libcups.groups)});
  }
  // The totals of choices are not compared; the loops below compare choice names per keyword
  // instead, which shows the choice that differs.
  if (ours.options != libcups.options) differences.push_back({"", Versus("options", ours.options, libcups.options)});
  if (ours.sizes != libcups.sizes) differences.push_back({"", Versus("sizes", ours.sizes, libcups.sizes)});
  if (ours.constraints != libcups.constraints)
    differences.push_back({"", Versus("constraints", ours.constraints, libcups.constraints)});
  // Filled while choice names are compared and read when marks are compared, so the loops must run
  // in this order.
  std::map<std::string, bool> foreign;
  for (const auto& [keyword, names] : ours.choiceNames) {
    auto other = libcups.choiceNames.find(keyword);
    if (other == libcups.choiceNames.end()) continue;
    for (const std::string& name : other->second) {
      if (Contains(names, name)) continue;
      differences.push_back({name == "Custom" ? kReasonCustomChoice : "", "choice " + keyword + " " + name + " only in libcups"});
    }
    for (const std::string& name : names) {
      if (Contains(other->second, name)) continue;
      foreign[keyword] = true;
      differences.push_back({kReasonForeignChoice, "choice " + keyword + " " + name + " only in ours"});
    }
  }
  for (const auto& [keyword, name] : ours.marked) {
    auto other = libcups.marked.find(keyword);
    if (other == libcups.marked.end() || other->second == name) continue;
    // The first reason that fits wins. If the file's default is "A4 " and libcups marks "A4", the
    // trailing blank explains it. The slot reason needs a ManualFeed or InputSlot with nothing
    // marked on our side; other cases keep the empty reason.
    std::string reason;
    if (foreign[keyword])
      reason = kReasonForeignChoice;
    else if (auto given = ours.defaults.find(keyword);
             given != ours.defaults.end() && given->second != Trimmed(given->second) &&
             Trimmed(given->second) == other->second)
      reason = kReasonTrailingBlank;
    else if ((keyword == "ManualFeed" || keyword == "InputSlot") && name.empty())
      reason = kReasonSlotFeed;
    differences.push_back({reason, "marked " + keyword + ": '" + name + "' vs '" + other->second + "'"});
  }
  return differences;
}

}  // namespace orvex::test
