// The model hub as the model library reaches it: GET requests through the program's HTTP
// client, redirects followed, https only (plain http only to this computer, for the tests'
// stand-in hub). Photo search's download guard and face indexing hand it to the downloads.
#pragma once

#include "pemrik_embed/download.hpp"

namespace pemrik_core::photos {

pemrik_embed::Fetch model_hub();

}  // namespace pemrik_core::photos
