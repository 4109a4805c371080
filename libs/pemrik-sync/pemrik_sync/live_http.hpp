// The live sources' shared HTTP client: the live Gmail and Google Drive sources, and the
// removal of copies when a part is switched to read live, send their requests through it.
#pragma once

#include "pemrik_core/net/http.hpp"

namespace pemrik_sync::live {

// Built on first use and shared by reference: 10 seconds to connect, 60 seconds at most
// between two pieces of an answer, no limit on a whole request (the operation has its own).
const pemrik_core::net::Client& http();

}  // namespace pemrik_sync::live
