// The one table of the importers that live in the core library, each under the id of its
// catalogue row, registered with the import dispatch. The desktop registers them once at
// start, and so does the importers' test driver.
#pragma once

namespace pemrik_core::ingest {

// Registers every importer of the table with the dispatch; calling it again changes nothing.
void register_importers();

}  // namespace pemrik_core::ingest
