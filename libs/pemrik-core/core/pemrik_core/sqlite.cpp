/*
 * Wraps SQLite connections and prepared statements as move-only values that close or finalize
 * their handles when destroyed. A connection is opened with its settings applied, prepares
 * statements, and each statement goes through binding, stepping and reading columns, with a reset
 * before it is used again. Statements point back to the connection's heap-held state, so every
 * SQLite failure in either class is worded by the same `Describe`. Bind errors are held back until
 * a step, which lets binds be chained without checking each one.
 */
#include "pemrik_core/sqlite.hpp"

#include "pemrik_core/files.hpp"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <utility>

namespace pemrik_core::sqlite {

// Kept on the heap so that its address survives a move of the `Database`; statements hold a plain
// pointer to it. They do not own it, so a statement must not be stepped or read once its
// `Database` is destroyed or assigned over.
struct Database::Owner {
  sqlite3* handle = nullptr;
  Describe describe;
  std::chrono::milliseconds busy{0};
  // The v2 close accepts a null handle, and with statements still unfinalized it puts off the real
  // close until the last of them goes.
  ~Owner() { sqlite3_close_v2(handle); }
  Error failure(std::string_view message) const { return describe(message); }
  Error last() const { return describe(sqlite3_errmsg(handle)); }
};

Database::Database(sqlite3* handle, Describe describe) : owner_(std::make_unique<Owner>()) {
  owner_->handle = handle;
  owner_->describe = std::move(describe);
}
// Defaulted here and not in the header, because destroying the `unique_ptr` needs the complete
// `Owner`.
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

// With `O_EXCL` a file that already exists is left as it is, its mode included, and the failed
// create is ignored. The schema runs on every open, so its statements must bear being repeated on
// a filled database.
Result<Database> Database::open_private(const std::filesystem::path& file, Describe describe,
                                        std::string_view schema) {
  // Made private before SQLite creates it.
  (void)files::Descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  auto database = open(file, std::move(describe));
  if (!database) return database;
  if (auto made = database->run(schema); !made) return fail(made.error());
  return database;
}

Result<Database> Database::open(const std::filesystem::path& file, Describe describe, std::chrono::milliseconds busy) {
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int status = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  // The handle is owned from here on, so it is closed on every failure below.
  Database database(handle, std::move(describe));
  if (status != SQLITE_OK) {
    // SQLite leaves the handle null when it cannot allocate one; there is then no connection to
    // ask for a message, so the text comes from the status code alone.
    if (handle == nullptr) return fail(database.failure(sqlite3_errstr(status)));
    return fail(database.failure());
  }
  sqlite3_busy_timeout(handle, static_cast<int>(busy.count()));
  database.owner_->busy = busy;
  sqlite3_extended_result_codes(handle, 1);
  return database;
}

// No busy timeout is set and `busy` stays zero, so a lock met here is reported at once instead of
// waited for.
Result<Database> Database::open_copy(const std::filesystem::path& file, Describe describe) {
  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  const int status = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
  Database database(handle, std::move(describe));
  if (status != SQLITE_OK) {
    if (handle == nullptr) return fail(database.failure(sqlite3_errstr(status)));
    return fail(database.failure());
  }
  sqlite3_extended_result_codes(handle, 1);
  // Both settings belong to the connection, not the file, so they are made before the caller can
  // run anything; if either is refused the connection is closed and not handed out.
  if (sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
      sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK)
    return fail(database.failure());
  return database;
}

Status Database::run(std::string_view sql) const {
  // `sqlite3_exec` needs a terminating NUL, which a view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(owner_->handle, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    const std::string why = message ? message : sqlite3_errmsg(owner_->handle);
    sqlite3_free(message);
    return fail(owner_->failure(why));
  }
  return {};
}

Status Database::use_wal() const {
  const auto until = std::chrono::steady_clock::now() + owner_->busy;
  // Pauses go 1, 2, 4, 8, 16, 32, then 50 ms each time. The deadline is checked after an attempt,
  // so a zero busy time still gives one try.
  for (auto pause = std::chrono::milliseconds(1);; pause = std::min(pause * 2, std::chrono::milliseconds(50))) {
    char* message = nullptr;
    const int status = sqlite3_exec(owner_->handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message);
    const std::string why = message ? message : sqlite3_errmsg(owner_->handle);
    sqlite3_free(message);
    if (status == SQLITE_OK) return {};
    // Extended codes are on, so the low byte is compared: 261 (`SQLITE_BUSY_RECOVERY`) & 0xff is
    // 5, `SQLITE_BUSY`.
    if ((status & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) return fail(owner_->failure(why));
    std::this_thread::sleep_for(pause);
  }
}

Result<Statement> Database::prepare(std::string_view sql) const {
  sqlite3_stmt* handle = nullptr;
  // The length is passed, so the text needs no terminator. Only the first statement in it is
  // compiled.
  if (sqlite3_prepare_v2(owner_->handle, sql.data(), static_cast<int>(sql.size()), &handle, nullptr) != SQLITE_OK) {
    sqlite3_finalize(handle);
    return fail(owner_->last());
  }
  return Statement(handle, owner_.get());
}

Error Database::failure() const { return owner_->last(); }
Error Database::failure(std::string_view message) const { return owner_->failure(message); }
// Only INSERT, UPDATE and DELETE set this count; after a SELECT it still tells of the earlier
// change.
std::int64_t Database::changes() const { return sqlite3_changes64(owner_->handle); }

Statement::Statement(sqlite3_stmt* handle, const Database::Owner* owner) : handle_(handle), owner_(owner) {}
// The source is left with a null handle, which finalizing ignores, so the statement is finalized
// once.
Statement::Statement(Statement&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), owner_(other.owner_), bind_error_(other.bind_error_) {}
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    owner_ = other.owner_;
    bind_error_ = other.bind_error_;
  }
  return *this;
}
Statement::~Statement() { sqlite3_finalize(handle_); }

namespace {
// A later successful bind must not hide an earlier failure: OK, 25, OK leaves 25.
void keep_first(int& first, int status) {
  if (first == SQLITE_OK && status != SQLITE_OK) first = status;
}
}  // namespace

Statement& Statement::bind(int index, std::int64_t value) {
  keep_first(bind_error_, sqlite3_bind_int64(handle_, index, value));
  return *this;
}
Statement& Statement::bind(int index, std::string_view text) {
  // `SQLITE_TRANSIENT` makes SQLite copy the bytes during the call, so the caller's buffer may go
  // before the step.
  keep_first(bind_error_, sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}
Statement& Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
  // A null pointer would bind NULL; the address of a real byte with length 0 binds an empty blob
  // instead.
  static const std::uint8_t none = 0;
  keep_first(bind_error_, sqlite3_bind_blob64(handle_, index, bytes.empty() ? &none : bytes.data(), bytes.size(), SQLITE_TRANSIENT));
  return *this;
}
Statement& Statement::bind_null(int index) {
  keep_first(bind_error_, sqlite3_bind_null(handle_, index));
  return *this;
}

Statement& Statement::bind_real(int index, double value) {
  keep_first(bind_error_, sqlite3_bind_double(handle_, index, value));
  return *this;
}

Result<bool> Statement::step() {
  // Worded from the saved code, since later calls on the connection may have replaced its message.
  // The statement is not run at all.
  if (bind_error_ != SQLITE_OK) return fail(owner_->failure(sqlite3_errstr(bind_error_)));
  const int status = sqlite3_step(handle_);
  if (status == SQLITE_ROW) return true;
  if (status == SQLITE_DONE) return false;
  return fail(owner_->last());
}

// Any rows that do come are stepped past and dropped.
Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // The returned status only repeats the failure of the last step, which `step` has already
  // reported.
  sqlite3_reset(handle_);
  // A reset alone keeps the old values; cleared, a parameter not bound again is NULL.
  sqlite3_clear_bindings(handle_);
  bind_error_ = SQLITE_OK;
}

bool Statement::is_null(int column) const { return sqlite3_column_type(handle_, column) == SQLITE_NULL; }

Result<std::int64_t> Statement::integer(int column) const {
  if (sqlite3_column_type(handle_, column) != SQLITE_INTEGER) return fail(owner_->failure("a value is not a whole number"));
  return sqlite3_column_int64(handle_, column);
}

Result<std::string> Statement::text(int column) const {
  if (sqlite3_column_type(handle_, column) != SQLITE_TEXT) return fail(owner_->failure("a value is not a text"));
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
  // The size is asked for after the pointer and used as the length, so text with NUL bytes inside
  // comes back whole.
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
}

Result<std::string> Statement::blob(int column) const {
  if (sqlite3_column_type(handle_, column) != SQLITE_BLOB) return fail(owner_->failure("a value is not a blob"));
  const auto* bytes = static_cast<const char*>(sqlite3_column_blob(handle_, column));
  // SQLite gives a null pointer for a blob of length zero, and a string must not be built from
  // null.
  return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
}

// Only NULL becomes an empty optional; a value of another type still fails, as in `text`.
Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return fail(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::optional<std::int64_t>();
  auto value = integer(column);
  if (!value) return fail(value.error());
  return std::optional<std::int64_t>(*value);
}

// A stored integer 3 is returned as 3.0, while the text "3" is refused and not converted.
Result<double> Statement::real(int column) const {
  const int type = sqlite3_column_type(handle_, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return fail(owner_->failure("a value is not a number"));
  return sqlite3_column_double(handle_, column);
}

Result<std::optional<double>> Statement::optional_real(int column) const {
  if (is_null(column)) return std::optional<double>();
  auto value = real(column);
  if (!value) return fail(value.error());
  return std::optional<double>(*value);
}

}  // namespace pemrik_core::sqlite
