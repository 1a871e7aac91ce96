#include "keel/result.h"

namespace keel {

std::vector<std::string> Error::chain() const {
  std::vector<std::string> lines(contexts_.rbegin(), contexts_.rend());
  lines.push_back(message_);
  return lines;
}

std::string Error::to_string() const {
  std::string out;
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}

} // namespace keel
