// The live sources' shared HTTP client: the live Gmail and Google Drive sources, and the
// removal of copies when a part is switched to read live, send their requests through it.
#pragma once

#include "pemrik_core/net/http.hpp"

namespace pemrik_sync::live {

// Built on first use, with the sync engine's limits, and shared by reference.
const pemrik_core::net::Client& http();

}  // namespace pemrik_sync::live
