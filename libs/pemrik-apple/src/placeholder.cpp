// Answers that recognition is unavailable until its backing libraries are wired in.
#include "pemrik_apple/pdf.hpp"
#include "pemrik_apple/recognition.hpp"

namespace pemrik_apple {

namespace {
Error unavailable() { return Error{"text recognition is not part of this build yet"}; }
}  // namespace

bool speech_allowed() { return false; }

namespace mac {
bool ask_speech_permission(std::chrono::milliseconds) { return false; }
// Transcript isn't a Result, so the lack of recognition shows here as a default value and not as
// the error above.
Transcript transcript(const std::filesystem::path&, std::chrono::seconds) { return {}; }
Result<std::string> picture_text(std::span<const std::uint8_t>) { return std::unexpected(unavailable()); }
Result<std::string> pdf_page_text(std::span<const std::uint8_t>, std::size_t) { return std::unexpected(unavailable()); }
Result<std::string> jpeg(const std::filesystem::path&, std::uint64_t) { return std::unexpected(unavailable()); }
}  // namespace mac

namespace pdf {
// Failed rather than the default Aborted, so that callers see an ordinary error and not a crash or
// a limit.
TextLayer read_text(std::span<const std::uint8_t>) { return {TextLayer::Kind::Failed, "no PDF reader in this build"}; }
// Returns at once, so main carries on with its usual start whatever the arguments.
void serve_worker_if_asked(int, char**) {}
}  // namespace pdf

}  // namespace pemrik_apple
