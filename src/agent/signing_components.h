#pragma once

#include "agent/notices.h"

namespace dorvek {

/// Start-up's loading of the signing engine and the smart-card layer. A failure gives the
/// critical line and the failure dialog, and start-up goes on.
void load_signing_components(Notices& notices);

}  // namespace dorvek
