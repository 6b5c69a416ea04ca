// Text rules of the PPD format: hexadecimal substrings, the display-text
// byte fix-up and the natural order of display texts. All work on
// NUL-terminated texts and never read past their end.
#ifndef ORVEX_PPD_TEXT_H_
#define ORVEX_PPD_TEXT_H_

#include <string>

namespace orvex {

// Decodes every <hex digits> substring in place: digit pairs become bytes
// and the rest up to and including the closing '>' (and any '>' right after
// it) is skipped. A last digit without a partner yields no byte. A decoded
// NUL byte ends the text, as it would any NUL-terminated text.
void DecodePpdHex(char* text);
void DecodePpdHex(std::string* text);

// Replaces the bytes 0x80-0x9F (ISOLatin1Encoding's accents) by ASCII
// look-alikes, in place.
void FixPpdText(char* text);
void FixPpdText(std::string* text);

// Orders texts without regard to ASCII case, comparing runs of digits as
// numbers ("5" < "10" < "100"). Negative, 0 or positive like strcmp.
int CompareNatural(const char* a, const char* b);

}  // namespace orvex

#endif  // ORVEX_PPD_TEXT_H_
