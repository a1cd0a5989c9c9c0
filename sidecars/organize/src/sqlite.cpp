/*
 * Wraps SQLite so that handles are released by destructors and failures arrive as SqliteError. A
 * Connection keeps compiled statements by their SQL text; prepare lends one out inside a
 * Statement, whose destructor gives it back for the next use of the same text. A Connection must
 * therefore outlive the Statements it handed out. Callers bind, step through the rows and read
 * columns of the current row before stepping again.
 */
#include "norvo/catalog_module/sqlite.hpp"

#include <sqlite3.h>

namespace norvo::catalog_module {

namespace {

// Reads SQLite's message at once, since the next call on the connection may replace it.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
  throw SqliteError(what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

Connection::Connection(const std::filesystem::path& file, Mode mode) {
  int flags = mode == Mode::kReadOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Switches off SQLite's own locking for this connection, so two threads must not use it at the
  // same time.
  flags |= SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails. Its message is copied before the
    // close that destroys it.
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw SqliteError("could not open the library database: " + message);
  }
  // A reader meeting the writer's commit waits briefly instead of failing.
  sqlite3_busy_timeout(db_, 5000);
}

// Idle statements go first: sqlite3_close refuses to close while any statement is left.
Connection::~Connection() {
  for (auto& [_, statements] : idle_) {
    for (sqlite3_stmt* statement : statements) sqlite3_finalize(statement);
  }
  sqlite3_close(db_);
}

void Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw SqliteError("library database: " + message);
  }
}

Statement Connection::prepare(std::string_view sql) {
  std::string text(sql);
  sqlite3_stmt* compiled = nullptr;
  // The handle leaves the idle list while in use, so two open statements with the same text never
  // share one.
  if (auto found = idle_.find(text); found != idle_.end() && !found->second.empty()) {
    compiled = found->second.back();
    found->second.pop_back();
    --idle_count_;
  } else if (sqlite3_prepare_v2(db_, text.data(), static_cast<int>(text.size()), &compiled, nullptr) != SQLITE_OK) {
    fail(db_, "could not prepare a library query");
  }
  return Statement(*this, std::move(text), compiled);
}

void Connection::give_back(std::string sql, sqlite3_stmt* statement) {
  // A handful per text covers statements open inside one another; a
  // connection keeps a few hundred at most.
  constexpr std::size_t kPerText = 4, kInAll = 256;
  // Ends any unfinished read and drops the old values, so the next user starts clean.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  auto& kept = idle_[std::move(sql)];
  // A fifth idle handle for one text is finalized, not kept.
  if (kept.size() >= kPerText || idle_count_ >= kInAll) {
    sqlite3_finalize(statement);
    return;
  }
  kept.push_back(statement);
  ++idle_count_;
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

// Bypasses the cache: with no owner, the destructor finalizes the handle.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    fail(db, "could not prepare a library query");
  }
}

Statement::Statement(Connection& owner, std::string sql, sqlite3_stmt* compiled)
    : db_(owner.db_), stmt_(compiled), owner_(&owner), sql_(std::move(sql)) {}

Statement::~Statement() {
  if (!stmt_) return;
  if (owner_) {
    owner_->give_back(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(other.stmt_), owner_(other.owner_), sql_(std::move(other.sql_)) {
  // Clearing the handle is enough, as the destructor tests it before anything else.
  other.stmt_ = nullptr;
}

// Parameters count from 1, columns from 0. Returning the statement lets calls be chained.
Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

Statement& Statement::bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries may be bound.
  if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(db_, "bind");
  }
  return *this;
}

Statement& Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
  return *this;
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, "library query failed");
}

void Statement::run() {
  // Rows are read and discarded. The reset after it clears the bindings, so a second run needs new
  // ones.
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  // The text is fetched before its byte count, so the count fits the converted value. NULL gives
  // an empty string; is_null tells them apart.
  const auto* data = sqlite3_column_text(stmt_, column);
  if (!data) return {};
  return std::string(reinterpret_cast<const char*>(data),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

}  // namespace norvo::catalog_module
