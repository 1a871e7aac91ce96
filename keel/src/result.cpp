/*
 * Builds errors from a message plus contexts added as the error travels upward; both renderings
 * list the newest context first and the message last.
 */
#include "keel/result.h"

namespace keel {

Error Error::vformat(fmt::string_view fmt, fmt::format_args args) {
  return Error(fmt::vformat(fmt, args));
}

Error& Error::context(std::string line) & {
  contexts_.push_back(std::move(line));
  return *this;
}

Error&& Error::context(std::string line) && {
  contexts_.push_back(std::move(line));
  return std::move(*this);
}

std::vector<std::string> Error::chain() const {
  std::vector<std::string> lines(contexts_.rbegin(), contexts_.rend());
  lines.push_back(message_);
  return lines;
}

std::string Error::to_string() const {
  std::string out;
  // Adding "open" and then "load" to "denied" gives "load: open: denied".
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}

} // namespace keel
