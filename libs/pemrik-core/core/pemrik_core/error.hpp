// The one error type of the core library. Every failing operation of pemrik_core returns
// one of these variants, and each builds the sentence the user finally reads: the MCP
// server sends it as a failed tool call, the desktop shows it, the command line prints it.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace pemrik_core::error {

// The folder holds no drive settings file.
struct NotADrive { std::string folder; };
// A drive path (text form) or a whole sentence naming what is missing.
struct NotFound { std::string what; };
// A drive path or name that breaks the naming rules; reason is one fixed sentence.
struct InvalidPath { std::string path; std::string reason; };
struct IsAFolder { std::string path; };
struct NotAFolder { std::string path; };
struct NoText { std::string path; };
struct NotReadYet { std::string sentence; };
struct UnknownVault { std::string id; };
struct UnknownClient { std::string id; };
struct Config { std::string sentence; };
struct Pattern { std::string sentence; };
struct Import { std::string sentence; };
struct Live { std::string sentence; };
struct NotAllowed { std::string sentence; };
struct Closed {};
// A request over the network that did not get its answer. `host` is the host (and port) it
// went to, never the path or query, which may carry tokens; `detail` ends the sentence of
// `InvalidAddress` and `Refused`. Callers tell `Stopped` (the user asked) from failures.
enum class NetworkFailure { InvalidAddress, Refused, Connect, Secure, TimedOut, Cut, TooLarge, Stopped };
struct Network { NetworkFailure kind; std::string host; std::string detail; };
// An operating-system failure (code set, message empty) or a failure of the file layer
// that carries its own message (code empty).
struct Io { std::error_code code; std::string message; };
// Tool arguments that don't fit the tool, in the JSON reader's words AI apps know: `found` is
// the value or field name met ("integer `5`", "path"), `expected` what was wanted ("a string",
// "struct CatArgs with 3 elements", the field list "`a`, `b`"); a missing field needs no `expected`.
// TooLong: `found` names the text over its bound; TooMany: `found` names the list or map and
// `expected` what it may hold.
enum class ArgumentFault { InvalidType, InvalidValue, InvalidLength, UnknownField, MissingField, TooLong, TooMany };
struct Arguments { ArgumentFault fault; std::string found; std::string expected; };

// The frame of every library's one error type: one of the library's failure records, which
// each convert to the error implicitly, and the questions of which one it holds. A library's
// `Error` derives from it and adds the sentence for the user and its own conversions.
template <typename... Failures>
class Alternatives {
public:
  using Variant = std::variant<Failures...>;

  template <typename V>
    requires std::is_constructible_v<Variant, V&&>
  Alternatives(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT: variants convert implicitly

  template <typename V> bool is() const { return std::holds_alternative<V>(value_); }
  template <typename V> const V* get_if() const { return std::get_if<V>(&value_); }
  const Variant& value() const { return value_; }

protected:
  // One failure made in place, for a library's own conversions.
  template <typename V, typename... Fields>
  explicit Alternatives(std::in_place_type_t<V> failure, Fields&&... fields)
      : value_(failure, std::forward<Fields>(fields)...) {}

  Variant value_;
};

class Error : public Alternatives<NotADrive, NotFound, InvalidPath, IsAFolder, NotAFolder, NoText, NotReadYet,
                                  UnknownVault, UnknownClient, Config, Pattern, Import, Live, NotAllowed, Closed,
                                  Network, Io, Arguments> {
public:
  using Alternatives::Alternatives;

  // An operating-system failure, as `errno` or an error code.
  static Error io(std::error_code code) { return Error(Io{code, {}}); }
  static Error from_errno(int number) { return io(std::error_code(number, std::generic_category())); }
  // A file-layer failure that has its own sentence and no system error number.
  static Error io(std::string message) { return Error(Io{{}, std::move(message)}); }

  // The sentence for the user.
  std::string message() const;
  // A diagnostic form naming the variant and its fields; never shown to the user.
  std::string debug() const;

  std::size_t index() const { return value_.index(); }

  bool operator==(const Error&) const;
};

// A value or a failure, as std::expected, that may not be dropped unread: the build makes a
// call whose result is ignored a compile error. Write `(void)` before a call whose failure
// truly does not matter, with a word on why.
template <typename T, typename E>
class [[nodiscard]] Expected : public std::expected<T, E> {
public:
  using std::expected<T, E>::expected;
  Expected() = default;
  Expected(std::expected<T, E> other) : std::expected<T, E>(std::move(other)) {}  // NOLINT: converts
};

template <typename T> using Result = Expected<T, Error>;
using Status = Expected<void, Error>;

// Shorthand for returning a failure: `return fail(NotFound{path});`
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Shows outside text inside a message: in double quotes, with a backslash before a quote or
// backslash, \n \r \t \0 for those controls and \u{hex} for any other unprintable character.
// At most the first 200 characters are shown, then "…", so a huge text is never echoed whole.
inline constexpr std::size_t kQuotedCharacters = 200;
std::string quote(std::string_view text);

}  // namespace pemrik_core::error

namespace pemrik_core {
using error::Error;
using error::Expected;
using error::Result;
using error::Status;
using error::fail;
}  // namespace pemrik_core
