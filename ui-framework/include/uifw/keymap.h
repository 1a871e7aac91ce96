// Key contexts and key bindings. An element declares a key context ("Editor", or
// "Editor mode=full": identifiers and key=value pairs); a binding applies while the focused
// element or one of its ancestors declares a context its predicate accepts. The predicate is
// an identifier ("Input"), "a == b" / "a != b" (key a has value b), "!p", "p && q", "(p)".
//
// Precedence, when several bindings apply to a keystroke: the one whose context matched
// deepest in the focus path first, then the one added later; a binding without a context
// comes after all with one. Where a "ctrl-" binding and a "cmd-" binding (the same keys here)
// share a context, the "cmd-" one applies whatever their order and the collision is logged.
#pragma once

#include "uifw/action.h"
#include "uifw/input.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace uifw {

class App;

// What an element declares: identifiers and key=value pairs.
class KeyContext {
public:
  KeyContext() = default;
  // Parses "Editor mode=full"; nullopt with `error` set on malformed text.
  static std::optional<KeyContext> parse(std::string_view text, std::string* error = nullptr);
  void add(std::string identifier);
  void set(std::string key, std::string value);
  bool contains(std::string_view identifier) const;
  const std::string* get(std::string_view key) const;
  bool empty() const { return entries_.empty(); }
  bool operator==(const KeyContext&) const = default;

private:
  struct Entry {
    std::string key;
    std::optional<std::string> value;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries_;
};

class KeyContextPredicate {
public:
  // nullopt with `error` set on malformed text.
  static std::optional<KeyContextPredicate> parse(std::string_view text,
                                                  std::string* error = nullptr);
  bool eval(const KeyContext& context) const;
  // The deepest index of `stack` (outermost first) whose context the predicate accepts.
  std::optional<std::size_t> deepest_match(std::span<const KeyContext> stack) const;
  bool operator==(const KeyContextPredicate& o) const;

  struct Node;

private:
  std::shared_ptr<const Node> root_;
};

// One installed binding.
struct KeyBinding {
  Keystroke keystroke;
  AnyAction action;
  std::optional<KeyContextPredicate> predicate; // none: any context
  std::string context;                          // the predicate's text
};

// An action named in a binding table by its registered name, with its JSON parameters.
struct NamedAction {
  std::string name;
  std::shared_ptr<const nlohmann::json> args{}; // none: null
};

// One row of a binding table: keystroke text, action (a value or a registered name) and key
// context text (empty: any context).
struct KeyBindingSpec {
  std::string keystroke;
  std::variant<AnyAction, NamedAction> action;
  std::string context;
};

// The application's bindings, an App global: observe_global<Keymap> hears of every change.
class Keymap {
public:
  // Adds the bindings of one table at once. A row with malformed keystroke or context text or
  // an action that cannot be built is skipped; its error is logged and returned.
  std::vector<std::string> add(std::span<const KeyBindingSpec> specs);

  // The bindings that apply to `typed` with the context stack `stack` (outermost first),
  // highest precedence first.
  std::vector<const KeyBinding*> bindings_for_keystroke(const Keystroke& typed,
                                                        std::span<const KeyContext> stack) const;
  // The highest-precedence binding of `action` (an equal value) applying with `stack`; an
  // empty stack finds only bindings without a context.
  const KeyBinding* highest_precedence_binding(const AnyAction& action,
                                               std::span<const KeyContext> stack) const;
  // The same with the stack made of one context parsed from `context_text`; nullopt when the
  // text does not parse.
  std::optional<const KeyBinding*>
  highest_precedence_binding_in(const AnyAction& action, std::string_view context_text) const;
  const std::vector<KeyBinding>& bindings() const { return bindings_; }

private:
  struct Slot {
    bool shadowed = false; // a "ctrl-" binding that yields to a "cmd-" one
  };
  // Precedence rank of binding i with `stack`: nullopt when it does not apply.
  std::optional<std::pair<long, std::size_t>> rank(std::size_t i,
                                                   std::span<const KeyContext> stack) const;
  void resolve_collision(std::size_t added);

  std::vector<KeyBinding> bindings_;
  std::vector<Slot> slots_;
  std::vector<std::string> logged_collisions_;
};

// Adds one binding table to the application's keymap (see Keymap::add); the keymap's
// observers are told. Returns the errors of the rows that were skipped.
std::vector<std::string> bind_keys(App& cx, std::vector<KeyBindingSpec> specs);

} // namespace uifw
