/*
 * Keeps a newest-first list together with a hash index from each name to its newest entry, so that
 * finding and setting go through the index and never walk the list.
 */
#include "util/option_list.h"

namespace orvex {

void OptionList::clear() {
  // The index goes first because its keys are views of the names that the entries own.
  first_.clear();
  entries_.clear();
}

const char* OptionListFind(const OptionList* list, std::string_view name) {
  if (!list) return nullptr;
  auto found = list->first_.find(name);
  if (found == list->first_.end()) return nullptr;
  const OptionEntry& entry = *found->second;
  return entry.value ? entry.value->c_str() : nullptr;
}

void OptionListAdd(OptionList* list, std::string_view name, std::optional<std::string_view> value) {
  if (!list) return;
  OptionEntry& entry = list->entries_.emplace_front(OptionEntry{std::string(name), std::nullopt});
  if (value) entry.value = std::string(*value);
  // For a repeated name the map keeps its old key, a view of the older entry's name, and only the
  // pointer changes. Both entries stay until clear().
  list->first_.insert_or_assign(std::string_view(entry.name), &entry);
}

void OptionListSet(OptionList* list, std::string_view name, std::string_view value) {
  if (!list) return;
  auto found = list->first_.find(name);
  if (found != list->first_.end()) {
    found->second->value = std::string(value);
    return;
  }
  OptionListAdd(list, name, value);
}

void OptionListClear(OptionList* list) {
  if (list) list->clear();
}

}  // namespace orvex
