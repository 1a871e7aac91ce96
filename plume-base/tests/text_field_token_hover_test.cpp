// What a field's owner hears of its token chips: enters and leaves in pairs, and activations.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plume_base/input/state.h"
#include "plume_base_testing/field.h"

namespace text_field_token_hover_test {

namespace {

using namespace plume_base::input;
using plume_base::ByteRange;
using plume_base_testing::TestField;
using token_presentation::InlineTokenClickEvent;
using token_presentation::InlineTokenHoverEvent;
using uifw::TestApp;
using Area = TestField<mode::TextareaMode>;

const uifw::Bounds<uifw::Pixels> kChip{{uifw::px(5), uifw::px(0)}, {uifw::px(30), uifw::px(16)}};

// A text area holding "@ann and @bob " with both names as tokens, whose owner writes down what
// it hears ("+ann", "-bob", "click ann").
struct Chips {
  TestApp t;
  Area f{t};
  std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();

  Chips() {
    f.update([&](auto& s, uifw::Window& w, auto& cx) {
      s.set_value(inline_tokens::InputContent(
                      "@ann and @bob ", {{inline_tokens::InlineToken("u", "1", "ann"), {0, 4}},
                                         {inline_tokens::InlineToken("u", "2", "bob"), {9, 13}}}),
                  w, cx);
      auto log = heard;
      s.token_presentation.on_hover = std::make_shared<
          const std::function<void(const InlineTokenHoverEvent&, uifw::Window&, uifw::App&)>>(
          [log](const InlineTokenHoverEvent& e, uifw::Window&, uifw::App&) {
            log->push_back((e.entered ? "+" : "-") + std::string(e.token.label()));
          });
      s.token_presentation.on_click = std::make_shared<
          const std::function<void(const InlineTokenClickEvent&, uifw::Window&, uifw::App&)>>(
          [log](const InlineTokenClickEvent& e, uifw::Window&, uifw::App&) {
            log->push_back("click " + std::string(e.token.label()));
          });
      s.chip_bounds = {{0, kChip}, {9, kChip}};
    });
  }
  // Runs the field's operation, then (outside the field's update) the callback it handed out.
  template <class F> void then_call(F&& op) {
    std::optional<std::function<void(uifw::Window&, uifw::App&)>> call;
    f.update([&](auto& s, uifw::Window&, auto&) {
      if (auto c = op(s))
        call = *c;
    });
    if (call)
      f.update([&](auto&, uifw::Window& w, auto& cx) { (*call)(w, cx); });
  }
  void hover(size_t start, bool entered) {
    then_call([&](auto& s) { return s.token_hover(start, kChip, entered); });
  }
  void reconcile() {
    then_call([](auto& s) { return s.reconcile_token_hover(); });
  }
  void activate(size_t start) {
    then_call([&](auto& s) { return s.token_activation(start, kChip, std::nullopt); });
  }
};

TEST(TokenHoverTest, EveryEnterIsFollowedByOneLeave) {
  Chips c;
  c.hover(0, true);
  c.hover(0, true); // never repeated
  c.hover(9, true);
  c.hover(0, false);
  c.hover(9, false);
  c.hover(9, false); // nothing left to leave
  EXPECT_EQ(*c.heard, (std::vector<std::string>{"+ann", "+bob", "-ann", "-bob"}));

  // A hovered token deleted by typing leaves once, at the next reconciliation.
  c.heard->clear();
  c.hover(9, true);
  c.reconcile();
  c.f.update([](auto& s, uifw::Window&, auto&) { s.selections.active_mut().range = {9, 13}; });
  c.f.type("x");
  c.reconcile();
  c.reconcile();
  EXPECT_EQ(*c.heard, (std::vector<std::string>{"+bob", "-bob"}));
}

TEST(TokenHoverTest, FieldsThatShowNoChipsTakeNoEnterButStillOweTheirLeave) {
  struct Case {
    const char* name;
    void (*make_inert)(state::InputBaseState<mode::TextareaMode>&);
  };
  const Case cases[] = {
      {"disabled", [](auto& s) { s.disabled = true; }},
      {"masked", [](auto& s) { s.masked = true; }},
      {"plain text", [](auto& s) { s.token_presentation.plain_text = true; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Chips c;
    c.hover(0, true);
    c.f.update([&](auto& s, uifw::Window&, auto&) { k.make_inert(s); });
    c.hover(9, true);
    c.activate(9);
    c.hover(0, false);
    EXPECT_EQ(*c.heard, (std::vector<std::string>{"+ann", "-ann"}));
  }
  // A read-only field still reports, and activation names the clicked token; a start without a
  // token gives nothing.
  Chips c;
  c.f.update([](auto& s, uifw::Window&, auto&) { s.readonly = true; });
  c.hover(9, true);
  c.activate(9);
  c.activate(5);
  EXPECT_EQ(*c.heard, (std::vector<std::string>{"+bob", "click bob"}));
}

TEST(TokenHoverTest, TheChipRendererLearnsWhetherTheSelectionCoversItsToken) {
  Chips c;
  c.f.update([](auto& s, uifw::Window&, auto&) { s.selections.active_mut().range = {2, 6}; });
  const auto& s = c.f.state();
  const auto& spans = s.inline_tokens->spans();
  auto ann = s.token_context(spans[0], uifw::px(20), uifw::px(100));
  auto bob = s.token_context(spans[1], uifw::px(20), uifw::px(100));
  EXPECT_TRUE(ann.selected);
  EXPECT_FALSE(bob.selected);
  EXPECT_EQ(ann.range, (ByteRange{0, 4}));
  EXPECT_EQ(ann.line_height, uifw::px(20));
}

} // namespace

} // namespace text_field_token_hover_test
