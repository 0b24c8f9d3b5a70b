#pragma once
// The component owns its descriptors through the platform's one owner type.

#include "unique_fd.h"

namespace corvane {
using platform::UniqueFd;
}  // namespace corvane
