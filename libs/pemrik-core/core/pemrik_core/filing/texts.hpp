// The drive's text store: the searchable text of each drive file, made as the file is
// written and made again when the extraction rules changed or a file changed since its text
// was kept, with the stamp of the rules the texts follow. The writers, the drive tools' copy
// and notes, the imports' refresh and a restored drive call these.
#pragma once

#include "pemrik_core/drive.hpp"
#include "pemrik_core/error.hpp"
#include "pemrik_core/filing/report.hpp"
#include "pemrik_core/vpath.hpp"

#include <optional>
#include <string>

namespace pemrik_core::filing {

// Brings the searchable text of one drive file up to date; true when a cached text was written.
Result<bool> index_text(const Drive& drive, const VPath& path, Report& report);
// Reads the files of the drive again when the text-extraction rules changed since their
// texts were made, and kept texts older than their files, makes the text of every file that
// has none and can have one (a document copied in by hand), then stamps the drive's texts
// with the current rules. A file read without finding text is marked so it isn't read again
// until it changes, unless its text only waits for a library (`text_waits_for`). The documents
// whose text was extracted again count in the report's `texts_extracted`, beside its line on
// how many files were read again.
Status refresh_texts(const Drive& drive, Report& report);
// The same before an import: true when the stamp is still to be written (the rules changed
// and no text had to be made again), which the import does with `stamp_texts` once it has
// written a file, so a refused import leaves a new drive as it was.
Result<bool> reread_texts(const Drive& drive, Report& report);
// Records that the drive's texts follow the current rules (`.pemrik/state/text-version`).
Status stamp_texts(const Drive& drive);
// `refresh_texts` once speech recognition became possible, with a report thrown away.
Status transcribe_waiting(const Drive& drive);

// The text version the drive's cached texts must have now: "3", or "3+speech".
std::string current_text_version();

// Why the file's text couldn't be made yet when it was last read (a library that couldn't be
// loaded, speech recognition not installed), or nothing: it has its text, or has none to give.
// Such a file is read again by the next refresh.
std::optional<std::string> text_waits_for(const Drive& drive, const VPath& path);

// The other indexes a drive file joins as `index_text` looks at it (its photo preview and
// row, its faces). They live in the layer above, which signs its step up here as it is
// linked in (photos/indexing.cpp); the step adds to the report's counts, and its failures
// never stop a write.
using OtherIndexes = void (*)(const Drive& drive, const VPath& path, Report& report);
void set_other_indexes(OtherIndexes step);

}  // namespace pemrik_core::filing
