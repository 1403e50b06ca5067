// A section clause per different initial, evaluated by SQLite on the reader's connection and
// kept: what the song lists and their orders ask of every row.
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

// The section clause of a row's initial, evaluated by SQLite itself on the reader's connection
// (the clauses are SQL, so they keep their exact meaning) but once per different initial: in
// the list statement the clause expression was evaluated twice for every row, for the result
// and for the condition, a good part of the read with the Japanese clauses' LIKEs. Used by one
// thread at a time, the one of the connection; close() there too.
class SectionClauseMemo {
 public:
  // `expression`: the clauses' CASE over ?1 as the initial.
  explicit SectionClauseMemo(std::string expression) : sql_("SELECT " + std::move(expression)) {}
  SectionClauseMemo(const SectionClauseMemo&) = delete;
  SectionClauseMemo& operator=(const SectionClauseMemo&) = delete;
  ~SectionClauseMemo() { close(); }

  // The clause of the row's value in `column`, -1 when it falls in none. Throws when SQLite
  // could not evaluate it.
  int clauseOf(sqlite3_stmt* row, int column) {
    sqlite3_value* value = sqlite3_column_value(row, column);
    const int type = sqlite3_value_type(value);
    key_.assign(1, static_cast<char>(type));
    if (type == SQLITE_BLOB) {
      const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
      if (bytes) key_.append(bytes, static_cast<size_t>(sqlite3_value_bytes(value)));
    } else if (type != SQLITE_NULL) {
      // Text as it is; a number by its text, beside its type.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
      if (bytes) key_.append(bytes, static_cast<size_t>(sqlite3_value_bytes(value)));
    }
    if (const auto it = known_.find(key_); it != known_.end()) return it->second;
    const int clause = evaluate(sqlite3_db_handle(row), row, column);
    known_.emplace(key_, clause);
    return clause;
  }

  void close() noexcept {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
  }

 private:
  int evaluate(sqlite3* db, sqlite3_stmt* row, int column) {
    if (!stmt_ && sqlite3_prepare_v2(db, sql_.c_str(), static_cast<int>(sql_.size()), &stmt_,
                                     nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("section clause: ") + sqlite3_errmsg(db));
    // Bound as the row holds it.
    sqlite3_reset(stmt_);
    if (sqlite3_bind_value(stmt_, 1, sqlite3_column_value(row, column)) != SQLITE_OK ||
        sqlite3_step(stmt_) != SQLITE_ROW)
      throw std::runtime_error(std::string("section clause: ") + sqlite3_errmsg(db));
    const int clause = sqlite3_column_type(stmt_, 0) == SQLITE_NULL ? -1 : sqlite3_column_int(stmt_, 0);
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return clause;
  }

  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
  std::unordered_map<std::string, int> known_;
  std::string key_;
};
