// Google Pay history from a Takeout becomes a money ledger, one document per month: the
// purchase and money tables (CSV) of the Google Pay product and its My Activity records. The
// `google-pay` connector and the Takeout import run `import`.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"

namespace pemrik_core::filing::archive {
class Archive;
}

namespace pemrik_core::ingest::google_pay {

Result<filing::Report> import(const Drive& drive, filing::archive::Archive& picked, const filing::Target& target);

}  // namespace pemrik_core::ingest::google_pay
