/*
 * Decodes hex substrings, replaces bytes and compares texts, one byte at a time and without regard
 * to locale. The std::string overloads run the char* versions on the string's own buffer, which
 * works because neither pass makes the text longer.
 */
#include "ppd/text.h"

#include <cstring>

namespace orvex {

namespace {

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

void DecodePpdHex(char* text) {
  if (!text) return;
  const char* in = text;
  char* out = text;
  while (*in) {
    // A '<' not followed by a hex digit is ordinary text and is copied.
    if (in[0] == '<' && HexValue(static_cast<unsigned char>(in[1])) >= 0) {
      ++in;
      int high;
      while ((high = HexValue(static_cast<unsigned char>(*in))) >= 0) {
        int low = HexValue(static_cast<unsigned char>(in[1]));
        // In "<4A5>" the pair yields the byte 0x4A and the unpaired 5 is dropped.
        if (low < 0) {
          ++in;
          break;
        }
        *out++ = static_cast<char>(high * 16 + low);
        in += 2;
      }
      while (*in && *in != '>') ++in;
      while (*in == '>') ++in;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
}

void DecodePpdHex(std::string* text) {
  if (!text) return;
  // Most texts hold no hex substring; the decoding pass rewrites every byte.
  if (std::strchr(text->c_str(), '<')) DecodePpdHex(text->data());
  // Decoding shortens the text inside an unchanged buffer, so the size is cut back to the first
  // NUL.
  text->resize(std::strlen(text->c_str()));
}

void FixPpdText(char* text) {
  if (!text) return;
  for (; *text; ++text) {
    unsigned char c = static_cast<unsigned char>(*text);
    if (c < 0x80 || c > 0x9F) continue;
    switch (c) {
      case 0x90: *text = 'l'; break;
      case 0x91: *text = '`'; break;
      case 0x92: *text = '\''; break;
      case 0x93: *text = '^'; break;
      case 0x94: *text = '~'; break;
      case 0x9D: *text = '"'; break;
      default: *text = ' '; break;
    }
  }
}

void FixPpdText(std::string* text) {
  if (text) FixPpdText(text->data());
}

int CompareNatural(const char* a, const char* b) {
  while (*a && *b) {
    // Equal bytes other than digits are the common case.
    if (*a == *b && !IsDigit(*a)) {
      ++a;
      ++b;
      continue;
    }
    if (IsDigit(*a) && IsDigit(*b)) {
      while (*a == '0') ++a;
      while (*b == '0') ++b;
      // With leading zeros gone, equal digits are passed over, so "007" and "7" match and the
      // outcome can be 0 for different texts.
      while (IsDigit(*a) && *a == *b) {
        ++a;
        ++b;
      }
      bool moreA = IsDigit(*a), moreB = IsDigit(*b);
      if (moreA != moreB) return moreA ? 1 : -1;
      if (!moreA) continue;
      // Both runs go on but differ here: the longer is the larger number, as in "19" against
      // "123", where 1 digit remains against 2; at equal length the first digit decides.
      size_t runA = 0, runB = 0;
      while (IsDigit(a[runA])) ++runA;
      while (IsDigit(b[runB])) ++runB;
      if (runA != runB) return runA < runB ? -1 : 1;
      return *a < *b ? -1 : 1;
    }
    unsigned char x = LowerAscii(static_cast<unsigned char>(*a));
    unsigned char y = LowerAscii(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    ++a;
    ++b;
  }
  if (*a) return 1;
  if (*b) return -1;
  return 0;
}

}  // namespace orvex
