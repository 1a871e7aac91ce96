/*
 * Decides which bindings a keystroke triggers, given a stack of key contexts. Specs are parsed
 * into a keystroke, an optional predicate and an action, then appended in order, each with a slot
 * that says whether another binding shadows it. Lookups rank the candidates by how deep in the
 * stack their predicate holds, then by how late they were added. Contexts and predicates are
 * parsed separately but share one set of identifier characters.
 */
#include "uifw/keymap.h"

#include "uifw/app.h"
#include "log.h"
#include "uifw/no_action.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace uifw {
namespace {

bool is_ident_char(char c) {
  // The cast is needed because isalnum is undefined for negative char values.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

void set_error(std::string* error, std::string message) {
  if (error)
    *error = std::move(message);
}

} // namespace

// ---- KeyContext

std::optional<KeyContext> KeyContext::parse(std::string_view text, std::string* error) {
  // Reads bare identifiers and key=value pairs, with space allowed around the '='. The text
  // "Editor mode = full" gives the identifier Editor and the pair mode, full; blank text gives an
  // empty context.
  KeyContext context;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
      ++i;
  };
  auto ident = [&]() -> std::string {
    std::size_t start = i;
    while (i < text.size() && is_ident_char(text[i]))
      ++i;
    return std::string(text.substr(start, i - start));
  };
  for (skip_space(); i < text.size(); skip_space()) {
    std::string key = ident();
    // A character that can't start an identifier ends the parse here. ident() has not moved past
    // it, so carrying on would loop forever.
    if (key.empty()) {
      set_error(error, "invalid key context \"" + std::string(text) + "\"");
      return std::nullopt;
    }
    skip_space();
    if (i < text.size() && text[i] == '=') {
      ++i;
      skip_space();
      std::string value = ident();
      if (value.empty()) {
        set_error(error, "invalid key context \"" + std::string(text) + "\": no value for " + key);
        return std::nullopt;
      }
      context.set(std::move(key), std::move(value));
    } else {
      context.add(std::move(key));
    }
  }
  return context;
}

void KeyContext::add(std::string identifier) {
  if (!contains(identifier))
    entries_.push_back(Entry{std::move(identifier), std::nullopt});
}

void KeyContext::set(std::string key, std::string value) {
  for (Entry& e : entries_) {
    // Only an entry that has a value is replaced, so a bare identifier and a pair may share a
    // name: "a a=1 a=2" ends as the bare a and a=2.
    if (e.key == key && e.value) {
      e.value = std::move(value);
      return;
    }
  }
  entries_.push_back(Entry{std::move(key), std::move(value)});
}

bool KeyContext::contains(std::string_view identifier) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return !e.value && e.key == identifier; });
}

// The pointer leads into entries_, so it must not be kept across a change to the context. A bare
// identifier has no value and yields null.
const std::string* KeyContext::get(std::string_view key) const {
  for (const Entry& e : entries_) {
    if (e.value && e.key == key)
      return &*e.value;
  }
  return nullptr;
}

// ---- Predicates

struct KeyContextPredicate::Node {
  enum class Kind : uint8_t { Identifier, Equal, NotEqual, Not, And };
  Kind kind;
  // Identifier uses a alone; Equal and NotEqual compare the value of key a with b. Not has only a
  // left child, And has both.
  std::string a, b;
  std::shared_ptr<const Node> left, right;

  bool eval(const KeyContext& c) const {
    switch (kind) {
    case Kind::Identifier:
      return c.contains(a);
    case Kind::Equal: {
      const std::string* v = c.get(a);
      return v && *v == b;
    }
    case Kind::NotEqual: {
      const std::string* v = c.get(a);
      // A key without a value counts as unequal, so "mode != full" also holds where mode is not
      // set.
      return !v || *v != b;
    }
    case Kind::Not:
      return !left->eval(c);
    case Kind::And:
      return left->eval(c) && right->eval(c);
    }
    return false;
  }
  // Compares structure, not meaning: "a && b" and "b && a" are different. Both sides must have or
  // lack a child before the children are compared.
  bool same(const Node& o) const {
    if (kind != o.kind || a != o.a || b != o.b)
      return false;
    if (!left != !o.left || (left && !left->same(*o.left)))
      return false;
    return !right == !o.right && (!right || right->same(*o.right));
  }
};

namespace {

// predicate := unary ('&&' unary)*
// unary     := '!' unary | '(' predicate ')' | ident (('==' | '!=') ident)?
class PredicateParser {
public:
  using Node = KeyContextPredicate::Node;
  explicit PredicateParser(std::string_view text) : text_(text) {}

  // The grammar rules return null on failure and leave the reason in error_. Text left over after
  // a complete predicate is a failure too, as with the b in "a b".
  std::shared_ptr<const Node> parse(std::string& error) {
    auto node = conjunction();
    skip_space();
    if (node && i_ != text_.size())
      fail("unexpected \"" + std::string(text_.substr(i_)) + "\"");
    if (!error_.empty()) {
      error = "invalid key context predicate \"" + std::string(text_) + "\": " + error_;
      return nullptr;
    }
    return node;
  }

private:
  void skip_space() {
    while (i_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[i_])))
      ++i_;
  }
  bool take(std::string_view token) {
    skip_space();
    // substr shortens the piece at the end of the text, so a token longer than what remains just
    // doesn't match.
    if (text_.substr(i_, token.size()) != token)
      return false;
    i_ += token.size();
    return true;
  }
  void fail(std::string message) {
    // The first message is kept, since it is the one closest to the cause.
    if (error_.empty())
      error_ = std::move(message);
  }
  std::string ident() {
    skip_space();
    std::size_t start = i_;
    while (i_ < text_.size() && is_ident_char(text_[i_]))
      ++i_;
    if (start == i_)
      fail(i_ == text_.size() ? "unexpected end"
                              : "unexpected \"" + std::string(1, text_[i_]) + "\"");
    return std::string(text_.substr(start, i_ - start));
  }
  std::shared_ptr<const Node> conjunction() {
    auto left = unary();
    while (left && take("&&")) {
      auto right = unary();
      if (!right)
        return nullptr;
      // Groups to the left: "a && b && c" becomes And(And(a, b), c).
      left = std::make_shared<const Node>(Node{Node::Kind::And, {}, {}, left, right});
    }
    return left;
  }
  std::shared_ptr<const Node> unary() {
    // Must come before the test for "!", which would otherwise take the first half of "!=" as a
    // negation.
    if (take("!=")) {
      fail("unexpected \"!=\"");
      return nullptr;
    }
    if (take("!")) {
      auto inner = unary();
      if (!inner)
        return nullptr;
      return std::make_shared<const Node>(Node{Node::Kind::Not, {}, {}, inner, nullptr});
    }
    if (take("(")) {
      auto inner = conjunction();
      if (inner && !take(")")) {
        fail("missing \")\"");
        return nullptr;
      }
      return inner;
    }
    std::string a = ident();
    // ident() returns an empty string on failure, and error_ is what tells the caller.
    if (!error_.empty())
      return nullptr;
    for (auto [token, kind] : {std::pair{"==", Node::Kind::Equal}, {"!=", Node::Kind::NotEqual}}) {
      if (take(token)) {
        std::string b = ident();
        if (!error_.empty())
          return nullptr;
        return std::make_shared<const Node>(Node{kind, a, b, nullptr, nullptr});
      }
    }
    return std::make_shared<const Node>(Node{Node::Kind::Identifier, a, {}, nullptr, nullptr});
  }

  // Refers to the caller's text, which must outlive the parser; the nodes hold their own copies of
  // the names.
  std::string_view text_;
  std::size_t i_ = 0;
  std::string error_;
};

} // namespace

std::optional<KeyContextPredicate> KeyContextPredicate::parse(std::string_view text,
                                                              std::string* error) {
  std::string message;
  auto root = PredicateParser(text).parse(message);
  if (!root) {
    set_error(error, message);
    return std::nullopt;
  }
  KeyContextPredicate p;
  p.root_ = std::move(root);
  return p;
}

bool KeyContextPredicate::eval(const KeyContext& context) const {
  return root_->eval(context);
}

std::optional<std::size_t>
KeyContextPredicate::deepest_match(std::span<const KeyContext> stack) const {
  // The last context is the deepest, so the search runs backwards. The test comes before the
  // decrement: index 0 is still visited, and an empty stack skips the loop.
  for (std::size_t i = stack.size(); i-- > 0;) {
    if (eval(stack[i]))
      return i;
  }
  return std::nullopt;
}

bool KeyContextPredicate::operator==(const KeyContextPredicate& o) const {
  return root_->same(*o.root_);
}

// ---- Keymap

std::vector<std::string> Keymap::add(std::span<const KeyBindingSpec> specs) {
  std::vector<std::string> errors;
  for (const KeyBindingSpec& spec : specs) {
    std::string error;
    std::optional<Keystroke> keystroke = Keystroke::parse(spec.keystroke, &error);
    std::optional<KeyContextPredicate> predicate;
    // An empty context leaves the predicate unset, and rank() lets such a binding apply anywhere.
    if (keystroke && !spec.context.empty())
      predicate = KeyContextPredicate::parse(spec.context, &error);
    std::optional<AnyAction> action;
    if (error.empty()) {
      if (const auto* value = std::get_if<AnyAction>(&spec.action)) {
        action = *value;
      } else {
        const NamedAction& named = std::get<NamedAction>(spec.action);
        // Arguments left out reach the builder as JSON null.
        static const nlohmann::json kNull = nullptr;
        action = build_action(named.name, named.args ? *named.args : kNull, error);
      }
    }
    // A bad spec is logged, reported and skipped, and the ones after it are still added.
    if (!error.empty() || !action) {
      error =
          "key binding \"" + spec.keystroke + "\" in \"" + spec.context + "\" skipped: " + error;
      spdlog::error("{}", error);
      errors.push_back(std::move(error));
      continue;
    }
    bindings_.push_back(
        KeyBinding{std::move(*keystroke), std::move(*action), std::move(predicate), spec.context});
    // slots_ runs parallel to bindings_, index for index, and resolve_collision() needs the new
    // entry in both.
    slots_.push_back(Slot{});
    resolve_collision(bindings_.size() - 1);
  }
  return errors;
}

void Keymap::resolve_collision(std::size_t added) {
  const KeyBinding& b = bindings_[added];
  for (std::size_t i = 0; i < added; ++i) {
    const KeyBinding& other = bindings_[i];
    // A collision needs equal keystrokes, only one of them with via_secondary, and the same
    // context text. Contexts are compared as written, so different spacing keeps two bindings
    // apart.
    if (slots_[i].shadowed || other.keystroke != b.keystroke ||
        other.keystroke.via_secondary == b.keystroke.via_secondary || other.context != b.context)
      continue;
    // The binding without via_secondary loses, whichever was added first: the earlier one at i if
    // the new one has the flag, otherwise the new one.
    std::size_t ctrl = b.keystroke.via_secondary ? i : added;
    slots_[ctrl].shadowed = true;
    std::string what = bindings_[ctrl].keystroke.to_string() + " in \"" + b.context + "\"";
    // Adding the same colliding bindings again does not repeat the warning.
    if (std::find(logged_collisions_.begin(), logged_collisions_.end(), what) ==
        logged_collisions_.end()) {
      spdlog::warn("key binding {} collides with the same keys written with cmd; the cmd binding "
                   "applies",
                   what);
      logged_collisions_.push_back(std::move(what));
    }
  }
}

std::optional<std::pair<long, std::size_t>> Keymap::rank(std::size_t i,
                                                         std::span<const KeyContext> stack) const {
  if (slots_[i].shadowed)
    return std::nullopt;
  const KeyBinding& b = bindings_[i];
  // No predicate ranks as -1, below a match at depth 0. Pairs compare depth first and then index,
  // so {2, 3} beats {0, 9}, and {2, 4} beats {2, 3}.
  if (!b.predicate)
    return std::pair{-1L, i};
  std::optional<std::size_t> depth = b.predicate->deepest_match(stack);
  if (!depth)
    return std::nullopt;
  return std::pair{static_cast<long>(*depth), i};
}

// Results run from highest rank to lowest. They point into bindings_, so don't hold them across a
// later add().
std::vector<const KeyBinding*>
Keymap::bindings_for_keystroke(const Keystroke& typed, std::span<const KeyContext> stack) const {
  std::vector<std::pair<std::pair<long, std::size_t>, const KeyBinding*>> found;
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    if (!bindings_[i].keystroke.matches(typed))
      continue;
    if (auto r = rank(i, stack))
      found.emplace_back(*r, &bindings_[i]);
  }
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const KeyBinding*> out;
  out.reserve(found.size());
  for (auto& [r, b] : found) {
    // NoAction cuts off everything ranked below it, while bindings above it still apply. With
    // ranks {2, 5}, {1, 7} and {-1, 0}, where the middle one is NoAction, only the first is
    // returned.
    if (b->action.type() == typeid(NoAction))
      break;
    out.push_back(b);
  }
  return out;
}

const KeyBinding* Keymap::highest_precedence_binding(const AnyAction& action,
                                                     std::span<const KeyContext> stack) const {
  std::optional<std::pair<long, std::size_t>> best;
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    if (!(bindings_[i].action == action))
      continue;
    auto r = rank(i, stack);
    // The rank carries the binding's index, so the winner can be looked up from best alone.
    if (r && (!best || *r > *best))
      best = r;
  }
  return best ? &bindings_[best->second] : nullptr;
}

std::optional<const KeyBinding*>
Keymap::highest_precedence_binding_in(const AnyAction& action,
                                      std::string_view context_text) const {
  std::optional<KeyContext> context = KeyContext::parse(context_text);
  // No value means the context text didn't parse; a null pointer as the value means it parsed but
  // no binding applies.
  if (!context)
    return std::nullopt;
  return highest_precedence_binding(action, std::span<const KeyContext>(&*context, 1));
}

std::vector<std::string> bind_keys(App& cx, std::vector<KeyBindingSpec> specs) {
  // Returns the messages for the specs that were skipped, empty when all were bound.
  return cx.update_global<Keymap>([&](Keymap& keymap, App&) { return keymap.add(specs); });
}

} // namespace uifw
