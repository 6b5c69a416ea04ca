#include "config/option_syntax.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "config/context.h"
#include "config/document.h"
#include "config/job_options.h"

namespace orvex {
namespace {

TEST(OptionSyntaxTest, CommasStartAnOptionOnlyWhereTheValueCannotGoOn) {
  struct Case {
    const char* argument;
    const char* options;
  } cases[] = {
      {"media=A4,sides=two-sided-long-edge", "media=A4 sides=two-sided-long-edge"},
      {"page-ranges=1-3,7", "page-ranges=1-3,7"},
      {"page-ranges=1-3,7,media=A4", "page-ranges=1-3,7 media=A4"},
      {"media=A4,Tray2,sides=one-sided", "media=A4,Tray2 sides=one-sided"},
      {"job-sheets=standard,none", "job-sheets=standard,none"},
      // Bare words have no value to continue.
      {"nobanner,media=A4", "nobanner media=A4"},
      {"raw,collate", "raw collate"},
      // The package's switches after a value, in the parser's spellings.
      {"media=A4,collate", "media=A4 collate"},
      {"media=A4,noraw,NOcollate", "media=A4 noraw NOcollate"},
      {"media=A4,nodis-p2p", "media=A4 nodis-p2p"},
      // Words that are no switch of the package, and names that are none.
      {"media=A4,Raw", "media=A4,Raw"},
      {"media=A4,rawfoo", "media=A4,rawfoo"},
      {"media=A4,no", "media=A4,no"},
      {"page-ranges=1,7=x", "page-ranges=1,7=x"},
      {"note=a,-b=c", "note=a,-b=c"},
      {"x=1,a.b_c-d=2", "x=1 a.b_c-d=2"},
      // Quoted values keep their commas; after the closing quote a comma
      // separates.
      {"title='a,b',copies=2", "title='a,b' copies=2"},
      {"title=\"a, b=c\",raw", "title=\"a, b=c\" raw"},
      {"title='never closed,b=1", "title='never closed,b=1"},
      {"note=it's,b=1", "note=it's b=1"},
      // White space separates as before; commas next to it.
      {"a=1,2 b=3,4", "a=1,2 b=3,4"},
      {",media=A4,", " media=A4,"},
      {"a=1,,b=2", "a=1, b=2"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitOptionArgument(c.argument), c.options) << "-Z" << c.argument;
  }
}

TEST(OptionSyntaxTest, NamesStartWithALetter) {
  for (const char* name : {"media", "page-ranges", "JCLResolution", "a.b_c-9"}) EXPECT_TRUE(IsOptionName(name)) << name;
  for (const char* name : {"", "7", "-x", "a b", "a,b", "a'b", "a=b"}) EXPECT_FALSE(IsOptionName(name)) << name;
}

// A value written by QuoteOptionValue, alone or among other options of a -Z
// argument, reaches the queue option list unchanged.
TEST(OptionSyntaxTest, QuotedValuesReadBackUnchanged) {
  struct Case {
    const char* value;
    std::optional<std::string> written;
  } cases[] = {
      {"A4", "A4"},
      {"a b", "'a b'"},
      {"it's late", "\"it's late\""},
      {"1-3,7", "'1-3,7'"},
      {"none,b=c", "'none,b=c'"},
      {"", "''"},
      {"'x", "\"'x\""},
      {"\"x", "'\"x'"},
      {"it's\"q\"", "it's\"q\""},
      {"a\tb", "'a\tb'"},
      {"it's \"x\" job-sheets=none", std::nullopt},
      {"'a\"", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> written = QuoteOptionValue(c.value);
    EXPECT_EQ(written, c.written) << c.value;
    if (!written) continue;
    PrinterEntry printer;
    printer.ownRecord = std::make_unique<QueueRecord>();
    printer.queueRecord = printer.ownRecord.get();
    std::optional<std::string> accumulated;
    const std::string argument = "raw,note=" + *written + ",collate";
    ParseOptionString(accumulated, &printer, SplitOptionArgument(argument).c_str());
    EXPECT_STREQ(OptionListFind(&printer.queueRecord->options, "note"), c.value) << argument;
    EXPECT_STREQ(OptionListFind(&printer.queueRecord->options, "collate"), "true") << argument;
  }
}

}  // namespace
}  // namespace orvex
