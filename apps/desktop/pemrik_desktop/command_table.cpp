/*
 * Parses the embedded JSON list into a vector of commands and an index by name, both built on
 * first use and read-only afterwards. Any fault found on the way prints one line to stderr and
 * aborts, so lookups never meet a half-read table.
 */
#include "pemrik_desktop/command_table.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>

namespace pemrik_desktop {
namespace {

// Read in both directions: word to type while parsing, type to word in `to_string`. The size must
// match the rows, as a spare element would be value-initialised to `Text` with an empty word.
constexpr std::array<std::pair<ArgType, std::string_view>, 11> kTypeWords = {{
    {ArgType::Text, "text"},
    {ArgType::Bool, "bool"},
    {ArgType::U64, "u64"},
    {ArgType::U32, "u32"},
    {ArgType::I32, "i32"},
    {ArgType::TextList, "text[]"},
    {ArgType::Mode, "mode"},
    {ArgType::CloudChoice, "cloud_choice"},
    {ArgType::AttachedPhoto, "attached_photo"},
    {ArgType::ExchangeList, "exchange[]"},
    {ArgType::ActivityFilter, "activity_filter"},
}};

constexpr std::array<std::pair<Area, std::string_view>, 3> kAreaWords = {{
    {Area::Ai, "ai"},
    {Area::Files, "files"},
    {Area::Connections, "connections"},
}};

[[noreturn]] void broken(const std::string& why) {
  std::fprintf(stderr, "pemrik: the command table is broken: %s\n", why.c_str());
  std::abort();
}

template <typename E, std::size_t N>
E word_of(const std::array<std::pair<E, std::string_view>, N>& words, const std::string& word) {
  for (const auto& [value, text] : words)
    if (text == word) return value;
  broken("unknown word \"" + word + "\"");
}

std::vector<Command> read_table() {
  std::vector<Command> table;
  // `at` throws on a missing key and `get` on a wrong type, so a malformed row ends in the catch
  // below.
  try {
    const auto list = nlohmann::json::parse(command_table_json());
    for (const auto& row : list) {
      Command command;
      command.name = row.at("name").get<std::string>();
      const auto answered = row.at("answered").get<std::string>();
      if (answered != "inline" && answered != "task") broken(command.name + ": answered \"" + answered + "\"");
      command.answered = answered == "inline" ? Answered::Inline : Answered::Task;
      command.area = word_of(kAreaWords, row.at("area").get<std::string>());
      for (const auto& arg : row.at("args")) {
        Parameter parameter;
        parameter.key = arg.at("key").get<std::string>();
        parameter.type = word_of(kTypeWords, arg.at("type").get<std::string>());
        parameter.optional = arg.value("optional", false);
        command.args.push_back(std::move(parameter));
      }
      // Both ends are allowed. `find_command` turns away other lengths before it looks, so a name
      // outside them would be listed but never found.
      if (command.name.size() < kShortestName || command.name.size() > kLongestName)
        broken(command.name + ": a name is 4 to 21 bytes");
      table.push_back(std::move(command));
    }
  } catch (const nlohmann::json::exception& e) {
    broken(e.what());
  }
  return table;
}

// The index holds views of the names and pointers to the elements in `table`. So `table` is
// declared first, to be filled before the constructor body runs, and must not grow or be changed
// afterwards.
struct Index {
  std::vector<Command> table = read_table();
  std::unordered_map<std::string_view, const Command*> by_name;

  Index() {
    for (const auto& command : table)
      if (!by_name.emplace(command.name, &command).second) broken(command.name + " is listed twice");
  }
};

const Index& index() {
  static const Index built;
  return built;
}

}  // namespace

std::span<const Command> commands() { return index().table; }

const Command* find_command(std::string_view name) {
  // A three-byte name such as "ask" gets null here, before the table is even built.
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  const auto& by_name = index().by_name;
  auto found = by_name.find(name);
  return found == by_name.end() ? nullptr : found->second;
}

std::string_view to_string(ArgType type) {
  for (const auto& [value, text] : kTypeWords)
    if (value == type) return text;
  return "?";
}

std::string_view to_string(Answered answered) { return answered == Answered::Inline ? "inline" : "task"; }

std::string_view to_string(Area area) {
  for (const auto& [value, text] : kAreaWords)
    if (value == area) return text;
  return "?";
}

}  // namespace pemrik_desktop
