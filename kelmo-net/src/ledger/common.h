// Helpers shared by the ledger's source files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "kelmo_net/sqlite.h"

namespace kelmo_net::ledger::detail {

// False for the empty path and for a file-system root alone ("/", "//").
inline bool has_parent(const std::filesystem::path& path) {
  return path.has_relative_path();
}

// Reads the columns of one row in select order. After the first column that cannot be
// converted nothing more is read, and error() gives that column's conversion error.
class RowReader {
public:
  explicit RowReader(const sqlite::Statement& row) : row_(row) {}

  RowReader& integer(int64_t& out) { return read(out, &sqlite::Statement::column_int64); }
  RowReader& real(double& out) { return read(out, &sqlite::Statement::column_double); }
  RowReader& text(std::string& out) { return read(out, &sqlite::Statement::column_text); }
  // Text taken as a path, as it stands.
  RowReader& path(std::filesystem::path& out) {
    std::string text_value;
    text(text_value);
    if (!error_)
      out = std::move(text_value);
    return *this;
  }

  const std::optional<keel::Error>& error() const { return error_; }
  // The value read into, or the first conversion error.
  template <typename T> keel::Result<T> finish(T value) const {
    if (error_)
      return *error_;
    return value;
  }

private:
  template <typename T, typename Read> RowReader& read(T& out, Read method) {
    if (error_)
      return *this;
    auto value = (row_.*method)(col_++);
    if (value)
      out = std::move(value).value();
    else
      error_ = std::move(value).error();
    return *this;
  }

  const sqlite::Statement& row_;
  int col_ = 0;
  std::optional<keel::Error> error_;
};

// The value of a statement run for its effect only.
inline keel::Result<void> discard(keel::Result<int64_t> r) {
  if (!r)
    return std::move(r).error();
  return keel::ok();
}

} // namespace kelmo_net::ledger::detail
