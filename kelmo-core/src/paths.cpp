/*
 * Compares, strips and resolves paths by component rather than by character, so that a//b, a/./b
 * and a/b/ all count as a/b. Components yields the parts as views into the caller's string, and
 * the ordering and prefix functions walk two of them in step. Only canonicalization asks the file
 * system; elsewhere ".." stays a component and symbolic links are not followed.
 */
#include "kelmo_core/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "keel/text.h"

namespace kelmo_core::paths {
using keel::Result;
using keel::Error;
namespace text = keel::text;

namespace fs = std::filesystem;
namespace {

// Kinds in their sort order: the root before ".", ".." and names.
enum class Kind { Root, CurDir, ParentDir, Normal };

struct Component {
  Kind kind;
  std::string_view name;

  std::strong_ordering operator<=>(const Component& o) const {
    if (auto c = kind <=> o.kind; c != 0)
      return c;
    return name.compare(o.name) <=> 0;
  }
  bool operator==(const Component& o) const = default;
};

// Walks the components of a path without allocating.
class Components {
public:
  explicit Components(std::string_view s) : s_(s) {}

  std::optional<Component> next() {
    // pos_ is 0 only before the first part, so the root comes out once, however many slashes spell
    // it.
    if (pos_ == 0 && !s_.empty() && s_[0] == '/') {
      skip_separators();
      return Component{Kind::Root, "/"};
    }
    for (;;) {
      skip_separators();
      if (pos_ >= s_.size())
        return std::nullopt;
      const size_t end = std::min(s_.find('/', pos_), s_.size());
      const std::string_view name = s_.substr(pos_, end - pos_);
      pos_ = end;
      if (name == ".") {
        // Only the "." that starts a relative path is a component of its own.
        if (name.data() == s_.data())
          return Component{Kind::CurDir, name};
        continue;
      }
      return Component{name == ".." ? Kind::ParentDir : Kind::Normal, name};
    }
  }

private:
  void skip_separators() {
    while (pos_ < s_.size() && s_[pos_] == '/')
      ++pos_;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

} // namespace

std::strong_ordering compare(const fs::path& a, const fs::path& b) {
  return compare_native(a.native(), b.native());
}

// The path that ends first is the smaller, so a folder sorts before its contents. a/b comes before
// a-b, the reverse of their byte order, because a is compared with a-b.
std::strong_ordering compare_native(std::string_view a, std::string_view b) {
  Components ca(a), cb(b);
  for (;;) {
    const auto x = ca.next();
    const auto y = cb.next();
    if (!x || !y)
      return x.has_value() <=> y.has_value();
    if (auto c = *x <=> *y; c != 0)
      return c;
  }
}

// Tells whether s is free of the spellings Components folds away: a trailing slash, a doubled one,
// a "." after a slash. A leading "." passes, since Components keeps it.
bool spelled_once(std::string_view s) {
  const size_t n = s.size();
  if (n > 1 && s[n - 1] == '/')
    return false;
  for (size_t i = 0; i + 1 < n; ++i)
    if (s[i] == '/' && (s[i + 1] == '/' || (s[i + 1] == '.' && (i + 2 == n || s[i + 2] == '/'))))
      return false;
  return true;
}

bool equal(const fs::path& a, const fs::path& b) {
  const std::string_view x = a.native(), y = b.native();
  if (x == y)
    return true;
  // Two different texts with nothing to fold cannot name the same components, which saves the
  // walk.
  if (spelled_once(x) && spelled_once(y))
    return false;
  return compare_native(x, y) == 0;
}

// Matches whole components: /a/b starts with /a, /ab does not. An empty prefix matches every path.
bool starts_with(const fs::path& path, const fs::path& prefix) {
  Components cp(path.native()), cx(prefix.native());
  for (;;) {
    const auto x = cx.next();
    if (!x)
      return true;
    const auto y = cp.next();
    if (!y || *x != *y)
      return false;
  }
}

// /a//b/c without /a gives b/c; a path equal to its prefix gives an empty path, not none.
std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& prefix) {
  Components cp(path.native()), cx(prefix.native());
  for (auto x = cx.next(); x; x = cx.next()) {
    const auto y = cp.next();
    if (!y || *x != *y)
      return std::nullopt;
  }
  std::string rest;
  for (auto y = cp.next(); y; y = cp.next()) {
    // The root's name is itself "/", so no second separator may follow it.
    if (!rest.empty() && rest.back() != '/')
      rest += '/';
    rest += y->name;
  }
  return fs::path(std::move(rest));
}

std::string to_text(const fs::path& path) {
  return text::utf8_lossy(path.native());
}

Result<fs::path> canonical(const fs::path& path) {
  // Given a null buffer, realpath allocates the result, which must go back through free. It fails
  // when the path does not exist.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved)
    return Error(std::strerror(errno)).context(to_text(path));
  return fs::path(resolved.get());
}

fs::path canonical_or_self(const fs::path& path) {
  auto canon = paths::canonical(path);
  return canon ? std::move(*canon) : path;
}

} // namespace kelmo_core::paths
