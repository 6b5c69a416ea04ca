#include "backend/backend.h"

namespace orvex {

// Operations arrive with the printcap model.
const BackEnd kLprngDescriptor = {kLprngBackEnd, "LPRng", nullptr, nullptr, {}, nullptr, {}, nullptr, nullptr, {}, nullptr, {}};
const BackEnd kBsdDescriptor = {kBsdBackEnd, "BSD LPR", nullptr, nullptr, {}, nullptr, {}, nullptr, nullptr, {}, nullptr, {}};

}  // namespace orvex
