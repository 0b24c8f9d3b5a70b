#pragma once
// The machine-local IPC component: registrations as Unix sockets in folder D, values
// delivered as records and posted to the registered window as "Corvane_Message".

#include "corvane_message.h"  // IWYU pragma: export
#include "corvane_object.h"   // IWYU pragma: export
#include "corvane_types.h"    // IWYU pragma: export
#include "icorvane.h"         // IWYU pragma: export
#include "variant.h"          // IWYU pragma: export
