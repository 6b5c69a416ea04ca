/*
 * Turns a printf-style message into one escaped line on standard error. Say formats into a fixed
 * buffer, Printable escapes the result, and the program name goes in front before a single write.
 * Printable leans on a strict UTF-8 decoder to tell which bytes may pass unchanged. Until
 * SetProgramName has run, lines carry the default name.
 */
#include "programs/io_common/say.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace orvex::io {
namespace {

std::string& ProgramName() {
  static std::string name = "orvex";
  return name;
}

// The length of the well-formed UTF-8 character that starts `text`
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF), or
// 0; its code point in *code.
size_t Utf8Character(std::string_view text, char32_t* code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t low = 0;
  // Bytes 0x80 to 0xc1 are continuations or could only start overlong forms, and those above 0xf4
  // would pass U+10FFFF, so none of them may lead.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    low = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = 0x10000;
  } else {
    return 0;
  }
  *code = lead & (0x7f >> length);
  // A character cut short, as at the end of Say's buffer, counts as malformed.
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    *code = (*code << 6) | (byte(i) & 0x3f);
  }
  // The bytes e0 80 80 decode to 0, below the 0x800 that three bytes must reach, and are refused
  // as overlong.
  if (*code < low || *code > 0x10ffff || (*code >= 0xd800 && *code <= 0xdfff)) return 0;
  return length;
}

void AppendHex(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0xf];
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const unsigned char byte = static_cast<unsigned char>(text.front());
    size_t length = 1;
    if (byte == '\t') out += "\\t";
    else if (byte == '\n') out += "\\n";
    else if (byte == '\r') out += "\\r";
    else if (byte < 0x20 || byte == 0x7f) AppendHex(out, byte);
    else if (byte < 0x80) out += static_cast<char>(byte);
    else {
      char32_t code = 0;
      length = Utf8Character(text, &code);
      if (length == 0) {
        AppendHex(out, byte);
        // Dropping just one byte lets decoding pick up again at the very next one.
        length = 1;
      } else if (code <= 0x9f) {
        // C1 controls are well-formed two-byte characters: U+0085 comes out as \xc2\x85.
        for (size_t i = 0; i < length; ++i) AppendHex(out, static_cast<unsigned char>(text[i]));
      } else {
        out.append(text.substr(0, length));
      }
    }
    text.remove_prefix(length);
  }
  return out;
}

void SetProgramName(const char* argv0) {
  if (!argv0 || !*argv0) return;
  const char* slash = std::strrchr(argv0, '/');
  ProgramName() = slash ? slash + 1 : argv0;
}

void Say(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 2047 bytes; escaping happens afterwards in a string, so it may grow
  // freely.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // One write per line, so that lines of programs sharing the log do not mix.
  std::string line = ProgramName() + ": " + Printable(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

int Finish(const Status& failure) {
  // Passed as an argument and not as the format, so a percent sign in the message stays plain
  // text.
  Say("%s", failure.message().c_str());
  return static_cast<int>(OutcomeOf(failure.code()));
}

}  // namespace orvex::io
