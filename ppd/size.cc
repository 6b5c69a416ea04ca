/*
 * Finds and fills the page-size records that a PpdFile owns. Lookups search `sizes` alone, while a
 * "Custom." name on a PPD with variable sizes rewrites the single "Custom" record, so a pointer
 * from an earlier custom lookup shows the newest measures. Added records, new or reused, pass
 * through FillPpdSize, which resets them.
 */
#include "ppd/size.h"

#include <cstdio>
#include <cstring>

namespace orvex {

namespace {

constexpr char kCustomPrefix[] = "Custom.";
constexpr size_t kCustomPrefixLength = sizeof(kCustomPrefix) - 1;

// An empty or unknown unit leaves the value as points; 21 with "cm" gives about 595.3.
float ToPoints(float value, const char* unit) {
  if (CompareNoCase(unit, "in") == 0) return value * 72.0f;
  if (CompareNoCase(unit, "cm") == 0) return value / 2.54f * 72.0f;
  if (CompareNoCase(unit, "mm") == 0) return value / 25.4f * 72.0f;
  return value;
}

PpdSize* ComputeCustomSize(PpdFile* ppd, const char* text) {
  PpdSize* custom = nullptr;
  for (PpdSize& size : ppd->sizes) {
    if (size.name == "Custom") {
      custom = &size;
      break;
    }
  }
  if (!custom) return nullptr;
  float width = 0, length = 0;
  char unit[255] = "";
  // The unit is optional, so two matches are enough. Scanning before any assignment keeps the old
  // measures when the text fails. "4x6in" becomes 288 by 432 points.
  if (std::sscanf(text, "%fx%f%254s", &width, &length, unit) < 2) return nullptr;
  width = ToPoints(width, unit);
  length = ToPoints(length, unit);
  custom->width = width;
  custom->length = length;
  custom->left = ppd->customMargins[0];
  custom->bottom = ppd->customMargins[1];
  // Right and top are positions, not margin widths: width 288 with a right margin of 18 gives 270.
  custom->right = width - ppd->customMargins[2];
  custom->top = length - ppd->customMargins[3];
  return custom;
}

}  // namespace

PpdSize* FindPpdSize(PpdFile* ppd, const char* name) {
  if (!ppd) return nullptr;
  if (!name) {
    for (PpdSize& size : ppd->sizes) {
      if (size.marked) return &size;
    }
    return nullptr;
  }
  // A custom text that fails returns null here, without trying the exact search below.
  if (ppd->variableSizes && std::strncmp(name, kCustomPrefix, kCustomPrefixLength) == 0)
    return ComputeCustomSize(ppd, name + kCustomPrefixLength);
  for (PpdSize& size : ppd->sizes) {
    if (size.name == name) return &size;
  }
  return nullptr;
}

PpdSize* AddPpdSize(PpdFile* ppd, const char* keyword, const char* name, const char* text, PpdSizeList list) {
  if (!ppd || !keyword || !name) return nullptr;
  PpdSize* size = nullptr;
  if (list == PpdSizeList::Definitions) {
    // FillPpdSize stores shortened names, so an over-long name compared uncut would never match
    // its own record.
    std::string cutKeyword = CutPpdName(keyword), cutName = CutPpdName(name);
    for (PpdSize& definition : ppd->sizeDefinitions) {
      if (CompareNoCase(definition.name.c_str(), cutName.c_str()) == 0 &&
          CompareNoCase(definition.keyword.c_str(), cutKeyword.c_str()) == 0) {
        size = &definition;
        break;
      }
    }
    if (!size) size = &ppd->sizeDefinitions.emplace_back();
  } else {
    size = &ppd->sizes.emplace_back();
  }
  FillPpdSize(size, keyword, name, text);
  return size;
}

void FillPpdSize(PpdSize* size, const char* keyword, const char* name, const char* text) {
  // A definition is filled again for each of its lines: assigning in place
  // keeps the texts' storage instead of making new strings each time.
  size->marked = 0;
  size->keyword.assign(keyword, strnlen(keyword, kPpdNameMax));
  size->name.assign(name, strnlen(name, kPpdNameMax));
  // Null text also falls back to the name.
  const char* shown = text && *text ? text : name;
  size->text.assign(shown, strnlen(shown, kPpdTextMax));
  size->width = size->length = 0;
  size->left = size->bottom = size->right = size->top = 0;
  size->bandHeight = 0;
}

}  // namespace orvex
