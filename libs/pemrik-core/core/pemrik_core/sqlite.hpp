// The SQLite databases the program opens (the photo index now; the face and whole-computer
// indexes next; private copies of other apps' databases, such as WhatsApp for Mac's chats): a
// connection and its statements as owning values, every value bound as a parameter, never
// written into SQL. Each database says in which words its failures reach the user: the
// wrapper hands SQLite's message to the owner's `Describe` and returns that error.
#pragma once

#include "pemrik_core/error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace pemrik_core::sqlite {

// Turns SQLite's message into the database's own error.
using Describe = std::function<Error(std::string_view message)>;

class Statement;

class Database {
public:
  // Opens the file for reading and writing, creating it when missing, without SQLite's own
  // mutex (one thread uses a connection at a time); URI names are allowed. `busy` is how long
  // a statement waits for another connection's lock.
  static Result<Database> open(const std::filesystem::path& file, Describe describe,
                               std::chrono::milliseconds busy = std::chrono::seconds(10));
  // Opens the drive's own index in the file, made owner-only before SQLite first sees it
  // (SQLite gives its journals the same rights), and runs the schema's statements.
  static Result<Database> open_private(const std::filesystem::path& file, Describe describe, std::string_view schema);
  // Opens a private copy of another program's database: read-write, so that a copied
  // write-ahead log is replayed, never created, no URI names, in defensive mode and with the
  // schema untrusted, so its views and triggers cannot reach functions with side effects.
  static Result<Database> open_copy(const std::filesystem::path& file, Describe describe);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // Runs statements that take no parameters (a schema batch, a pragma).
  Status run(std::string_view sql) const;
  // Switches the file to write-ahead logging. SQLite takes the file's exclusive lock for the
  // switch without waiting, so while another connection holds a lock (two opening a new file
  // at once) the switch is tried again for up to the connection's busy time.
  Status use_wal() const;
  Result<Statement> prepare(std::string_view sql) const;
  // The database's error for a failure of this connection (the last message it gave).
  Error failure() const;
  Error failure(std::string_view message) const;
  // Rows the last statement changed.
  std::int64_t changes() const;

private:
  Database(sqlite3* handle, Describe describe);
  struct Owner;
  std::unique_ptr<Owner> owner_;
  friend class Statement;
};

// A prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bind_blob(int index, std::span<const std::uint8_t> bytes);
  Statement& bind_null(int index);
  Statement& bind_real(int index, double value);
  // The first failure of a bind, reported by the next step.

  // True while there is a row to read, false at the end.
  Result<bool> step();
  // Runs to the end (a statement that gives no rows).
  Status run();
  // Back to the start for new parameters.
  void reset();

  bool is_null(int column) const;
  // The column's type is checked: a text column read as bytes or a number read as text is a
  // failure, as is a NULL read as anything.
  Result<std::int64_t> integer(int column) const;
  Result<std::string> text(int column) const;
  Result<std::string> blob(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;
  // A floating-point column; a whole number counts too (SQLite keeps whole numbers stored in
  // a FLOAT or TIMESTAMP column as integers).
  Result<double> real(int column) const;
  Result<std::optional<double>> optional_real(int column) const;

private:
  friend class Database;
  Statement(sqlite3_stmt* handle, const Database::Owner* owner);
  sqlite3_stmt* handle_;
  const Database::Owner* owner_;
  int bind_error_ = 0;
};

}  // namespace pemrik_core::sqlite
