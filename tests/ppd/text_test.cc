#include "ppd/text.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

struct HexCase {
  std::string in;
  std::string out;
};

TEST(DecodePpdHexTest, Table) {
  const HexCase cases[] = {
      {"plain", "plain"},
      {"<1B>%-12345X", "\x1b%-12345X"},
      {"a<414243>b", "aABCb"},
      {"<4a4B>", "JK"},
      {"<41 42>", "A"},                  // the first non-digit ends the digits; the rest up to '>' goes
      {"<41>>>x", "Ax"},                 // '>' right after the closing one are dropped too
      {"<414>z", "Az"},                  // odd count: the lone last digit yields nothing
      {"<4", ""},                        // unterminated: nothing is read past the end
      {"<41", "A"},
      {"<>x", "<>x"},                    // '<' not followed by a digit stays
      {"<zz>", "<zz>"},
      {"a<0A>b", "a\nb"},
      {"a<00>b", "a"},                   // a decoded NUL ends the text
      {"", ""},
  };
  for (const HexCase& c : cases) {
    std::string text = c.in;
    DecodePpdHex(&text);
    EXPECT_EQ(text, c.out) << "input " << c.in;
  }
}

TEST(FixPpdTextTest, MapsAccentBytes) {
  std::string text = "\x80\x8f\x90\x91\x92\x93\x94\x95\x9c\x9d\x9e\x9f\x7f\xa0z";
  FixPpdText(&text);
  EXPECT_EQ(text, "  l`'^~  \"  \x7f\xa0z");
}

struct NaturalCase {
  const char* a;
  const char* b;
  int sign;
};

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareNaturalTest, Table) {
  const NaturalCase cases[] = {
      {"5", "10", -1},        {"10", "100", -1},     {"100", "5", 1},     {"A4", "a5", -1},
      {"abc", "ABC", 0},      {"007", "7", 0},       {"x07y", "x7z", -1}, {"19", "21", -1},
      {"abc", "abcd", -1},    {"abcd", "abc", 1},    {"", "", 0},         {"", "a", -1},
      {"File10", "File9", 1}, {"a0", "a", 1},        {"12a", "12b", -1},  {"Extra", "General", -1},
      {"General", "JCL", -1}, {"\xe4", "z", 1},      {"0", "00", 0},      {"123", "124", -1},
  };
  for (const NaturalCase& c : cases) {
    EXPECT_EQ(Sign(CompareNatural(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(Sign(CompareNatural(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace orvex
