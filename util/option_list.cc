#include "util/option_list.h"

namespace orvex {

const char* OptionListFind(const OptionList* list, std::string_view name) {
  if (!list) return nullptr;
  for (const OptionEntry& entry : *list) {
    if (entry.name == name) return entry.value ? entry.value->c_str() : nullptr;
  }
  return nullptr;
}

void OptionListAdd(OptionList* list, std::string_view name, std::optional<std::string_view> value) {
  if (!list) return;
  OptionEntry entry{std::string(name), std::nullopt};
  if (value) entry.value = std::string(*value);
  list->push_front(std::move(entry));
}

void OptionListSet(OptionList* list, std::string_view name, std::string_view value) {
  if (!list) return;
  for (OptionEntry& entry : *list) {
    if (entry.name == name) {
      entry.value = std::string(value);
      return;
    }
  }
  OptionListAdd(list, name, value);
}

void OptionListClear(OptionList* list) {
  if (list) list->clear();
}

}  // namespace orvex
