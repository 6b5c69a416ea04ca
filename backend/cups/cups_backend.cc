#include "backend/backend.h"

namespace orvex {

// Operations arrive with the CUPS transport.
const BackEnd kCupsDescriptor = {kCupsBackEnd, "CUPS v1.1", nullptr, nullptr, {}, nullptr, {}, nullptr, nullptr, {}, nullptr, {}};

}  // namespace orvex
