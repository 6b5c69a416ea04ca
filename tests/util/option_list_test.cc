/*
 * Exercises a list of name and value pairs in which the newest entry stands first and a name may
 * occur more than once. A lookup answers with the first match, so an added entry hides older ones
 * of its name, while a set overwrites that first match or, without one, adds at the head. Each
 * test builds its own list and shares nothing.
 */
#include "util/option_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvex {
namespace {

// Gives the names in list order with duplicates kept, so one comparison checks both position and
// count.
std::vector<std::string> Names(const OptionList& list) {
  std::vector<std::string> names;
  for (const OptionEntry& entry : list) names.push_back(entry.name);
  return names;
}

TEST(OptionList, FindOnNullOrEmptyListGivesNull) {
  EXPECT_EQ(OptionListFind(nullptr, "a"), nullptr);
  OptionList list;
  EXPECT_EQ(OptionListFind(&list, "a"), nullptr);
}

TEST(OptionList, AddPutsNewEntriesFirstAndKeepsDuplicates) {
  OptionList list;
  OptionListAdd(&list, "copies", "1");
  OptionListAdd(&list, "media", "A4");
  OptionListAdd(&list, "copies", "2");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"copies", "media", "copies"}));
  // Both copies entries remain, and the search from the head meets the later one, 2, before 1.
  EXPECT_STREQ(OptionListFind(&list, "copies"), "2");
  EXPECT_STREQ(OptionListFind(&list, "media"), "A4");
}

TEST(OptionList, NamesCompareExactly) {
  OptionList list;
  OptionListAdd(&list, "Media", "A4");
  EXPECT_EQ(OptionListFind(&list, "media"), nullptr);
  EXPECT_EQ(OptionListFind(&list, "Medi"), nullptr);
  EXPECT_EQ(OptionListFind(&list, "Media "), nullptr);
  EXPECT_STREQ(OptionListFind(&list, "Media"), "A4");
}

TEST(OptionList, SetReplacesTheFirstMatchInPlace) {
  OptionList list;
  OptionListAdd(&list, "a", "old-a");
  OptionListAdd(&list, "b", "1");
  OptionListAdd(&list, "a", "newer-a");
  OptionListSet(&list, "a", "set");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "a"}));
  // Only the value changes: the entry keeps its place, and no fourth entry appears.
  EXPECT_EQ(*list.front().value, "set");
  // The older entry of the same name is untouched.
  EXPECT_EQ(*std::next(list.begin(), 2)->value, "old-a");

  OptionListSet(&list, "b", "2");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_STREQ(OptionListFind(&list, "b"), "2");
}

TEST(OptionList, SetAddsAtTheHeadWhenMissing) {
  OptionList list;
  OptionListAdd(&list, "a", "1");
  OptionListSet(&list, "z", "26");
  EXPECT_EQ(Names(list), (std::vector<std::string>{"z", "a"}));
  // A null list is accepted and the call does nothing.
  OptionListSet(nullptr, "z", "1");
}

TEST(OptionList, CopiesTheTexts) {
  OptionList list;
  {
    std::string name = "title";
    std::string value = "Report";
    OptionListAdd(&list, name, value);
    // Changing the caller's strings after the add shows that the entry does not refer to them.
    name[0] = 'X';
    value[0] = 'X';
  }
  EXPECT_STREQ(OptionListFind(&list, "title"), "Report");
}

TEST(OptionList, EntryWithoutValueIsFoundAsNull) {
  OptionList list;
  OptionListAdd(&list, "debug", "yes");
  // The newer entry without a value hides the older yes. A null answer can therefore mean either a
  // missing name or an entry that has no value.
  OptionListAdd(&list, "debug", std::nullopt);
  EXPECT_EQ(OptionListFind(&list, "debug"), nullptr);
  OptionListAdd(&list, "", "empty name");
  EXPECT_STREQ(OptionListFind(&list, ""), "empty name");
}

TEST(OptionList, ClearEmptiesTheList) {
  OptionList list;
  OptionListAdd(&list, "a", "1");
  OptionListAdd(&list, "b", "2");
  OptionListClear(&list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(OptionListFind(&list, "a"), nullptr);
  OptionListClear(nullptr);
}

}  // namespace
}  // namespace orvex
