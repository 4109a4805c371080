/*
 * Ties connector ids to their import functions in a table fixed at compile time, which takes
 * effect only when `register_importers` is called, as nothing here registers itself at load.
 */
#include "pemrik_core/ingest/importers.hpp"

#include "pemrik_core/connectors.hpp"
#include "pemrik_core/ingest/chats/chatgpt.hpp"
#include "pemrik_core/ingest/chats/claude.hpp"
#include "pemrik_core/ingest/deepseek.hpp"
#include "pemrik_core/ingest/gemini.hpp"
#include "pemrik_core/ingest/grok.hpp"

#include <string_view>
#include <utility>

namespace pemrik_core::ingest {
namespace {

// Connector id and importer; a new importer is one row here.
constexpr std::pair<std::string_view, Importer> kImporters[] = {
    {"chatgpt", chats::chatgpt::import}, {"claude", chats::claude::import}, {"gemini", gemini::import},
    {"grok", grok::import},              {"deepseek", deepseek::import},
};

}  // namespace

void register_importers() {
  // The ids are views of string literals, so they stay valid for the whole run.
  for (const auto& [id, importer] : kImporters) connectors::register_importer(id, importer);
}

}  // namespace pemrik_core::ingest
