// The in-memory model of one PPD file and its lookups by name.
//
// A PpdFile owns everything in it: groups, options, choices, sizes,
// constraints and every text. Lists are vectors in file order while the file
// is read; the reader then sorts groups, options and choices by display text
// and sets each choice's `option`, so those references stay valid as long as
// nobody adds or removes records afterwards. Name fields hold at most 40
// characters, display texts at most 80; an absent owned text is nullopt.
//
// Lookups by keyword use an index that the reader builds last (IndexPpd). The
// index only speeds them up: its answers are exactly the first match of a
// walk in list order. Code that changes the structure of an indexed model
// must call IndexPpd again; a model that was never indexed is walked.
#ifndef ORVEX_PPD_MODEL_H_
#define ORVEX_PPD_MODEL_H_

#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

inline constexpr size_t kPpdNameMax = 40;
inline constexpr size_t kPpdTextMax = 80;

enum class PpdUiType { Boolean = 0, PickOne = 1, PickMany = 2 };

enum class PpdSection {
  AnySetup = 0,
  DocumentSetup = 1,
  ExitServer = 2,
  JCLSetup = 3,
  PageSetup = 4,
  Prolog = 5,
};

enum class PpdColorSpace { CMYK = -4, CMY = -3, Gray = 1, RGB = 3, RGBK = 4, N = 5 };

struct PpdOption;

struct PpdChoice {
  unsigned char marked = 0;
  std::string name;
  std::string text;
  // Kept in the owning PpdFile's `texts`, so it lives as long as the model.
  std::optional<std::string_view> code;
  PpdOption* option = nullptr;
};

struct PpdOption {
  unsigned char conflicted = 0;
  std::string keyword;
  std::string defaultChoice;
  std::string text;
  PpdUiType uiType = PpdUiType::Boolean;
  PpdSection section = PpdSection::AnySetup;
  float order = 0;
  std::vector<PpdChoice> choices;
};

struct PpdGroup {
  std::string name;
  std::string text;
  std::vector<PpdOption> options;
};

struct PpdSize {
  int marked = 0;
  std::string name;
  std::string text;
  std::string keyword;
  float width = 0, length = 0;
  float left = 0, bottom = 0, right = 0, top = 0;
  int bandHeight = 0;
};

struct PpdConstraint {
  std::string option1;
  std::string choice1;
  std::string option2;
  std::string choice2;
};

struct PpdEmulator {
  std::string name;
  std::optional<std::string> startCode;
  std::optional<std::string> stopCode;
};

struct PpdFontInfo {
  std::string encoding;
  std::string version;
  std::string charset;
  int location = 0;
};

struct PpdProfile {
  std::string resolution;
  std::string mediaType;
  float density = 0;
  float gamma = 0;
  std::array<float, 9> matrix{};
};

struct PpdQuery {
  std::string keyword;
  std::optional<std::string> code;
};

struct PpdIndex;

// Texts kept for a model's lifetime, in a few large blocks rather than one
// allocation each: a file holds a code text for nearly every choice, and
// often dozens of font names. What Keep returns stays valid and unchanged
// until the store goes.
class PpdTextStore {
 public:
  std::string_view Keep(std::string_view text);

 private:
  static constexpr size_t kBlockSize = 16384;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
};

struct PpdFile {
  PpdFile();
  ~PpdFile();
  PpdFile(const PpdFile&) = delete;
  PpdFile& operator=(const PpdFile&) = delete;

  int languageLevel = 1;
  int colorDevice = 0;
  int variableSizes = 0;
  int accurateScreens = 0;
  int contoneOnly = 0;
  int landscape = 90;
  int modelNumber = 0;
  int manualCopies = 0;
  int throughput = 0;
  float fileVersion = 0;
  PpdColorSpace colorSpace = PpdColorSpace::Gray;
  std::optional<std::string> patches;
  std::vector<PpdEmulator> emulators;
  std::optional<std::string> jclBegin;
  std::optional<std::string> jclToPs;
  std::optional<std::string> jclEnd;
  std::optional<std::string> languageEncoding;
  std::optional<std::string> languageVersion;
  std::optional<std::string> modelName;
  std::optional<std::string> ttRasterizer;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> nickName;
  std::optional<std::string> shortNickName;
  std::optional<std::string> identify;
  std::optional<std::string> language;
  std::optional<std::string> infoUrl;
  int priority = 0;
  std::vector<PpdGroup> groups;
  std::vector<PpdSize> sizes;
  std::vector<PpdSize> sizeDefinitions;
  std::array<float, 2> customMin{};
  std::array<float, 2> customMax{};
  std::array<float, 4> customMargins{};
  // A deque: the largest files hold about 9,000 constraints, and a deque
  // grows without moving them.
  std::deque<PpdConstraint> constraints;
  std::vector<std::string_view> fonts;  // kept in `texts`
  std::vector<PpdFontInfo> fontInfos;
  std::vector<PpdProfile> profiles;
  std::vector<std::string> filters;
  int flipDuplex = 0;
  std::vector<PpdQuery> queries;
  // The choices' code texts and the font names.
  PpdTextStore texts;

  // Built by IndexPpd; null until then. Holds pointers into the lists above.
  std::unique_ptr<PpdIndex> index;
};

// Texts cut to the model's field limits.
std::string CutPpdName(const char* text);
std::string CutPpdText(const char* text);

// 0 when `a` and `b` are equal without regard to ASCII case, like strcmp
// otherwise. Null pointers are never passed.
int CompareNoCase(const char* a, const char* b);

// (Re)builds the keyword index and the resolved constraints of `ppd`, and
// sets every choice's `option`. Call after the last structural change.
void IndexPpd(PpdFile* ppd);

// First option, walking groups and their options in order, whose keyword
// equals `keyword` without regard to case; null when none or any argument
// is null.
PpdOption* FindPpdOption(PpdFile* ppd, const char* keyword);
// First choice of `option` named `name` without regard to case.
PpdChoice* FindPpdChoice(PpdOption* option, const char* name);
// First marked choice of the option FindPpdOption finds.
PpdChoice* MarkedPpdChoice(PpdFile* ppd, const char* keyword);

}  // namespace orvex

#endif  // ORVEX_PPD_MODEL_H_
