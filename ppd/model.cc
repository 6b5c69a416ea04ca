#include "ppd/model.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "ppd/index.h"

namespace orvex {

namespace {

inline unsigned char LowerAscii(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

std::string Cut(const char* text, size_t limit) {
  if (!text) return std::string();
  return std::string(text, strnlen(text, limit));
}

// FindPpdOption and FindPpdChoice for the constraints of one file. A file
// may name the choices of one option in thousands of constraints, so an
// option with more than a few choices gets a table of them on its first
// lookup. Constraints come in runs that name the same few options and
// choices, so the last answers for a few names are kept, found by a cheap
// sample of the name and checked in full.
class ConstraintLookups {
 public:
  PpdOption* Option(PpdFile* ppd, const std::string& keyword) {
    RecentOption& recent = recentOptions_[Slot(keyword)];
    if (!recent.valid || recent.keyword != keyword) recent = {keyword, FindPpdOption(ppd, keyword.c_str()), true};
    return recent.found;
  }

  PpdChoice* Choice(PpdOption* option, const std::string& name) {
    RecentChoice& recent = recentChoices_[Slot(name)];
    if (recent.option != option || recent.name != name) recent = {option, name, Find(option, name)};
    return recent.found;
  }

 private:
  static constexpr size_t kSlots = 32;
  static constexpr size_t kWalked = 8;

  struct RecentOption {
    std::string keyword;
    PpdOption* found = nullptr;
    bool valid = false;
  };
  struct RecentChoice {
    PpdOption* option = nullptr;
    std::string name;
    PpdChoice* found = nullptr;
  };

  static size_t Slot(const std::string& name) {
    if (name.empty()) return 0;
    return (name.size() * 7 + static_cast<unsigned char>(name.back()) * 3 +
            static_cast<unsigned char>(name[name.size() / 2])) %
           kSlots;
  }

  PpdChoice* Find(PpdOption* option, const std::string& name) {
    if (option->choices.size() <= kWalked) return FindPpdChoice(option, name.c_str());
    auto [table, made] = tables_.try_emplace(option);
    if (made) {
      table->second.reserve(option->choices.size());
      // emplace keeps the first choice of a name, as a walk would.
      for (PpdChoice& choice : option->choices) table->second.emplace(choice.name, &choice);
    }
    auto found = table->second.find(std::string_view(name.c_str()));
    return found == table->second.end() ? nullptr : found->second;
  }

  RecentOption recentOptions_[kSlots];
  RecentChoice recentChoices_[kSlots];
  std::unordered_map<const PpdOption*, std::unordered_map<std::string_view, PpdChoice*, NoCaseHash, NoCaseEqual>>
      tables_;
};

ConstraintSide ResolveSide(PpdFile* ppd, const std::string& option, const std::string& choice,
                           ConstraintLookups* lookups) {
  ConstraintSide side;
  side.option = lookups ? lookups->Option(ppd, option) : FindPpdOption(ppd, option.c_str());
  if (side.option && !choice.empty()) {
    side.named = true;
    side.choice = lookups ? lookups->Choice(side.option, choice) : FindPpdChoice(side.option, choice.c_str());
  }
  return side;
}

bool Resolve(PpdFile* ppd, const PpdConstraint& constraint, ResolvedConstraint* out, ConstraintLookups* lookups) {
  out->source = &constraint;
  out->first = ResolveSide(ppd, constraint.option1, constraint.choice1, lookups);
  if (!out->first.option) return false;
  out->second = ResolveSide(ppd, constraint.option2, constraint.choice2, lookups);
  return out->second.option != nullptr;
}

}  // namespace

std::string_view PpdTextStore::Keep(std::string_view text) {
  if (text.empty()) return std::string_view("", 0);
  if (text.size() > left_) {
    // A text larger than a block gets a block of its own, and the current
    // block stays open for the small ones that follow.
    if (text.size() > kBlockSize / 4) {
      auto& own = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
      std::memcpy(own.get(), text.data(), text.size());
      return std::string_view(own.get(), text.size());
    }
    next_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(kBlockSize)).get();
    left_ = kBlockSize;
  }
  char* kept = next_;
  std::memcpy(kept, text.data(), text.size());
  next_ += text.size();
  left_ -= text.size();
  return std::string_view(kept, text.size());
}

PpdFile::PpdFile() = default;
PpdFile::~PpdFile() = default;

std::string CutPpdName(const char* text) { return Cut(text, kPpdNameMax); }
std::string CutPpdText(const char* text) { return Cut(text, kPpdTextMax); }

int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = LowerAscii(static_cast<unsigned char>(*a));
    unsigned char y = LowerAscii(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

size_t NoCaseHash::operator()(std::string_view text) const {
  size_t hash = 14695981039346656037ull;
  for (char c : text) {
    hash ^= LowerAscii(static_cast<unsigned char>(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

bool NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(static_cast<unsigned char>(a[i])) != LowerAscii(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool ResolveConstraint(PpdFile* ppd, const PpdConstraint& constraint, ResolvedConstraint* out) {
  return Resolve(ppd, constraint, out, nullptr);
}

void IndexPpd(PpdFile* ppd) {
  if (!ppd) return;
  ppd->index.reset();
  auto index = std::make_unique<PpdIndex>();
  for (PpdGroup& group : ppd->groups) {
    for (PpdOption& option : group.options) {
      // emplace keeps the first option of a keyword, as a walk in order would.
      index->options.emplace(option.keyword, &option);
      for (PpdChoice& choice : option.choices) choice.option = &option;
    }
  }
  ppd->index = std::move(index);
  ppd->index->constraints.reserve(ppd->constraints.size());
  ConstraintLookups lookups;
  for (const PpdConstraint& constraint : ppd->constraints) {
    ResolvedConstraint resolved;
    // A named choice that the option lacks can never be marked.
    if (Resolve(ppd, constraint, &resolved, &lookups) && !(resolved.first.named && !resolved.first.choice) &&
        !(resolved.second.named && !resolved.second.choice)) {
      ppd->index->constraints.push_back(resolved);
    }
  }
}

PpdOption* FindPpdOption(PpdFile* ppd, const char* keyword) {
  if (!ppd || !keyword) return nullptr;
  if (ppd->index) {
    auto found = ppd->index->options.find(std::string_view(keyword));
    return found == ppd->index->options.end() ? nullptr : found->second;
  }
  for (PpdGroup& group : ppd->groups) {
    for (PpdOption& option : group.options) {
      if (CompareNoCase(option.keyword.c_str(), keyword) == 0) return &option;
    }
  }
  return nullptr;
}

PpdChoice* FindPpdChoice(PpdOption* option, const char* name) {
  if (!option || !name) return nullptr;
  std::string_view wanted(name);
  for (PpdChoice& choice : option->choices) {
    if (NoCaseEqual()(choice.name, wanted)) return &choice;
  }
  return nullptr;
}

PpdChoice* MarkedPpdChoice(PpdFile* ppd, const char* keyword) {
  PpdOption* option = FindPpdOption(ppd, keyword);
  if (!option) return nullptr;
  for (PpdChoice& choice : option->choices) {
    if (choice.marked) return &choice;
  }
  return nullptr;
}

}  // namespace orvex
