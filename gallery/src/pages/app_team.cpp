// "team": the sidebar's team section in five states side by side, each in a column as wide as
// the sidebar on its background: sharing off with the invitation naming a teammate; the
// confirmation of turning sharing on; sharing on with the warning about a key published under
// my address; one teammate's identity changed; two teammates with three work rows, the first
// shown in the diff tab (selected) and one two days old (out of date). The states are the
// page's own, with ages counted from the moment the page is built.
#include "chrome.h"
#include "kelmo/views/team.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace kelmo_gallery::page {

namespace {

namespace team_page {

using namespace uifw;
namespace ts = kelmo::views::team_section;
using plume_component::theme::Theme;

struct Column {
  std::string title;
  ts::TeamView view;
  ts::Shown shown;
};

ts::PublicIdentity identity(std::string who, std::string name, std::string sign_pk) {
  return {.who = std::move(who),
          .name = std::move(name),
          .email = "ann@example.com",
          .sign_pk = std::move(sign_pk),
          .dh_pk = std::string(64, '0'),
          .sig = std::string(128, '0')};
}

ts::Teammate work(std::string who, std::string name, std::string email, std::string branch,
                  std::string oid, size_t files, int64_t updated_at) {
  ts::Teammate t{.who = std::move(who),
                 .name = std::move(name),
                 .email = std::move(email),
                 .branch = std::move(branch),
                 .oid = std::move(oid),
                 .base = std::string(40, '1'),
                 .updated_at = updated_at};
  for (size_t i = 0; i < files; ++i)
    t.files.push_back("src/file" + std::to_string(i) + ".rs");
  return t;
}

std::vector<Column> columns(int64_t now) {
  std::vector<Column> out;
  out.push_back({"Sharing off", {.loaded = true, .known = {"Ann Lee", "Bo Chen"}}, {.now = now}});
  out.push_back({"Confirmation open", {.loaded = true}, {.confirm = true, .now = now}});
  out.push_back({"Sharing on, key under my address",
                 {.loaded = true, .sharing = true, .squatted = "3f9a 0c21 7be4 d5a8"},
                 {.now = now}});
  ts::TeamView changed{.loaded = true, .sharing = true};
  changed.changed.push_back(
      {.trusted = identity("ann-example-com", "Ann Lee", std::string(64, 'a')),
       .published = identity("ann-example-com", "Ann Lee", std::string(64, 'b')),
       .name = "Ann Lee",
       .email = "ann@example.com"});
  out.push_back({"One identity changed", std::move(changed), {.now = now}});
  ts::TeamView two{.loaded = true, .sharing = true};
  const std::string shown_oid(40, 'c');
  two.teammates = {
      work("ann-example-com", "Ann Lee", "ann@example.com", "main", shown_oid, 3, now - 240),
      work("bo-example-com", "Bo Chen", "bo.chen@example.com", "fix/login-timeout",
           std::string(40, 'd'), 1, now - 3 * 3600),
      work("ann-example-com", "Ann Lee", "ann@example.com", "feature/cart-totals",
           std::string(40, 'e'), 12, now - 2 * 86400),
  };
  out.push_back(
      {"Two teammates, three work rows", std::move(two), {.on_screen = shown_oid, .now = now}});
  return out;
}

struct TeamPage {
  std::vector<Column> columns;
  AnyElement render(Window&, Context<TeamPage>& cx) {
    const Theme& theme = Theme::global(cx);
    Div row = div().flex().items_start().gap(px(16));
    for (size_t i = 0; i < columns.size(); ++i) {
      std::optional<AnyElement> section =
          ts::render(columns[i].view, columns[i].shown, nullptr, cx);
      Div sidebar = div()
                        .id(ElementId("team-column", i))
                        .w(px(240))
                        .py(px(8))
                        .rounded(px(8))
                        .border_1()
                        .border_color(theme.colors.sidebar_border)
                        .bg(theme.colors.sidebar_background);
      if (section)
        std::move(sidebar).child(std::move(*section));
      Div column = div()
                       .flex_none()
                       .flex()
                       .flex_col()
                       .gap(px(8))
                       .child(caption(theme, columns[i].title))
                       .child(std::move(sidebar));
      // Room under the short first column, where the page's background is probed.
      if (i == 0)
        std::move(column).child(div().id("team-blank").h(px(120)).w_full());
      std::move(row).child(std::move(column));
    }
    return surface(theme, "team-page")
        .child(heading(theme, "Team section",
                       "sharing off, confirming, a key under my address, an identity change, "
                       "teammates' work"))
        .child(std::move(row));
  }
};

} // namespace team_page

} // namespace

Page app_team() {
  using namespace team_page;
  return Page{
      .name = "team",
      .description = "the sidebar's team section: sharing off, the confirmation, a key "
                     "published under my address, an identity change, two teammates' work",
      .size = {px(1360), px(700)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        return cx.new_entity<TeamPage>(TeamPage{columns(std::time(nullptr))});
      },
      .script = {},
      .probes = {{"team-blank", "background"}},
  };
}

} // namespace kelmo_gallery::page
