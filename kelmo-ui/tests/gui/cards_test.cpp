// The sidebar's cards as a user meets them at the bottom of a sidebar-wide column: the update
// offer with its notes cut after two lines and its close button, the usage-statistics notice with
// "Got it", one card at a time and none while the first-run tour is active.
#include <gtest/gtest.h>

#include <map>

#include "kelmo/views/cards.h"
#include "kelmo/views/onboarding.h"
#include "kit_scene.h"
#include "uifw/elements/div.h"

namespace cards_test {

namespace cards = kelmo::views::cards;
namespace onboarding = kelmo::views::onboarding;
using cards::update_card::Status;
using uifw::px;

// A row of text painted inside an element: its glyphs and the first run's face.
struct Row {
  std::vector<uint32_t> glyphs;
  uifw::GlyphRun face;
};

// The rows painted inside element `id` (by baseline), top to bottom.
std::vector<Row> rows_in(uifw::TestWindow& window, const uifw::ElementId& id) {
  return window.update([&](uifw::Window& w, uifw::App&) {
    std::map<float, Row> rows;
    if (const auto box = w.element_bounds_by_id(id))
      for (const uifw::GlyphRun* run : w.scene().primitives<uifw::GlyphRun>())
        // A wrapped row's glyphs are placed along its whole line: its first glyph is where the
        // row starts.
        if (!run->positions.empty() &&
            box->contains({run->origin.x + run->positions.front().x, run->origin.y})) {
          auto [it, fresh] = rows.try_emplace(run->origin.y.value, Row{{}, *run});
          it->second.glyphs.insert(it->second.glyphs.end(), run->glyph_ids.begin(),
                                   run->glyph_ids.end());
        }
    std::vector<Row> out;
    for (auto& [y, row] : rows)
      out.push_back(std::move(row));
    return out;
  });
}

kelmo::updater::Manifest release(std::string version, std::string notes) {
  kelmo::updater::Manifest m;
  m.version = std::move(version);
  m.notes = std::move(notes);
  return m;
}

struct Sidebar : KitScene {
  Sidebar()
      : KitScene(
            [](uifw::Window&, uifw::App& cx) {
              uifw::Div column = uifw::div().relative().w(px(300)).h(px(400));
              if (std::optional<uifw::AnyElement> card = cards::sidebar_card(cx))
                std::move(column).child(std::move(*card));
              return uifw::AnyElement(std::move(column));
            },
            {px(300), px(400)}) {}
  void redraw() {
    window->update([](uifw::Window& w, uifw::App&) { w.refresh(); });
    window->run_until_parked();
  }
  bool shows(const char* id) { return bounds(id).has_value(); }
};

TEST(SidebarCards, TheUpdateCardShowsTheOfferUntilClosedAndAgainForANewVersion) {
  Sidebar s;
  EXPECT_FALSE(s.shows("update-card"));
  s.cx().update_global<cards::UpdateState>(
      [](cards::UpdateState& u, uifw::App&) { u.bundle = "/opt/kelmo"; });
  std::string notes;
  for (int i = 0; i < 12; ++i)
    notes += "Faster graphs and fewer surprises in every corner. ";
  cards::update_card::offer(release("1.2.0", "\n  " + notes + "\n"), "/opt/kelmo", s.cx());
  s.window->run_until_parked();

  // The title, then the notes kept to two rows, the second ending in the ellipsis.
  const auto rows = rows_in(*s.window, "update-card");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].glyphs, shaped_glyphs(s.cx(), "kelmo 1.2.0 is available", rows[0].face));
  const uint32_t ellipsis = shaped_glyphs(s.cx(), "…", rows[2].face).back();
  EXPECT_NE(rows[1].glyphs.back(), ellipsis);
  EXPECT_EQ(rows[2].glyphs.back(), ellipsis) << "the notes go on beyond the second row";

  s.click("update-dismiss");
  EXPECT_FALSE(s.shows("update-card"));
  EXPECT_EQ(cards::update_card::status(s.cx()), (Status{Status::Kind::Available, "1.2.0"}));
  cards::update_card::offer(release("1.2.0", "other notes"), "/opt/kelmo", s.cx());
  s.redraw();
  EXPECT_FALSE(s.shows("update-card")) << "the same version keeps the card closed";

  // A new version opens it again; blank notes leave only the title.
  cards::update_card::offer(release("1.3.0", " \n\t "), "/opt/kelmo", s.cx());
  s.window->run_until_parked();
  ASSERT_TRUE(s.shows("update-card"));
  EXPECT_EQ(rows_in(*s.window, "update-card").size(), 1u);
}

TEST(SidebarCards, OneCardAtATimeTheUpdateFirstAndNoneWhileTheTourIsActive) {
  Sidebar s;
  s.cx().update_global<cards::PrivacyNotice>(
      [](cards::PrivacyNotice& n, uifw::App&) { n.visible = true; });
  s.redraw();
  EXPECT_TRUE(s.shows("privacy-card"));
  EXPECT_TRUE(s.shows("privacy-ok"));

  cards::update_card::offer(release("2.0.0", ""), "/opt/kelmo", s.cx());
  s.window->run_until_parked();
  EXPECT_TRUE(s.shows("update-card"));
  EXPECT_FALSE(s.shows("privacy-card"));

  // The tour, from its creation until it has faded out, hides every card.
  s.cx().set_global(onboarding::Onboarding{});
  s.redraw();
  EXPECT_FALSE(s.shows("update-card"));
  s.cx().update_global<onboarding::Onboarding>([](onboarding::Onboarding& o, uifw::App&) {
    o.phase = onboarding::Onboarding::Phase::Ready;
    o.is_open = false;
    o.visibility = 0.2f; // still fading out
  });
  s.redraw();
  EXPECT_FALSE(s.shows("update-card"));
  s.cx().update_global<onboarding::Onboarding>(
      [](onboarding::Onboarding& o, uifw::App&) { o.visibility = 0.0f; });
  s.redraw();
  EXPECT_TRUE(s.shows("update-card"));
  onboarding::teardown(s.cx());

  // Closing the update card uncovers the notice; "Got it" puts it away for good.
  s.click("update-dismiss");
  EXPECT_TRUE(s.shows("privacy-card"));
  s.click("privacy-ok");
  EXPECT_FALSE(s.shows("privacy-card"));
  EXPECT_FALSE(s.cx().global<cards::PrivacyNotice>().visible);
}

TEST(SidebarCards, ActionsQueuedWhileTheTourIsActiveRunOnceInOrderWhenItGoes) {
  uifw::TestApp t;
  std::vector<int> ran;
  onboarding::run_after_tour([&](uifw::App&) { ran.push_back(0); }, t.app());
  EXPECT_EQ(ran, std::vector<int>{0}) << "no tour: at once";
  t.app().set_global(onboarding::Onboarding{});
  onboarding::run_after_tour([&](uifw::App&) { ran.push_back(1); }, t.app());
  onboarding::run_after_tour([&](uifw::App&) { ran.push_back(2); }, t.app());
  EXPECT_EQ(ran, std::vector<int>{0});
  onboarding::teardown(t.app());
  EXPECT_FALSE(onboarding::is_active(t.app()));
  onboarding::teardown(t.app());
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

} // namespace cards_test
