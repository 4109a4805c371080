// The 161 commands the front end can call: each one's name, whether it is answered inline or
// as a task, which area of the app owns its body, and its arguments with the JSON type the
// front end sends. The list itself is `command_table.json` beside this file, which the front
// end's tests read too; the dispatcher, the argument reader and the tests read it from here.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_desktop {

// The JSON an argument must be. The words are the table's.
enum class ArgType {
  Text,            // "text": a string
  Bool,            // "bool": true or false
  U64,             // "u64": a whole number from 0 to 2^64 - 1
  U32,             // "u32": a whole number from 0 to 2^32 - 1
  I32,             // "i32": an integer from -2^31 to 2^31 - 1
  TextList,        // "text[]": an array of strings
  Mode,            // "mode": "active", "archive" or "excluded"
  CloudChoice,     // "cloud_choice": {settings, credentials, test_only}
  AttachedPhoto,   // "attached_photo": {name, image} or [name, image]
  ExchangeList,    // "exchange[]": an array of {question, answer}
  ActivityFilter,  // "activity_filter": "all", "ai" or "you"
};

// Inline commands run on the thread that delivered the call and are answered before the
// dispatcher returns; task commands run on the worker pool.
enum class Answered { Inline, Task };

// The part of the app whose commands these are; a command whose body is not in this build
// answers with the area's sentence.
enum class Area {
  Ai,           // "ai": Ask, AI settings and AI access
  Files,        // "files": files, photos and storage
  Connections,  // "connections": connections and imports
};

// One argument a command declares.
struct Parameter {
  std::string key;  // camelCase, as the front end sends it
  ArgType type = ArgType::Text;
  bool optional = false;  // may be missing or null
};

struct Command {
  std::string name;  // snake_case, 4 to 21 bytes
  Answered answered = Answered::Task;
  Area area = Area::Ai;
  std::vector<Parameter> args;  // in declared order
};

inline constexpr std::size_t kShortestName = 4;
inline constexpr std::size_t kLongestName = 21;

// Every command, in table order. Read once from the embedded list; a fault in the list stops
// the program at its first use (the table test reads it first).
std::span<const Command> commands();

// The command of exactly this name (byte for byte), or null.
const Command* find_command(std::string_view name);

// The table's words for the enumerations.
std::string_view to_string(ArgType type);
std::string_view to_string(Answered answered);
std::string_view to_string(Area area);

// The embedded `command_table.json`, as written.
std::string_view command_table_json();

}  // namespace pemrik_desktop
