// The sidebar's team section: its rows, in the order the user reads them, over one snapshot of
// the teammates view.
#include "kelmo/views/team.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "keel/text.h"
#include "kelmo/i18n.h"
#include "kelmo/views/common.h"
#include "kelmo_net/team/identity.h"
#include "plume_base/styled.h"
#include "plume_component/button/button.h"
#include "plume_component/theme.h"
#include "uifw/app.h"
#include "uifw/elements/div.h"
#include "uifw/elements/text.h"

namespace kelmo::views::team_section {

using plume_base::styled::h_flex;
using plume_base::styled::v_flex;
using plume_component::button::button::Button;
using plume_component::button::button::ButtonVariant;
using plume_component::theme::Theme;
using state::team::Publish;
using uifw::AnyElement;
using uifw::ElementId;
using uifw::px;
using uifw::rems;

// Grouping goes by `who` alone, and people come out in the order of their first record, which is
// also the order the section draws them in. `records` holds indices into `teammates`, not copies,
// so they mean something only for the same span. With `who` values a, b, a the result is two
// people with records {0, 2} and {1}. A Person is added only when a record is about to be stored
// in it, so `records` is never empty.
std::vector<Person> people(std::span<const Teammate> teammates) {
  std::vector<Person> out;
  std::unordered_map<std::string_view, size_t> by_handle;
  for (size_t i = 0; i < teammates.size(); ++i) {
    // `out.size()` is the place a new person would take. For a handle already in the map,
    // `try_emplace` changes nothing and `at` points to the earlier place, so the push below works
    // in both cases. The append must come before that push, or the index would lie past the end of
    // `out`.
    const auto [at, added] = by_handle.try_emplace(teammates[i].who, out.size());
    if (added)
      out.emplace_back();
    out[at->second].records.push_back(i);
  }
  return out;
}

// `updated_at`, `now` and `kStaleAfter` must share one unit. A record exactly `kStaleAfter` old
// still counts as fresh, and one dated later than `now` gives a negative difference and is fresh
// too.
WorkAge work_age(int64_t updated_at, int64_t now) {
  // For a stale record the warning replaces the relative time. The flag goes along with the text
  // so that the caller can dim the row without comparing strings.
  if (now - updated_at > kStaleAfter)
    return {std::string(i18n::messages().sidebar.may_be_out_of_date), true};
  return {i18n::messages().common.relative_time(updated_at), false};
}

// Only a single byte from a to z is raised to upper case, so "maria" gives "M". A first character
// of several bytes, a digit or a capital comes back unchanged, and an empty name gives an empty
// string.
std::string avatar_letter(std::string_view name) {
  std::string letter(keel::text::first_chars(name, 1));
  if (letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z')
    letter[0] = char(letter[0] - 'a' + 'A');
  return letter;
}

// Person and record are packed into one number: person 2, record 5 gives 2005. This needs `record`
// below 1000, since record 1000 of person 0 would equal record 0 of person 1. Both are positions
// in the grouped list, so a row's id changes when people or records before it come or go.
ElementId work_row_id(size_t person, size_t record) {
  return ElementId("teammate", person * 1000 + record);
}

namespace {

using Handler = std::function<void(const uifw::ClickEvent&, uifw::Window&, uifw::App&)>;
using ActionsPtr = std::shared_ptr<const Actions>;

// The teammates' rows: their heights and the room between them.
constexpr float kPersonRow = 22.0f, kWorkRow = 24.0f, kRowGap = 2.0f;

// Filled once per `render` from the theme and handed down by reference, so the row builders need
// no access to the app.
struct Look {
  uifw::Hsla muted, danger, foreground, accent;
};

// A wrapped line of small text in `colour`.
uifw::Div line(ElementId id, std::string text, uifw::Hsla colour) {
  return uifw::div()
      .id(std::move(id))
      .w_full()
      .text_color(colour)
      .child(uifw::text(std::move(text)));
}

Button small_button(ElementId id, std::string_view label, ButtonVariant::Kind kind,
                    Handler on_click) {
  return Button(std::move(id))
      .label(std::string(label))
      .variant(kind)
      .size(plume_component::sizing::Size::Small)
      .on_click(std::move(on_click));
}

// A text that reads as a link: drawn in the foreground colour and underlined on hover. A hover
// style reaches the element's own paint but not the colour of its text, so the hovered colour
// is a second copy of the text over the first, each shown in its own state.
uifw::Div link(ElementId id, std::string_view text, const Look& look, Handler on_click) {
  constexpr const char* kGroup = "team-link";
  // The bottom border exists at rest in a transparent colour, so hovering only recolours it and
  // the text does not move. The muted copy is made invisible, not removed, and keeps giving the
  // link its size; the foreground copy is positioned absolutely over it and adds none.
  return uifw::div()
      .id(std::move(id))
      .group(kGroup)
      .relative()
      .flex_none()
      .cursor_pointer()
      .border_b_1()
      .border_color(uifw::transparent_black())
      .hover([fg = look.foreground](auto s) { return s.border_color(fg); })
      .on_click(std::move(on_click))
      .child(uifw::div()
                 .text_color(look.muted)
                 .group_hover(kGroup, [](auto s) { return s.invisible(); })
                 .child(uifw::text(std::string(text))))
      .child(uifw::div()
                 .absolute()
                 .inset_0()
                 .text_color(look.foreground)
                 .invisible()
                 .group_hover(kGroup, [](auto s) { return s.visible(); })
                 .child(uifw::text(std::string(text))));
}

// A click calling `f(actions, app)` when the actions are there.
template <class F> Handler act(const ActionsPtr& actions, F f) {
  // The handler holds its own shared pointer, so the actions live at least as long as the element
  // that may call them. With a null pointer a click does nothing. Only the pointer is checked
  // here: each `f` tests the single action it calls.
  return [actions, f = std::move(f)](const uifw::ClickEvent&, uifw::Window&, uifw::App& app) {
    if (actions)
      f(*actions, app);
  };
}

std::string_view publish_text(Publish publish) {
  const auto& t = i18n::messages().sidebar;
  // There is no default case, so a compiler can warn when `Publish` gains a value that has no text
  // here. `Ok` leaves the switch and shares the final return.
  switch (publish) {
  case Publish::NoEmail:
    return t.not_shared_yet_set_your;
  case Publish::NoRemote:
    return t.not_shared_this_repository_has;
  case Publish::Failed:
    return t.couldnt_sync_to_team_repository;
  case Publish::Ok:
    break;
  }
  return t.youre_sharing;
}

// Name and email come from the person's first record, even if later records differ. The zero
// minimum widths let both texts shrink below their natural width, without which `truncate` would
// have nothing to cut. The email takes the room that is left over.
AnyElement person_row(const Teammate& first, size_t p, const Look& look) {
  return AnyElement(h_flex()
                        .id(ElementId("teammate-person", p))
                        .w_full()
                        .flex_none()
                        .h(px(kPersonRow))
                        .gap(rems(0.375f))
                        .items_center()
                        .child(uifw::div()
                                   .id(ElementId("teammate-avatar", p))
                                   .flex_none()
                                   .size(px(18))
                                   .rounded_full()
                                   .bg(look.accent)
                                   .flex()
                                   .items_center()
                                   .justify_center()
                                   .text_size(px(10))
                                   .text_color(look.foreground)
                                   .child(uifw::text(avatar_letter(first.name))))
                        .child(uifw::div()
                                   .id(ElementId("teammate-name", p))
                                   .flex_shrink()
                                   .min_w(px(0))
                                   .truncate()
                                   .text_color(look.foreground)
                                   .child(uifw::text(first.name)))
                        .child(uifw::div()
                                   .id(ElementId("teammate-email", p))
                                   .flex_1()
                                   .min_w(px(0))
                                   .truncate()
                                   .text_color(look.muted)
                                   .child(uifw::text(first.email))));
}

AnyElement work_row(const Teammate& record, size_t person, size_t k, bool selected,
                    const Shown& shown, const Look& look, const ActionsPtr& actions) {
  // The same number as in `work_row_id`, so a row and its parts are numbered alike and differ by
  // the name in front. A change to one formula belongs in the other too.
  const size_t n = person * 1000 + k;
  const WorkAge age = work_age(record.updated_at, shown.now);
  uifw::Div row =
      h_flex()
          .id(work_row_id(person, k))
          .w_full()
          .flex_none()
          .h(px(kWorkRow))
          .pl(px(12))
          .pr(rems(0.375f))
          .gap(rems(0.25f))
          .items_center()
          .rounded(rems(0.375f))
          .cursor_pointer()
          .text_color(look.muted)
          .on_click(act(actions,
                        [who = record.who, oid = record.oid](const Actions& a, uifw::App& app) {
                          // An action may be unset, and then the click is ignored. `who` and `oid`
                          // are captured by value because the handler runs after this function has
                          // returned its row.
                          if (a.open_work)
                            a.open_work(app, who, oid);
                        }))
          .child(uifw::div()
                     .id(ElementId("teammate-branch", n))
                     // Gives way before the age does, which says whether to trust the row.
                     .flex_shrink(4.0f)
                     .min_w(px(0))
                     .truncate()
                     .text_color(look.foreground)
                     .child(uifw::text(record.branch)))
          .child(common::box_icon("file", 0.75f).flex_none())
          // The age follows the count without a gap: its text starts with its own blank.
          .child(h_flex()
                     .flex_shrink()
                     .min_w(px(0))
                     .child(uifw::div()
                                .id(ElementId("teammate-files", n))
                                .flex_none()
                                .whitespace_nowrap()
                                .child(uifw::text(
                                    i18n::messages().common.file_count(record.files.size()))))
                     .child(uifw::div()
                                .id(ElementId("teammate-age", n))
                                .flex_shrink()
                                .min_w(px(0))
                                .truncate()
                                .child(uifw::text(" · " + age.text))));
  // Selection wins over age: a selected row has the accent background all the time, gets no hover
  // style and is not dimmed even when stale. Its age text still carries the warning.
  if (selected) {
    row.bg(look.accent);
  } else {
    row.hover([accent = look.accent](auto s) { return s.bg(accent); });
    if (age.stale)
      row.opacity(0.6f);
  }
  return AnyElement(std::move(row));
}

// Appends in reading order: identity warnings, sharing status, questions awaiting a reply,
// replies, then the people or a hint that there are none. `render` draws `rows` in the order they
// were pushed.
void sharing_rows(const TeamView& view, const Shown& shown, const Look& look,
                  const ActionsPtr& actions, std::vector<AnyElement>& rows) {
  const auto& t = i18n::messages().sidebar;
  if (view.squatted) {
    rows.push_back(
        AnyElement(line("team-squat", t.identity_impersonated(*view.squatted), look.danger)));
    rows.push_back(AnyElement(small_button("team-squat-ok", t.got_it, ButtonVariant::Kind::Default,
                                           act(actions, [](const Actions& a, uifw::App& app) {
                                             if (a.dismiss_squatted)
                                               a.dismiss_squatted(app);
                                           }))));
  }
  // Each changed identity gives three rows: the warning, the two fingerprints and the button to
  // accept. The index in their ids keeps several changes apart.
  for (size_t i = 0; i < view.changed.size(); ++i) {
    const state::team::IdentityChange& change = view.changed[i];
    rows.push_back(AnyElement(
        line(ElementId("team-id-changed", i),
             t.identity_changed(keel::text::first_chars(change.name, kNameChars)), look.danger)));
    // The order of arguments matters: the trusted fingerprint goes first, the newly published one
    // second.
    rows.push_back(
        AnyElement(line(ElementId("team-id-fingerprint", i),
                        t.fingerprint_change(kelmo_net::team_crypto::fingerprint(change.trusted),
                                             kelmo_net::team_crypto::fingerprint(change.published)),
                        look.muted)));
    // The button carries its own copy of the published identity, the one whose fingerprint stands
    // in the row above. A click therefore accepts what the user compared, even if the view has
    // been replaced since.
    rows.push_back(AnyElement(small_button(
        ElementId("team-accept-id", i), t.its_really_them, ButtonVariant::Kind::Default,
        act(actions, [identity = change.published](const Actions& a, uifw::App& app) {
          if (a.accept_identity)
            a.accept_identity(app, identity);
        }))));
  }

  // Present whatever the publish state is; anything but `Ok` turns the text to the danger colour.
  // Turning off acts at once, whereas turning on goes through the question in `off_rows`.
  rows.push_back(
      AnyElement(h_flex()
                     .id("team-status")
                     .w_full()
                     .flex_wrap()
                     .gap(rems(0.25f))
                     .text_color(look.muted)
                     .child(uifw::div()
                                .id("team-status-text")
                                .text_color(view.publish == Publish::Ok ? look.muted : look.danger)
                                .child(uifw::text(std::string(publish_text(view.publish)))))
                     .child(uifw::text("·"))
                     .child(link("team-off", t.turn_off, look,
                                 act(actions, [](const Actions& a, uifw::App& app) {
                                   if (a.set_sharing)
                                     a.set_sharing(app, false);
                                 })))));

  for (size_t i = 0; i < view.waiting.size(); ++i)
    rows.push_back(AnyElement(
        line(ElementId("team-waiting", i), t.waiting_for_reply(view.waiting[i]), look.muted)));
  for (size_t i = 0; i < view.replies.size(); ++i) {
    const state::team::Reply& reply = view.replies[i];
    rows.push_back(AnyElement(
        line(ElementId("team-reply", i),
             t.reply_received(reply.name, keel::text::first_chars(reply.text, kReplyChars),
                              i18n::messages().common.relative_time(reply.ts)),
             look.muted)));
  }

  // The hint takes the place of the list only; the status, waiting and reply rows above it have
  // already been added.
  if (view.teammates.empty()) {
    rows.push_back(
        AnyElement(line("team-none", std::string(t.teammates_show_up_here_once), look.muted)));
    return;
  }
  // Rows outside the band worth drawing stand in as blank boxes of their height, so that a
  // large team costs about what its visible rows cost.
  uifw::Div list = v_flex().id("team-people").w_full().gap(px(kRowGap));
  // `y` is the top edge of the next row, in the same coordinates as the band's `view_top` and
  // `view_bottom`. Without a band its value has no effect, as every row is drawn.
  float y = shown.band ? shown.band->top : 0.0f;
  // Moves `y` on as well as answering, so it must be called exactly once per row, in drawing
  // order, for blank rows too. With `top` 100 and a view from 150 to 300, a person row spans 100
  // to 122 and is blank, the work row from 124 to 148 is blank, and the next starts at 150 and is
  // drawn.
  const auto drawn = [&](float height) {
    // Both comparisons include the edge, so a row that merely touches the view is drawn.
    const bool in =
        !shown.band || (y + height >= shown.band->view_top && y <= shown.band->view_bottom);
    y += height + kRowGap;
    return in;
  };
  // The height must equal that of the row it replaces, and `flex_none` keeps it from shrinking;
  // otherwise the rows below would shift and no longer match `y`.
  const auto blank = [](float height) {
    return AnyElement(uifw::div().w_full().flex_none().h(px(height)));
  };
  const std::vector<Person> groups = people(view.teammates);
  for (size_t p = 0; p < groups.size(); ++p) {
    const std::vector<size_t>& records = groups[p].records;
    // `drawn` is evaluated before either branch, so the costly row is built only when it is
    // needed. `front()` relies on `people` never returning a person without records.
    std::move(list).child(drawn(kPersonRow) ? person_row(view.teammates[records.front()], p, look)
                                            : blank(kPersonRow));
    for (size_t k = 0; k < records.size(); ++k) {
      const Teammate& record = view.teammates[records[k]];
      // Compares the `oid` alone, not the person. With nothing on screen, no row is selected.
      const bool selected = shown.on_screen && *shown.on_screen == record.oid;
      std::move(list).child(drawn(kWorkRow) ? work_row(record, p, k, selected, shown, look, actions)
                                            : blank(kWorkRow));
    }
  }
  rows.push_back(AnyElement(std::move(list)));
}

// Shows one of two states. The link at the end sets the confirm flag through the actions, and a
// later render with `shown.confirm` set asks the question instead of inviting.
void off_rows(const TeamView& view, const Shown& shown, const Look& look, const ActionsPtr& actions,
              std::vector<AnyElement>& rows) {
  const auto& t = i18n::messages().sidebar;
  // While the question is open it stands alone: the early return leaves out the failed withdrawal
  // notice and the invitation.
  if (shown.confirm) {
    rows.push_back(
        AnyElement(line("team-confirm-text", std::string(t.sharing_explained), look.muted)));
    // Builds the handler for both buttons. Either answer closes the question first, and only
    // `answer(true)` then turns sharing on. The outer lambda captures by reference but is called
    // only within this function; the handler it returns holds `start` and the actions pointer by
    // value.
    const auto answer = [&](bool start) {
      return act(actions, [start](const Actions& a, uifw::App& app) {
        if (a.set_confirm)
          a.set_confirm(app, false);
        if (start && a.set_sharing)
          a.set_sharing(app, true);
      });
    };
    rows.push_back(AnyElement(h_flex()
                                  .gap(rems(0.5f))
                                  .child(small_button("team-confirm-yes", t.start_sharing,
                                                      ButtonVariant::Kind::Primary, answer(true)))
                                  .child(small_button("team-confirm-no", t.not_now,
                                                      ButtonVariant::Kind::Ghost, answer(false)))));
    return;
  }
  if (view.withdraw_failed)
    rows.push_back(AnyElement(
        line("team-withdraw-failed", std::string(t.turned_off_but_synced_code), look.danger)));
  // `front()` is reached only when `known` has an entry. The count includes the person named: with
  // three known people the text receives the first of them and 3.
  std::string invite = view.known.empty() ? std::string(t.see_code_teammates_are_still)
                                          : t.sharing_invite(view.known.front(), view.known.size());
  rows.push_back(AnyElement(line("team-invite", std::move(invite), look.muted)));
  rows.push_back(AnyElement(
      link("team-enable", t.turn_on, look, act(actions, [](const Actions& a, uifw::App& app) {
             if (a.set_confirm)
               a.set_confirm(app, true);
           }))));
}

} // namespace

// Returns nothing until the view is loaded, so a caller can tell "not known yet" from a loaded
// team without members, which still gets its title and rows.
std::optional<AnyElement> render(const TeamView& view, const Shown& shown,
                                 std::shared_ptr<const Actions> actions, const uifw::App& cx) {
  if (!view.loaded)
    return std::nullopt;
  const Theme& theme = Theme::global(cx);
  const Look look{.muted = theme.colors.muted_foreground,
                  .danger = theme.colors.danger_background,
                  .foreground = theme.colors.sidebar_foreground,
                  .accent = theme.colors.sidebar_accent_background};
  std::vector<AnyElement> rows;
  rows.push_back(
      AnyElement(uifw::div()
                     .id("team-title")
                     .text_size(rems(0.6875f))
                     .font_weight(uifw::FontWeight::medium())
                     .text_color(look.muted)
                     .child(uifw::text(std::string(i18n::messages().sidebar.teammates)))));
  if (view.sharing)
    sharing_rows(view, shown, look, actions, rows);
  else
    off_rows(view, shown, look, actions, rows);
  uifw::Div section = v_flex()
                          .id("team-section")
                          .w_full()
                          .mt(rems(0.75f))
                          .px(rems(0.5f))
                          .gap(rems(0.375f))
                          .items_start()
                          .text_size(rems(0.75f));
  // Each row is moved into the section, which leaves `rows` with spent elements; nothing may read
  // them after this loop.
  for (AnyElement& row : rows)
    std::move(section).child(std::move(row));
  return AnyElement(std::move(section));
}

} // namespace kelmo::views::team_section
