/*
 * Tests ReadPpdLine, which splits PPD text into logical lines of keyword, option, display text and
 * value. ReadAllLines runs a reader over a text until it returns 0 and copies each line into a
 * Read, which the tests compare with what they expect. A table covers the syntax, and further
 * tests cover the length limits, random bytes and empty input.
 */
#include "ppd/line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/ppd/fixture.h"

namespace orvex {
namespace {

// A copy of one line that owns its strings, with the returned mask. The value is optional because
// a line without one differs from a line with an empty one.
struct Read {
  // The sum of the parts found: 1 keyword, 2 option, 4 display text, 8 value. "*PageSize A4/A4
  // Paper: ..." gives 15 and "*Foo: Bar" gives 9. A part can be present but empty: "*A /Text: 1"
  // also gives 15. A query line gives 17, that is 16 + 1, without the 8 although it has a value.
  int mask;
  std::string keyword;
  std::string option;
  std::string text;
  std::optional<std::string> value;

  bool operator==(const Read&) const = default;
};

// Lets gtest print a readable line when a comparison fails; null marks a missing value, which
// would otherwise look like an empty one.
std::ostream& operator<<(std::ostream& out, const Read& r) {
  return out << "{" << r.mask << ", '" << r.keyword << "', '" << r.option << "', '" << r.text << "', "
             << (r.value ? "'" + *r.value + "'" : std::string("null")) << "}";
}

std::vector<Read> ReadAll(PpdLineReader* reader) {
  PpdLine line;
  std::vector<Read> lines;
  int mask;
  // The same PpdLine is filled again on each round, so its views are copied into strings before
  // the next call. A mask of 0 ends the input; skipped lines such as comments don't produce one.
  while ((mask = ReadPpdLine(reader, &line)) != 0) lines.push_back({mask, std::string(line.keyword.view()), std::string(line.option.view()),
                                                                     std::string(line.text.view()), line.value});
  return lines;
}

std::vector<Read> ReadAllLines(const std::string& input) {
  PpdLineReader reader(input);
  return ReadAll(&reader);
}

struct LineCase {
  const char* name;
  std::string input;
  std::vector<Read> expected;
};

TEST(ReadPpdLineTest, Table) {
  // Texts at the limits and just past them: 40 bytes for keywords, 80 for display text. The two
  // behave differently. A keyword of 41 is cut to 40 and the rest of the line, value included, is
  // lost, while an overlong display text is cut but keeps its value.
  const std::string k40(40, 'K'), k41(41, 'K'), t80(80, 't'), t81(81, 't'), t200(200, 't');
  // The row with NUL bytes passes its length, 32, because a string built from the bare literal
  // would stop at the first NUL. The Font rows differ from other values: a closing quote doesn't
  // end them, so they run to the line end with the quotes removed, whereas "x "q" y" stops after
  // q.
  const LineCase cases[] = {
      {"simple value", "*Foo: Bar\n", {{9, "Foo", "", "", "Bar"}}},
      {"option text value", "*PageSize A4/A4 Paper: \"code\"\n", {{15, "PageSize", "A4", "A4 Paper", "code"}}},
      {"no value", "*CloseUI *PageSize\n", {{3, "CloseUI", "*PageSize", "", std::nullopt}}},
      {"keyword only", "*Foo\n", {{1, "Foo", "", "", std::nullopt}}},
      {"blank lines and CRs vanish", "\n\r\n\r*A: 1\r\n\r\n*B: 2\r*C: 3",
       {{9, "A", "", "", "1"}, {9, "B", "", "", "2"}, {9, "C", "", "", "3"}}},
      {"skipped lines", "plain\n*\n*% comment: \"x\n*End\n*End: x\n*Real: y\n", {{9, "Real", "", "", "y"}}},
      {"quoted value over three lines keeps two LFs", "*A: \"one\ntwo\r\nthree\rfour\"\n*B: 2\n",
       {{9, "A", "", "", "one\ntwo\nthree\nfour"}, {9, "B", "", "", "2"}}},
      {"rest after closing quote ignored", "*A: \"x\" *% trailing: \"junk\r*B: 2\n",
       {{9, "A", "", "", "x"}, {9, "B", "", "", "2"}}},
      {"Font line runs to its line end", "*Font Courier: Standard \"(002.004)\" Standard ROM\n*B: 2\n",
       {{11, "Font", "Courier", "", "Standard (002.004) Standard ROM"}, {9, "B", "", "", "2"}}},
      {"quote before colon does not open", "*A \"x/y: 1\n*B: 2\n", {{15, "A", "\"x", "y", "1"}, {9, "B", "", "", "2"}}},
      {"leading colons and blanks of value skipped, quotes removed", "*A:: \t:x \"q\" y\n",
       {{9, "A", "", "", "x q"}}},
      {"quotes removed inside a Font value", "*Font F: a\"b\"c d\n", {{11, "Font", "F", "", "abc d"}}},
      {"query line", "*?Resolution: \"save\n  (x) == \"\n", {{17, "Resolution", "", "", "\"save\n  (x) == \""}}},
      {"query line without colon skipped", "*?Nothing\n*B: 2\n", {{9, "B", "", "", "2"}}},
      {"hex in display text", "*A B/x<41>y: 1\n", {{15, "A", "B", "xAy", "1"}}},
      {"empty option before text", "*A /Text: 1\n", {{15, "A", "", "Text", "1"}}},
      {"main keyword of 40", "*" + k40 + ": v\n", {{9, k40, "", "", "v"}}},
      {"main keyword of 41 loses the value", "*" + k41 + ": v\n", {{1, k40, "", "", std::nullopt}}},
      {"option keyword of 40", "*A " + k40 + "/t: v\n", {{15, "A", k40, "t", "v"}}},
      {"option keyword of 41 loses the value", "*A " + k41 + ": v\n", {{3, "A", k40, "", std::nullopt}}},
      {"display text of 80", "*A B/" + t80 + ": v\n", {{15, "A", "B", t80, "v"}}},
      {"display text of 81 is cut and keeps the value", "*A B/" + t81 + ": v\n", {{15, "A", "B", t80, "v"}}},
      {"display text of 200 is cut and keeps the value", "*A B/" + t200 + ": v\n", {{15, "A", "B", t80, "v"}}},
      {"long display text without colon", "*A B/" + t200 + "\n", {{7, "A", "B", t80, std::nullopt}}},
      {"comment with an unclosed quote ends at its line end",
       "*% *PageSize Foo/Foo: \"<</PageSize [842 3400]>> setpagedevice\n*PageSize A4/A4: \"a4\"\n",
       {{15, "PageSize", "A4", "A4", "a4"}}},
      {"comment lines end at CR, LF or CR LF", "*% a \"x\r*A: 1\n*%b:\r\n*B: 2\n*% last",
       {{9, "A", "", "", "1"}, {9, "B", "", "", "2"}}},
      {"a value does not carry over to the next line", "*A: 1\n*CloseUI *B\n*C\n",
       {{9, "A", "", "", "1"}, {3, "CloseUI", "*B", "", std::nullopt}, {1, "C", "", "", std::nullopt}}},
      {"a NUL ends what a line says", std::string("*A: x\0y\n*B\0: 2\n*C: \"p\r\0q\"\n*D: 4\n", 32),
       {{9, "A", "", "", "x"}, {1, "B", "", "", std::nullopt}, {9, "C", "", "", "p\n"}, {9, "D", "", "", "4"}}},
      {"unterminated quote at end of stream", "*A: \"never closed\nmore", {{9, "A", "", "", "never closed\nmore"}}},
  };
  for (const LineCase& c : cases) EXPECT_EQ(ReadAllLines(c.input), c.expected) << c.name;
}

TEST(ReadPpdLineTest, LongDisplayTextCutBeforeHexDecoding) {
  // 78 plain characters then a hex byte split by the limit: "<4" stays as a
  // lone digit and yields nothing.
  std::string text(78, 'x');
  auto lines = ReadAllLines("*A B/" + text + "<41><42>: v\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, text);
  EXPECT_EQ(lines[0].value, "v");
  // 76 plain characters leave room for one whole hex byte.
  lines = ReadAllLines("*A B/" + std::string(76, 'x') + "<41><42>" + std::string(100, 'y') + ": v\n");
  ASSERT_EQ(lines.size(), 1u);
  // The limit counts the bytes as written: 76 plus the 4 of "<41>" make 80. Decoding then leaves
  // 77 characters, so a result shorter than 80 can still come from a cut text.
  EXPECT_EQ(lines[0].text, std::string(76, 'x') + "A");
  EXPECT_EQ(lines[0].value, "v");
}

TEST(ReadPpdLineTest, LogicalLineLimit) {
  // A line of exactly 65535 bytes is kept whole and the next line is read.
  std::string exact = "*A: " + std::string(kPpdLineMax - 4, 'v');
  auto lines = ReadAllLines(exact + "\n*B: 2\n");
  ASSERT_EQ(lines.size(), 2u);
  // "*A: " takes 4 bytes of the limit, and the value gets the rest.
  EXPECT_EQ(lines[0].value->size(), kPpdLineMax - 4);
  EXPECT_EQ(lines[1].keyword, "B");
  // A longer line is cut at the limit; the rest of it is skipped.
  lines = ReadAllLines(exact + "overflow\n*B: 2\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].value->size(), kPpdLineMax - 4);
  EXPECT_EQ(lines[1].keyword, "B");
  // A quoted value over the limit is skipped up to its closing quote.
  lines = ReadAllLines("*A: \"" + std::string(kPpdLineMax, 'q') + "\nstill quoted\" tail\n*B: 2\n");
  ASSERT_EQ(lines.size(), 2u);
  // One byte less than above, because the opening quote counts towards the limit though it isn't
  // part of the value.
  EXPECT_EQ(lines[0].value->size(), kPpdLineMax - 5);
  // The skip has to go past the line break inside the quotes. If it stopped there, "still quoted"
  // would be read as a line, and its quote could upset what follows.
  EXPECT_EQ(lines[1].keyword, "B");
}

TEST(ReadPpdLineTest, BinaryGarbageNeverFails) {
  // A fixed seed makes each run use the same inputs, so a failure can be repeated.
  std::mt19937 random(7);
  const char alphabet[] = "*:/\"<>\n\r \t%?0aF\x1b\x80\x9d";
  for (int round = 0; round < 300; ++round) {
    std::string input;
    size_t length = random() % 2000;
    for (size_t i = 0; i < length; ++i) {
      // About two bytes in three come from the characters that matter to the syntax, so that
      // quotes, colons and line ends meet often. The - 1 leaves out the literal's closing NUL; NUL
      // bytes can still come from the random third.
      input.push_back(random() % 3 ? alphabet[random() % (sizeof(alphabet) - 1)]
                                   : static_cast<char>(random() % 256));
    }
    // Whatever the input, the parts must stay within the limits of the table test.
    for (const Read& line : ReadAllLines(input)) {
      EXPECT_LE(line.keyword.size(), 40u);
      EXPECT_LE(line.option.size(), 40u);
      EXPECT_LE(line.text.size(), 80u);
    }
    // Feeds the same bytes to the whole PPD reader behind a valid header. The result is ignored,
    // since either outcome is fine as long as the call returns.
    test::ReadPpdBody(input);
  }
}

TEST(ReadPpdLineTest, NullArguments) {
  PpdLine line;
  EXPECT_EQ(ReadPpdLine(nullptr, &line), 0);
  // A default string_view has a null data pointer and length 0, so this covers a reader with no
  // buffer at all.
  PpdLineReader empty{std::string_view()};
  EXPECT_EQ(ReadPpdLine(&empty, &line), 0);
}

}  // namespace
}  // namespace orvex
