// OptionList: the name/value list in which the program keeps options.
//
// Newest entries come first; lookups return the entry nearest the head, so
// the most recently added one wins. Names compare exactly (case-sensitive).
// A list may hold several entries of one name (OptionListAdd never looks),
// while OptionListSet replaces the first match's value in place.
//
// Values are optional because the global options of the configuration may
// have none; the queue option lists always hold a value.
#ifndef ORVEX_UTIL_OPTION_LIST_H_
#define ORVEX_UTIL_OPTION_LIST_H_

#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvex {

struct OptionEntry {
  std::string name;
  std::optional<std::string> value;
};

// The entries, newest first, and for each name the entry nearest the head,
// so that finding and setting cost the same on a list of thousands (a job
// may bring that many options) as on a short one. Entries never move: the
// index points at them and at their names.
class OptionList {
 public:
  using const_iterator = std::forward_list<OptionEntry>::const_iterator;

  OptionList() = default;
  OptionList(const OptionList&) = delete;
  OptionList& operator=(const OptionList&) = delete;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const OptionEntry& front() const { return entries_.front(); }
  bool empty() const { return entries_.empty(); }
  void clear();

 private:
  friend const char* OptionListFind(const OptionList* list, std::string_view name);
  friend void OptionListAdd(OptionList* list, std::string_view name, std::optional<std::string_view> value);
  friend void OptionListSet(OptionList* list, std::string_view name, std::string_view value);

  std::forward_list<OptionEntry> entries_;
  std::unordered_map<std::string_view, OptionEntry*> first_;
};

// The first value from the head stored under exactly `name`; null when the
// list is null, holds no such entry, or the entry has no value.
const char* OptionListFind(const OptionList* list, std::string_view name);

// Puts a new entry at the head.
void OptionListAdd(OptionList* list, std::string_view name, std::optional<std::string_view> value);

// Replaces the value of the first entry named `name`, or adds one at the
// head. A null list is left alone.
void OptionListSet(OptionList* list, std::string_view name, std::string_view value);

void OptionListClear(OptionList* list);

}  // namespace orvex

#endif  // ORVEX_UTIL_OPTION_LIST_H_
