#include "ppd/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <numeric>
#include <string_view>

#include "ppd/index.h"
#include "ppd/line.h"
#include "ppd/size.h"
#include "ppd/text.h"
#include "util/report.h"
#include "util/unique_fd.h"

namespace orvex {

namespace {

enum class Rule {
  LanguageLevel, FileVersion, LanguageEncoding, LanguageVersion, Manufacturer, ModelName, NickName,
  Identify, Language, Priority, InfoUrl, Product, ShortNickName, TTRasterizer, JclBegin, JclEnd,
  JclToPs, AccurateScreens, ColorDevice, ContoneOnly, DefaultColorSpace, FlipDuplex, ManualCopies,
  ModelNumber, Throughput, Landscape, MaxMediaWidth, MaxMediaHeight, ParamCustomPageSize, HWMargins,
  ColorProfile, Filter, Font, Emulators, JobPatchFile, VariablePaperSize, CustomPageSize, OpenUI,
  JclOpenUI, CloseUI, OpenGroup, CloseGroup, OrderDependency, Constraints, PaperDimension,
  ImageableArea, GdiBand,
};

struct RuleName {
  std::string_view name;
  Rule rule{};
};

constexpr RuleName kRuleNames[] = {
    {"LanguageLevel", Rule::LanguageLevel},
    {"FileVersion", Rule::FileVersion},
    {"LanguageEncoding", Rule::LanguageEncoding},
    {"LanguageVersion", Rule::LanguageVersion},
    {"Manufacturer", Rule::Manufacturer},
    {"ModelName", Rule::ModelName},
    {"NickName", Rule::NickName},
    {"orvexIdentify", Rule::Identify},
    {"orvexLanguage", Rule::Language},
    {"orvexPriority", Rule::Priority},
    {"orvexURL", Rule::InfoUrl},
    {"Product", Rule::Product},
    {"ShortNickName", Rule::ShortNickName},
    {"TTRasterizer", Rule::TTRasterizer},
    {"JCLBegin", Rule::JclBegin},
    {"JCLEnd", Rule::JclEnd},
    {"JCLToPSInterpreter", Rule::JclToPs},
    {"AccurateScreensSupport", Rule::AccurateScreens},
    {"ColorDevice", Rule::ColorDevice},
    {"ContoneOnly", Rule::ContoneOnly},
    {"DefaultColorSpace", Rule::DefaultColorSpace},
    {"cupsFlipDuplex", Rule::FlipDuplex},
    {"cupsManualCopies", Rule::ManualCopies},
    {"cupsModelNumber", Rule::ModelNumber},
    {"Throughput", Rule::Throughput},
    {"LandscapeOrientation", Rule::Landscape},
    {"MaxMediaWidth", Rule::MaxMediaWidth},
    {"MaxMediaHeight", Rule::MaxMediaHeight},
    {"ParamCustomPageSize", Rule::ParamCustomPageSize},
    {"HWMargins", Rule::HWMargins},
    {"cupsColorProfile", Rule::ColorProfile},
    {"cupsFilter", Rule::Filter},
    {"Font", Rule::Font},
    {"Emulators", Rule::Emulators},
    {"JobPatchFile", Rule::JobPatchFile},
    {"VariablePaperSize", Rule::VariablePaperSize},
    {"CustomPageSize", Rule::CustomPageSize},
    {"OpenUI", Rule::OpenUI},
    {"JCLOpenUI", Rule::JclOpenUI},
    {"CloseUI", Rule::CloseUI},
    {"JCLCloseUI", Rule::CloseUI},
    {"OpenGroup", Rule::OpenGroup},
    {"CloseGroup", Rule::CloseGroup},
    {"OrderDependency", Rule::OrderDependency},
    {"NonUIOrderDependency", Rule::OrderDependency},
    {"UIConstraints", Rule::Constraints},
    {"NonUIConstraints", Rule::Constraints},
    {"PaperDimension", Rule::PaperDimension},
    {"ImageableArea", Rule::ImageableArea},
    {"OrvexGDIBand", Rule::GdiBand},
};

constexpr size_t LongestRuleName() {
  size_t longest = 0;
  for (const RuleName& rule : kRuleNames) longest = std::max(longest, rule.name.size());
  return longest;
}

// The rules ordered by the length of their keyword, so that a lookup
// compares only the few keywords of its own length; every line of a file
// looks up its keyword here.
class RuleTable {
 public:
  constexpr RuleTable() {
    size_t at = 0;
    for (size_t length = 0; length <= kLongest; ++length) {
      start_[length] = static_cast<unsigned char>(at);
      for (const RuleName& rule : kRuleNames)
        if (rule.name.size() == length) rules_[at++] = rule;
    }
    start_[kLongest + 1] = static_cast<unsigned char>(at);
  }

  const Rule* Find(std::string_view keyword) const {
    if (keyword.empty() || keyword.size() > kLongest) return nullptr;
    for (size_t at = start_[keyword.size()]; at < start_[keyword.size() + 1]; ++at) {
      const RuleName& rule = rules_[at];
      if (rule.name.front() == keyword.front() && rule.name == keyword) return &rule.rule;
    }
    return nullptr;
  }

 private:
  static constexpr size_t kLongest = LongestRuleName();

  RuleName rules_[std::size(kRuleNames)];
  unsigned char start_[kLongest + 2] = {};
};

constexpr RuleTable kRules;

// Options that go to the group "General" when no group is open.
bool IsGeneralOption(std::string_view keyword) {
  static const char* const kGeneral[] = {"Collate",     "Duplex",     "InputSlot",  "ManualFeed",
                                         "MediaType",   "MediaColor", "MediaWeight", "OutputBin",
                                         "OutputMode",  "OutputOrder", "PageSize",   "PageRegion"};
  for (const char* name : kGeneral) {
    if (keyword == name) return true;
  }
  return false;
}

// A PPD boolean keyword's value: exactly "True" (Adobe's spelling); not the
// configuration's looser IsTrueSetting (config/context.h), which any word
// starting with 1, y or t passes.
bool IsPpdTrue(const std::string& value) { return value == "True"; }

int ToInt(const std::string& value) { return static_cast<int>(std::strtol(value.c_str(), nullptr, 10)); }

PpdUiType UiTypeOf(const std::string& value) {
  if (value == "PickMany") return PpdUiType::PickMany;
  if (value == "Boolean") return PpdUiType::Boolean;
  return PpdUiType::PickOne;
}

PpdSection SectionOf(const char* word) {
  static const std::pair<const char*, PpdSection> kSections[] = {
      {"ExitServer", PpdSection::ExitServer},       {"Prolog", PpdSection::Prolog},
      {"DocumentSetup", PpdSection::DocumentSetup}, {"PageSetup", PpdSection::PageSetup},
      {"JCLSetup", PpdSection::JCLSetup},
  };
  for (const auto& [name, section] : kSections) {
    if (std::strcmp(word, name) == 0) return section;
  }
  return PpdSection::AnySetup;
}

const char* WithoutStar(const char* word) { return *word == '*' ? word + 1 : word; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Splits `text` the way sscanf's "%40s" conversions in a row do: each word
// starts after white space and takes at most 40 characters, the rest of a
// longer word being the next one. Returns the number of words found. The
// largest files hold thousands of constraint lines, so this avoids sscanf.
int ScanNames(const char* text, char (*words)[kPpdNameMax + 1], int count) {
  int found = 0;
  while (found < count) {
    while (IsSpace(*text)) ++text;
    if (!*text) break;
    size_t length = 0;
    while (*text && !IsSpace(*text) && length < kPpdNameMax) words[found][length++] = *text++;
    words[found][length] = '\0';
    ++found;
  }
  return found;
}

// Scans up to `count` numbers the way sscanf's "%f" conversions in a row
// do, storing each one found; returns how many were found and leaves `*text`
// after the last. Size lines make sscanf the reader's largest cost, so a
// plain decimal number followed by white space or the end is converted
// here (correctly rounded, as strtof does); anything else goes to sscanf.
int ScanFloats(const char** text, float* const* out, int count) {
  const char* p = *text;
  const char* last = p + std::strlen(p);
  int found = 0;
  for (; found < count; ++found) {
    while (IsSpace(*p)) ++p;
    const char* digits = *p == '-' ? p + 1 : p;
    if ((*digits >= '0' && *digits <= '9') || *digits == '.') {
      float number;
      auto [end, error] = std::from_chars(p, last, number);
      if (error == std::errc() && (!*end || IsSpace(*end))) {
        *out[found] = number;
        p = end;
        continue;
      }
    }
    int taken = 0;
    if (std::sscanf(p, "%f%n", out[found], &taken) < 1) break;
    p += taken;
  }
  *text = p;
  return found;
}

int ScanFloats(const char* text, float* const* out, int count) { return ScanFloats(&text, out, count); }

// Positions in a list of records, found by a hash of the records' fields.
// It holds no copy of the fields (the records may move as their list
// grows), so a lookup passes the hash and a test of a position.
class PositionTable {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  template <typename Matches>
  size_t Find(size_t hash, Matches matches) const {
    size_t at = Lookup(hash, matches);
    return at == kNone ? kNone : slots_[at].position;
  }

  // Replaces the position that `matches` accepts, which must be there.
  template <typename Matches>
  void Replace(size_t hash, Matches matches, size_t position) {
    slots_[Lookup(hash, matches)].position = position;
  }

  // `position` must not be in the table yet.
  void Add(size_t hash, size_t position) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    Place(Slot{hash, position});
    ++count_;
  }

 private:
  static constexpr size_t kEmpty = kNone;
  struct Slot {
    size_t hash;
    size_t position;
  };

  // The slot that holds the position `matches` accepts, else kNone.
  template <typename Matches>
  size_t Lookup(size_t hash, Matches matches) const {
    if (slots_.empty()) return kNone;
    for (size_t at = hash & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.position == kEmpty) return kNone;
      if (slot.hash == hash && matches(slot.position)) return at;
    }
  }

  void Place(Slot slot) {
    size_t at = slot.hash & (slots_.size() - 1);
    while (slots_[at].position != kEmpty) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = slot;
  }

  void Grow() {
    std::vector<Slot> old(std::max<size_t>(64, slots_.size() * 2), Slot{0, kEmpty});
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.position != kEmpty) Place(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t count_ = 0;
};

size_t GroupKeyHash(size_t group, std::string_view keyword) {
  return std::hash<std::string_view>()(keyword) ^ (group * 0x9e3779b97f4a7c15u);
}

// Builds one model from the lines of one file.
class Reader {
 public:
  // Most files define a few dozen sizes; room for them up front spares the
  // lists' regrowth, which moves every record.
  explicit Reader(PpdFile* ppd) : ppd_(ppd) {
    ppd_->sizes.reserve(kSizesExpected);
    ppd_->sizeDefinitions.reserve(kSizesExpected);
  }

  // False when the line fails the whole read.
  bool Apply(int mask, PpdLine& line);

 private:
  struct OptionPlace {
    size_t group;
    size_t option;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);
  static constexpr size_t kSizesExpected = 32;
  // The standard set of printer fonts is 35.
  static constexpr size_t kFontsExpected = 40;

  PpdOption* OpenOption() {
    return openOption_.group == kNone ? nullptr : &ppd_->groups[openOption_.group].options[openOption_.option];
  }
  void SetOpenOption(PpdGroup* group, PpdOption* option) {
    openOption_.group = static_cast<size_t>(group - ppd_->groups.data());
    openOption_.option = static_cast<size_t>(option - group->options.data());
  }
  void CloseOption() { openOption_ = {kNone, kNone}; }

  // An option's place: its group's position in the high half and its own
  // in the low half, so that places compare in the order of a walk over
  // the groups and their options. Positions, unlike pointers, survive the
  // lists' growth.
  static size_t PlaceOf(size_t group, size_t option) { return group << 32 | option; }
  PpdOption& OptionAt(size_t place) { return ppd_->groups[place >> 32].options[place & 0xffffffffu]; }

  // The position of the first group whose text equals `text`, else of a
  // new one appended.
  size_t Group(const char* text);
  // The option of group `group` whose keyword equals `keyword`, else a new
  // one appended.
  PpdOption* GroupOption(size_t group, const char* keyword);
  // The place of that option, kNone when there is none.
  size_t FindGroupOption(size_t group, std::string_view keyword) const;
  // FindPpdOption while the file is read: the first option in walk order
  // whose keyword equals `keyword` without regard to case.
  size_t FindOption(std::string_view keyword) const;
  // The first choice named "Custom" without regard to case of the option
  // FindOption("PageSize") finds, null when none.
  PpdChoice* CustomChoice();

  bool ApplyRule(Rule rule, PpdLine& line, bool* handled);
  bool ApplyPrefixRule(PpdLine& line, bool* handled);
  void SetUpCustomSize(const char* keyword);
  void OpenUi(PpdLine& line);
  void OpenJclUi(PpdLine& line);
  bool OpenGroup(const std::string& value);
  bool OrderDependency(const std::string& value);
  void Default(PpdLine& line);
  bool Constraint(const std::string& value);
  bool Emulators(const std::string& value);
  void EmulatorCode(std::string_view name, std::string& value, bool start);
  void SizeLine(PpdLine& line, bool dimension);
  void Choice(int mask, PpdLine& line);
  PpdOption* FirstUngroupedOption(std::string_view keyword);

  // FindPpdSize and AddPpdSize with the two lists' lookups kept in maps:
  // a file defines each of its sizes three or four times.
  PpdSize* FindSize(const char* name);
  PpdSize* AddSize(const char* keyword, const char* name, const char* text);
  PpdSize* AddDefinition(const char* keyword, const char* name, const char* text);

  PpdFile* ppd_;
  size_t openGroup_ = kNone;
  OptionPlace openOption_ = {kNone, kNone};
  // The first record of `sizes` of each name (exactly), and the record of
  // `sizeDefinitions` of each keyword and name (without regard to case).
  PositionTable sizeByName_;
  PositionTable definitionByKey_;
  // The first group of each text, the option of each group and keyword
  // (both exactly), and the first option in walk order of each keyword
  // without regard to case: a file may hold tens of thousands of each.
  PositionTable groupByText_;
  PositionTable optionByKey_;
  PositionTable optionByNoCaseKey_;
  // How far the choices of the PageSize option at `place` have been
  // searched for "Custom", and the choice found; choices are only ever
  // appended, so each line goes on where the last one stopped.
  struct ChoiceScan {
    size_t place = kNone;
    size_t scanned = 0;
    size_t found = kNone;
  };
  ChoiceScan customScan_;
};

size_t Reader::Group(const char* text) {
  std::string_view wanted(text);
  std::vector<PpdGroup>& groups = ppd_->groups;
  size_t hash = std::hash<std::string_view>()(wanted);
  size_t at = groupByText_.Find(hash, [&](size_t group) { return groups[group].text == wanted; });
  if (at != kNone) return at;
  at = groups.size();
  groups.emplace_back().text = CutPpdText(text);
  // A text longer than the limit is kept cut, and a later lookup of the
  // cut text finds this group, as a walk would.
  const std::string& kept = groups[at].text;
  hash = std::hash<std::string_view>()(kept);
  if (groupByText_.Find(hash, [&](size_t group) { return groups[group].text == kept; }) == kNone)
    groupByText_.Add(hash, at);
  return at;
}

size_t Reader::FindGroupOption(size_t group, std::string_view keyword) const {
  const std::vector<PpdOption>& options = ppd_->groups[group].options;
  return optionByKey_.Find(GroupKeyHash(group, keyword), [&](size_t place) {
    return place >> 32 == group && options[place & 0xffffffffu].keyword == keyword;
  });
}

PpdOption* Reader::GroupOption(size_t group, const char* keyword) {
  if (size_t place = FindGroupOption(group, keyword); place != kNone) return &OptionAt(place);
  std::vector<PpdOption>& options = ppd_->groups[group].options;
  size_t place = PlaceOf(group, options.size());
  options.emplace_back().keyword = CutPpdName(keyword);
  const std::string& kept = options.back().keyword;
  if (FindGroupOption(group, kept) == kNone) optionByKey_.Add(GroupKeyHash(group, kept), place);
  size_t hash = NoCaseHash()(kept);
  auto sameKey = [&](size_t other) { return NoCaseEqual()(OptionAt(other).keyword, kept); };
  size_t first = optionByNoCaseKey_.Find(hash, sameKey);
  if (first == kNone)
    optionByNoCaseKey_.Add(hash, place);
  else if (place < first)
    optionByNoCaseKey_.Replace(hash, sameKey, place);
  return &OptionAt(place);
}

size_t Reader::FindOption(std::string_view keyword) const {
  return optionByNoCaseKey_.Find(NoCaseHash()(keyword), [&](size_t place) {
    return NoCaseEqual()(ppd_->groups[place >> 32].options[place & 0xffffffffu].keyword, keyword);
  });
}

PpdChoice* Reader::CustomChoice() {
  size_t place = FindOption("PageSize");
  if (place == kNone) return nullptr;
  if (place != customScan_.place) customScan_ = ChoiceScan{place, 0, kNone};
  std::vector<PpdChoice>& choices = OptionAt(place).choices;
  for (; customScan_.found == kNone && customScan_.scanned < choices.size(); ++customScan_.scanned) {
    if (NoCaseEqual()(choices[customScan_.scanned].name, "Custom")) customScan_.found = customScan_.scanned;
  }
  return customScan_.found == kNone ? nullptr : &choices[customScan_.found];
}

bool Reader::Apply(int mask, PpdLine& line) {
  if (mask & kPpdMaskQuery) {
    std::string_view code = *line.value;
    if (code.starts_with('"')) code.remove_prefix(1);
    while (code.ends_with('\n')) code.remove_suffix(1);
    if (code.ends_with('"')) code.remove_suffix(1);
    ppd_->queries.push_back(PpdQuery{std::string(line.keyword.view()), std::string(code)});
    return true;
  }
  const std::string_view keyword = line.keyword;
  if (!line.value) {
    return keyword == "CloseUI" || keyword == "JCLCloseUI" || keyword == "CloseGroup" ||
           keyword == "CloseSubGroup" || keyword.starts_with("Default");
  }
  bool handled = false;
  if (const Rule* rule = kRules.Find(keyword)) {
    if (!ApplyRule(*rule, line, &handled)) return false;
  } else if (!ApplyPrefixRule(line, &handled)) {
    return false;
  }
  if (!handled && OpenOption() && (mask & (kPpdMaskKeyword | kPpdMaskOption | kPpdMaskValue)) ==
                                      (kPpdMaskKeyword | kPpdMaskOption | kPpdMaskValue)) {
    Choice(mask, line);
  }
  return true;
}

bool Reader::ApplyRule(Rule rule, PpdLine& line, bool* handled) {
  std::string& value = *line.value;
  *handled = true;
  switch (rule) {
    case Rule::LanguageLevel: ppd_->languageLevel = ToInt(value); break;
    case Rule::FileVersion: ppd_->fileVersion = std::strtof(value.c_str(), nullptr); break;
    case Rule::LanguageEncoding: ppd_->languageEncoding = value; break;
    case Rule::LanguageVersion: ppd_->languageVersion = value; break;
    case Rule::Manufacturer: ppd_->manufacturer = value; break;
    case Rule::ModelName: ppd_->modelName = value; break;
    case Rule::NickName: ppd_->nickName = value; break;
    case Rule::Identify: ppd_->identify = value; break;
    case Rule::Language: ppd_->language = value; break;
    case Rule::Priority: ppd_->priority = ToInt(value); break;
    case Rule::InfoUrl: ppd_->infoUrl = value; break;
    case Rule::Product: ppd_->product = value; break;
    case Rule::ShortNickName: ppd_->shortNickName = value; break;
    case Rule::TTRasterizer: ppd_->ttRasterizer = value; break;
    case Rule::JclBegin: DecodePpdHex(&value); ppd_->jclBegin = value; break;
    case Rule::JclEnd: DecodePpdHex(&value); ppd_->jclEnd = value; break;
    case Rule::JclToPs: DecodePpdHex(&value); ppd_->jclToPs = value; break;
    case Rule::AccurateScreens: ppd_->accurateScreens = IsPpdTrue(value); break;
    case Rule::ColorDevice: ppd_->colorDevice = IsPpdTrue(value); break;
    case Rule::ContoneOnly: ppd_->contoneOnly = IsPpdTrue(value); break;
    case Rule::DefaultColorSpace:
      ppd_->colorSpace = value == "CMY"    ? PpdColorSpace::CMY
                         : value == "CMYK" ? PpdColorSpace::CMYK
                         : value == "RGB"  ? PpdColorSpace::RGB
                         : value == "RGBK" ? PpdColorSpace::RGBK
                         : value == "N"    ? PpdColorSpace::N
                                           : PpdColorSpace::Gray;
      break;
    case Rule::FlipDuplex: ppd_->flipDuplex = IsPpdTrue(value); break;
    case Rule::ManualCopies: ppd_->manualCopies = IsPpdTrue(value); break;
    case Rule::ModelNumber: ppd_->modelNumber = ToInt(value); break;
    case Rule::Throughput: ppd_->throughput = ToInt(value); break;
    case Rule::Landscape: ppd_->landscape = value == "Minus90" ? -90 : 90; break;
    case Rule::MaxMediaWidth: ppd_->customMax[0] = std::strtof(value.c_str(), nullptr); break;
    case Rule::MaxMediaHeight: ppd_->customMax[1] = std::strtof(value.c_str(), nullptr); break;
    case Rule::ParamCustomPageSize:
      if (line.option == "Width")
        std::sscanf(value.c_str(), "%*s%*s%f%f", &ppd_->customMin[0], &ppd_->customMax[0]);
      else if (line.option == "Height")
        std::sscanf(value.c_str(), "%*s%*s%f%f", &ppd_->customMin[1], &ppd_->customMax[1]);
      break;
    case Rule::HWMargins: {
      float* m = ppd_->customMargins.data();
      float* const fields[] = {m, m + 1, m + 2, m + 3};
      ScanFloats(value.c_str(), fields, 4);
      break;
    }
    case Rule::ColorProfile: {
      PpdProfile& profile = ppd_->profiles.emplace_back();
      profile.resolution = CutPpdName(line.option.c_str());
      profile.mediaType = CutPpdName(line.text.c_str());
      float* m = profile.matrix.data();
      float* const fields[] = {&profile.density, &profile.gamma, m, m + 1, m + 2, m + 3, m + 4, m + 5, m + 6, m + 7, m + 8};
      ScanFloats(value.c_str(), fields, 11);
      break;
    }
    case Rule::Filter: ppd_->filters.push_back(value); break;
    case Rule::Font:
      if (ppd_->fonts.empty()) {
        ppd_->fonts.reserve(kFontsExpected);
        ppd_->fontInfos.reserve(kFontsExpected);
      }
      ppd_->fonts.push_back(ppd_->texts.Keep(line.option));
      if (!ParsePpdFont(ppd_, value.c_str())) ppd_->fonts.pop_back();
      break;
    case Rule::Emulators: return Emulators(value);
    case Rule::JobPatchFile:
      if (ppd_->patches)
        ppd_->patches->append(value);
      else
        ppd_->patches = value;
      break;
    case Rule::VariablePaperSize:
      if (value == "True" && !ppd_->variableSizes)
        SetUpCustomSize(line.keyword.c_str());
      else
        *handled = false;
      break;
    case Rule::CustomPageSize: {
      if (line.option != "True") {
        *handled = false;
        break;
      }
      if (!ppd_->variableSizes) SetUpCustomSize(line.keyword.c_str());
      PpdChoice* custom = CustomChoice();
      if (!custom) return false;
      custom->code = ppd_->texts.Keep(value);
      CloseOption();
      break;
    }
    case Rule::OpenUI: OpenUi(line); break;
    case Rule::JclOpenUI: OpenJclUi(line); break;
    case Rule::CloseUI: CloseOption(); break;
    case Rule::OpenGroup: return OpenGroup(value);
    case Rule::CloseGroup: openGroup_ = kNone; break;
    case Rule::OrderDependency: return OrderDependency(value);
    case Rule::Constraints: return Constraint(value);
    case Rule::PaperDimension: SizeLine(line, true); break;
    case Rule::ImageableArea: SizeLine(line, false); break;
    case Rule::GdiBand:
      if (PpdSize* size = FindSize(line.option.c_str())) std::sscanf(value.c_str(), "%d", &size->bandHeight);
      break;
  }
  return true;
}

PpdSize* Reader::FindSize(const char* name) {
  // A "Custom." name computes the custom size on the way.
  if (ppd_->variableSizes && std::strncmp(name, "Custom.", 7) == 0) return FindPpdSize(ppd_, name);
  size_t position = sizeByName_.Find(std::hash<std::string_view>()(name),
                                     [this, name](size_t at) { return ppd_->sizes[at].name == name; });
  return position == PositionTable::kNone ? nullptr : &ppd_->sizes[position];
}

PpdSize* Reader::AddSize(const char* keyword, const char* name, const char* text) {
  PpdSize* size = AddPpdSize(ppd_, keyword, name, text, PpdSizeList::Sizes);
  size_t position = ppd_->sizes.size() - 1;
  size_t hash = std::hash<std::string_view>()(size->name);
  if (sizeByName_.Find(hash, [&](size_t at) { return ppd_->sizes[at].name == size->name; }) == PositionTable::kNone)
    sizeByName_.Add(hash, position);
  return size;
}

PpdSize* Reader::AddDefinition(const char* keyword, const char* name, const char* text) {
  std::string_view cutKeyword(keyword, strnlen(keyword, kPpdNameMax)), cutName(name, strnlen(name, kPpdNameMax));
  size_t hash = NoCaseHash()(cutKeyword) * 31 + NoCaseHash()(cutName);
  size_t position = definitionByKey_.Find(hash, [&](size_t at) {
    const PpdSize& definition = ppd_->sizeDefinitions[at];
    return NoCaseEqual()(definition.name, cutName) && NoCaseEqual()(definition.keyword, cutKeyword);
  });
  if (position == PositionTable::kNone) {
    position = ppd_->sizeDefinitions.size();
    ppd_->sizeDefinitions.emplace_back();
    definitionByKey_.Add(hash, position);
  }
  PpdSize* definition = &ppd_->sizeDefinitions[position];
  FillPpdSize(definition, keyword, name, text);
  return definition;
}

bool Reader::ApplyPrefixRule(PpdLine& line, bool* handled) {
  const std::string_view keyword = line.keyword;
  *handled = true;
  if (keyword.starts_with("StartEmulator_")) {
    EmulatorCode(keyword.substr(14), *line.value, true);
  } else if (keyword.starts_with("StopEmulator_")) {
    EmulatorCode(keyword.substr(13), *line.value, false);
  } else if (keyword.starts_with("Default")) {
    Default(line);
  } else {
    *handled = false;
  }
  return true;
}

void Reader::SetUpCustomSize(const char* keyword) {
  ppd_->variableSizes = 1;
  AddSize(keyword, "Custom", "Custom");
  AddDefinition(keyword, "Custom", "Custom");
  size_t place = FindOption("PageSize");
  PpdOption* pageSize = place != kNone ? &OptionAt(place) : GroupOption(Group(Translate("General")), "PageSize");
  PpdChoice* custom = AddPpdChoice(pageSize, "Custom");
  custom->text = CutPpdText(Translate("Custom Size"));
  CloseOption();
}

void Reader::OpenUi(PpdLine& line) {
  std::string keyword(line.option.view());
  if (!keyword.empty() && keyword.front() == '*') keyword.erase(0, 1);
  while (keyword.size() > 1 && std::strchr(" \t\n\v\f\r", keyword.back())) keyword.pop_back();
  size_t group = openGroup_ != kNone ? openGroup_ : Group(Translate(IsGeneralOption(keyword) ? "General" : "Extra"));
  PpdOption* option = GroupOption(group, keyword.c_str());
  SetOpenOption(&ppd_->groups[group], option);
  option->uiType = UiTypeOf(*line.value);
  if (!line.text.empty()) {
    FixPpdText(line.text.data());
    option->text = CutPpdText(line.text.c_str());
  } else if (keyword == "PageSize") {
    option->text = CutPpdText(Translate("Media Size"));
  } else if (keyword == "MediaType") {
    option->text = CutPpdText(Translate("Media Type"));
  } else if (keyword == "InputSlot") {
    option->text = CutPpdText(Translate("Media Source"));
  } else if (keyword == "ColorModel") {
    option->text = CutPpdText(Translate("Output Mode"));
  } else if (keyword == "Resolution") {
    option->text = CutPpdText(Translate("Resolution"));
  } else {
    option->text = CutPpdText(keyword.c_str());
  }
  option->section = PpdSection::AnySetup;
}

void Reader::OpenJclUi(PpdLine& line) {
  size_t group = Group("JCL");
  PpdOption* option = GroupOption(group, WithoutStar(line.option.c_str()));
  SetOpenOption(&ppd_->groups[group], option);
  option->uiType = UiTypeOf(*line.value);
  option->text = CutPpdText(line.text.c_str());
  option->section = PpdSection::JCLSetup;
  openGroup_ = kNone;
}

bool Reader::OpenGroup(const std::string& value) {
  if (openGroup_ != kNone) return false;
  size_t slash = value.find('/');
  std::string name = value.substr(0, slash);
  std::string text = slash == std::string::npos ? value : value.substr(slash + 1);
  DecodePpdHex(&name);
  DecodePpdHex(&text);
  FixPpdText(&name);
  FixPpdText(&text);
  openGroup_ = Group(text.c_str());
  ppd_->groups[openGroup_].name = CutPpdName(name.c_str());
  return true;
}

PpdOption* Reader::FirstUngroupedOption(std::string_view keyword) {
  size_t group = groupByText_.Find(std::hash<std::string_view>()(""),
                                   [this](size_t at) { return ppd_->groups[at].text.empty(); });
  if (group == kNone) return nullptr;
  size_t place = FindGroupOption(group, keyword);
  return place == kNone ? nullptr : &OptionAt(place);
}

bool Reader::OrderDependency(const std::string& value) {
  float order = 0;
  float* const fields[] = {&order};
  char words[2][kPpdNameMax + 1] = {"", ""};
  const char* rest = value.c_str();
  if (ScanFloats(&rest, fields, 1) < 1 || ScanNames(rest, words, 2) < 2) return false;
  const char* section = words[0];
  const char* keyword = words[1];
  PpdOption* option = OpenOption();
  if (!option) option = FirstUngroupedOption(WithoutStar(keyword));
  if (option) {
    option->section = SectionOf(section);
    option->order = order;
  }
  return true;
}

void Reader::Default(PpdLine& line) {
  std::string& value = *line.value;
  size_t slash = value.find('/');
  if (slash != std::string::npos) value.resize(slash);
  PpdOption* option = OpenOption();
  if (!option) option = FirstUngroupedOption(line.keyword.view().substr(7));
  if (option) option->defaultChoice = CutPpdName(value.c_str());
}

bool Reader::Constraint(const std::string& value) {
  char words[4][41] = {"", "", "", ""};
  int count = ScanNames(value.c_str(), words, 4);
  if (count < 2) return false;
  PpdConstraint& constraint = ppd_->constraints.emplace_back();
  constraint.option1 = WithoutStar(words[0]);
  switch (count) {
    case 2:
      constraint.option2 = WithoutStar(words[1]);
      break;
    case 3:
      if (words[1][0] == '*') {
        constraint.option2 = words[1] + 1;
        constraint.choice2 = words[2];
      } else {
        constraint.choice1 = words[1];
        constraint.option2 = WithoutStar(words[2]);
      }
      break;
    default:
      constraint.choice1 = words[1];
      constraint.option2 = WithoutStar(words[2]);
      constraint.choice2 = words[3];
      break;
  }
  return true;
}

bool Reader::Emulators(const std::string& value) {
  ppd_->emulators.clear();
  size_t start = 0;
  for (;;) {
    size_t blank = value.find(' ', start);
    ppd_->emulators.push_back(PpdEmulator{CutPpdName(value.substr(start, blank - start).c_str()), {}, {}});
    if (blank == std::string::npos) break;
    start = value.find_first_not_of(' ', blank);
    if (start == std::string::npos) start = value.size();
  }
  return true;
}

void Reader::EmulatorCode(std::string_view name, std::string& value, bool start) {
  for (PpdEmulator& emulator : ppd_->emulators) {
    if (emulator.name == name) {
      DecodePpdHex(&value);
      (start ? emulator.startCode : emulator.stopCode) = value;
      return;
    }
  }
}

void Reader::SizeLine(PpdLine& line, bool dimension) {
  const char* keyword = dimension ? "PaperDimension" : "ImageableArea";
  PpdSize* size = FindSize(line.option.c_str());
  if (!size) size = AddSize(keyword, line.option.c_str(), line.text.c_str());
  // Definitions live in their own list, so adding one never moves `size`.
  PpdSize* definition = AddDefinition(keyword, line.option.c_str(), line.text.c_str());
  const char* value = line.value->c_str();
  if (dimension) {
    float* const fields[] = {&size->width, &size->length};
    ScanFloats(value, fields, 2);
    definition->width = size->width;
    definition->length = size->length;
  } else {
    float* const fields[] = {&size->left, &size->bottom, &size->right, &size->top};
    ScanFloats(value, fields, 4);
    definition->left = size->left;
    definition->bottom = size->bottom;
    definition->right = size->right;
    definition->top = size->top;
  }
}

void Reader::Choice(int mask, PpdLine& line) {
  PpdOption* option = OpenOption();
  if (line.keyword == "PageSize") {
    if (!FindSize(line.option.c_str())) AddSize("PageSize", line.option.c_str(), line.text.c_str());
    AddDefinition("PageSize", line.option.c_str(), line.text.c_str());
  }
  PpdChoice* choice = AddPpdChoice(option, line.option.c_str());
  if (mask & kPpdMaskText) {
    // A line's text is already within the limit and holds no NUL.
    FixPpdText(line.text.data());
    choice->text.assign(line.text.view());
  } else if (choice->name == "True") {
    choice->text = "Yes";
  } else if (choice->name == "False") {
    choice->text = "No";
  } else {
    choice->text = CutPpdText(choice->name.c_str());
  }
  std::string& value = *line.value;
  if (option->section == PpdSection::JCLSetup) DecodePpdHex(&value);
  choice->code = ppd_->texts.Keep(value);
}

// Why Apply refused `line`, in an administrator's words.
std::string RefusalReason(const PpdLine& line) {
  const std::string_view keyword = line.keyword;
  const std::string star = "*" + std::string(keyword);
  if (!line.value) return star + " has no value";
  if (keyword == "OpenGroup") return star + " inside a group that is still open";
  if (keyword == "OrderDependency") return star + " needs an order, a section and an option keyword";
  if (keyword == "UIConstraints" || keyword == "NonUIConstraints") return star + " needs two option keywords";
  if (keyword == "CustomPageSize") return star + " True without a PageSize option to take it";
  return star + ": the value cannot be read";
}

// The number of the line that ends before `at` in `text` (counted from 1).
size_t LineNumberBefore(std::string_view text, const char* at) {
  const size_t end = std::min(static_cast<size_t>(at - text.data()), text.size());
  size_t line = 1;
  for (size_t i = 0; i + 1 < end; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && text[i + 1] != '\n')) ++line;
  }
  return line;
}

bool ReadAll(PpdLineReader& lines, PpdFile* ppd, std::string_view text, PpdProblem* problem) {
  Reader reader(ppd);
  PpdLine line;
  int mask;
  while ((mask = ReadPpdLine(&lines, &line)) != 0) {
    if (!reader.Apply(mask, line)) {
      problem->reason = RefusalReason(line);
      problem->line = LineNumberBefore(text, lines.ahead());
      return false;
    }
  }
  return true;
}

// Sorts positions rather than the records, which are costly to move, then
// moves each record once; any stable sort with the same comparison gives
// the same order.
template <typename T>
void SortByText(std::vector<T>& records) {
  auto before = [](const T& a, const T& b) { return CompareNatural(a.text.c_str(), b.text.c_str()) < 0; };
  // Many lists are in order already; checking costs fewer comparisons than
  // the sort makes.
  if (std::is_sorted(records.begin(), records.end(), before)) return;
  // Most lists are short: their positions are sorted on the stack by binary
  // insertion (an insert after its equals keeps the sort stable) and the
  // records are moved along the permutation's cycles, with no allocation.
  constexpr size_t kShort = 64;
  if (records.size() <= kShort) {
    const size_t count = records.size();
    std::array<uint8_t, kShort> order;
    for (size_t i = 0; i < count; ++i) {
      auto place = std::upper_bound(order.begin(), order.begin() + i, i, [&](size_t record, uint8_t other) {
        return before(records[record], records[other]);
      });
      std::move_backward(place, order.begin() + i, order.begin() + i + 1);
      *place = static_cast<uint8_t>(i);
    }
    // Position k receives record order[k].
    std::array<bool, kShort> placed{};
    for (size_t start = 0; start < count; ++start) {
      if (placed[start] || order[start] == start) continue;
      T moving = std::move(records[start]);
      size_t at = start;
      while (order[at] != start) {
        records[at] = std::move(records[order[at]]);
        placed[at] = true;
        at = order[at];
      }
      records[at] = std::move(moving);
      placed[at] = true;
    }
    return;
  }
  std::vector<uint32_t> order(records.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&records, &before](uint32_t a, uint32_t b) { return before(records[a], records[b]); });
  std::vector<T> sorted;
  sorted.reserve(records.size());
  for (uint32_t at : order) sorted.push_back(std::move(records[at]));
  records = std::move(sorted);
}

PpdLoad ReadLines(PpdLineReader& lines, std::string_view text) {
  PpdLoad load;
  PpdLine line;
  if (!ReadPpdLine(&lines, &line) || line.keyword != "PPD-Adobe" || !line.value || line.value->empty() ||
      line.value->front() != '4') {
    load.problem = {"the file does not begin with *PPD-Adobe: \"4.x\"", 1};
    return load;
  }
  auto ppd = std::make_unique<PpdFile>();
  if (!ReadAll(lines, ppd.get(), text, &load.problem)) return load;
  SortByText(ppd->groups);
  for (PpdGroup& group : ppd->groups) {
    SortByText(group.options);
    for (PpdOption& option : group.options) SortByText(option.choices);
  }
  IndexPpd(ppd.get());
  load.ppd = std::move(ppd);
  return load;
}

struct FileText {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
};

// Everything the regular file `fd` reads until its end, into one buffer
// that needs no growing when `expected` (the size the file had) is right.
// A read error ends the text where it happened, as it ends a stream.
FileText ReadFileText(int fd, size_t expected) {
  FileText text;
  // One byte more than expected, so that the end is seen without growing.
  size_t capacity = expected + 1;
  text.bytes = std::make_unique_for_overwrite<char[]>(capacity);
  for (;;) {
    if (text.size == capacity) {
      capacity *= 2;
      auto larger = std::make_unique_for_overwrite<char[]>(capacity);
      std::memcpy(larger.get(), text.bytes.get(), text.size);
      text.bytes = std::move(larger);
    }
    size_t wanted = capacity - text.size;
    ssize_t count = read(fd, text.bytes.get() + text.size, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return text;
    text.size += static_cast<size_t>(count);
    // A regular file reads short only at its end: once it has given the
    // size it had, asking again to be told so would cost every file one more
    // system call. (Files whose size says nothing, as under /proc, are read
    // until a read returns nothing.)
    if (static_cast<size_t>(count) < wanted && text.size == expected) return text;
  }
}

}  // namespace

PpdChoice* AddPpdChoice(PpdOption* option, const char* name) {
  if (!option || !name) return nullptr;
  // Options hold two or more choices.
  if (option->choices.empty()) option->choices.reserve(4);
  PpdChoice& choice = option->choices.emplace_back();
  choice.name.assign(name, strnlen(name, kPpdNameMax));
  return &choice;
}

int ParsePpdFont(PpdFile* ppd, const char* value) {
  if (!ppd || !value) return 0;
  // A tab counts as a blank.
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  PpdFontInfo info;
  std::string* fields[] = {&info.encoding, &info.version, &info.charset};
  const char* at = value;
  for (std::string* field : fields) {
    const char* blank = at;
    while (*blank && !isBlank(*blank)) ++blank;
    if (!*blank) return 0;
    field->assign(at, std::min<size_t>(static_cast<size_t>(blank - at), kPpdNameMax));
    at = blank;
    while (isBlank(*at)) ++at;
  }
  std::string_view rest(at);
  if (rest.substr(0, 3) == "ROM") {
    info.location = 0;
  } else if (rest.substr(0, 4) == "Disk") {
    info.location = 1;
  } else {
    return 0;
  }
  ppd->fontInfos.push_back(std::move(info));
  return 1;
}

std::unique_ptr<PpdFile> ReadPpd(FILE* stream) {
  if (!stream) return nullptr;
  try {
    std::string text;
    char block[65536];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, stream)) > 0) text.append(block, count);
    return ReadPpdText(text);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::string DescribePpdProblem(const PpdProblem& problem) {
  if (problem.line == 0) return problem.reason;
  return "line " + std::to_string(problem.line) + ": " + problem.reason;
}

PpdLoad ReadPpdTextWithProblem(std::string_view text) {
  try {
    PpdLineReader lines(text);
    return ReadLines(lines, text);
  } catch (const std::bad_alloc&) {
    return {nullptr, {"out of memory", 0}};
  }
}

std::unique_ptr<PpdFile> ReadPpdText(std::string_view text) { return ReadPpdTextWithProblem(text).ppd; }

PpdLoad LoadPpdFile(const char* path) {
  if (!path) return {nullptr, {"no file named", 0}};
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) return {nullptr, {std::strerror(errno), 0}};
  // A device such as /dev/zero would be read forever.
  struct stat info;
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {nullptr, {"not a regular file", 0}};
  try {
    FileText text = ReadFileText(fd.get(), static_cast<size_t>(info.st_size));
    return ReadPpdTextWithProblem(std::string_view(text.bytes.get(), text.size));
  } catch (const std::bad_alloc&) {
    return {nullptr, {"out of memory", 0}};
  }
}

std::unique_ptr<PpdFile> LoadPpd(const char* path) { return LoadPpdFile(path).ppd; }

}  // namespace orvex

