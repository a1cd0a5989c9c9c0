#pragma once
// A thin owner of SQLite connections and statements. Every value reaches a
// statement as a bound parameter; no text from outside is ever spliced into
// SQL.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace norvo::catalog_module {

class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Statement;

class Connection {
 public:
  enum class Mode { kReadWrite, kReadOnly };
  Connection(const std::filesystem::path& file, Mode mode);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs statements that take no parameters (schema, pragmas, transactions).
  void exec(std::string_view sql);
  // A statement of `sql`. A statement given back keeps its compiled form on
  // this connection, so the same text is compiled once however often it
  // runs; every statement must go before its connection does.
  Statement prepare(std::string_view sql);
  std::int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* handle() const { return db_; }

 private:
  friend class Statement;
  void give_back(std::string sql, sqlite3_stmt* statement);

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
  std::size_t idle_count_ = 0;
};

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, const std::string& value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind_null(int index);
  // True while a row is available.
  bool step();
  // Runs a statement that returns no rows and readies it for reuse.
  void run();
  void reset();

  std::int64_t int64(int column) const;
  std::string text(int column) const;
  bool is_null(int column) const;

 private:
  friend class Connection;
  Statement(Connection& owner, std::string sql, sqlite3_stmt* compiled);

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  Connection* owner_ = nullptr;  // set when the statement goes back to it
  std::string sql_;
};

}  // namespace norvo::catalog_module
