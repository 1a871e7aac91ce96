// "integrations": the settings section of the Claude Code and Codex connections in three states
// side by side: not connected with Codex nowhere on this computer; connected with "Advanced" open
// (one hook turned off, one not active) and Codex present but not connected; needing repair with
// one problem listed and Codex connected. The states are the page's own, so every run shows the
// same section.
#include "chrome.h"
#include "kelmo/claude_integration.h"
#include "kelmo/i18n.h"
#include "kelmo/views/claude_section.h"
#include "kelmo_gallery/page.h"
#include "plume_component/theme.h"
#include "uifw/elements/div.h"

#include <string>
#include <utility>

namespace kelmo_gallery::page {

namespace {

using namespace uifw;
namespace ci = kelmo::claude_integration;
namespace cs = kelmo::views::claude_section;
using plume_component::theme::Theme;

// Serves both as the status's folder and as the start of every hook's command, so the two agree.
constexpr const char* kDir = "/home/dev/.claude/kelmo";
// Used as the integration's program and as the program of each hook script, so these match as
// well.
constexpr const char* kLauncher = "/home/dev/.kelmo/bin/kelmo";

// An installed integration in the default folder, every hook in place.
ci::Status installed_status() {
  // All three columns start from this status and then change the few fields that make their state,
  // so a field added here reaches each of them.
  ci::Status s;
  s.dir = kDir;
  s.settings_path = "/home/dev/.claude/settings.json";
  s.program = kLauncher;
  s.backup = "/home/dev/.claude/settings.json.kelmo.bak";
  s.installed = true;
  // The list follows ci::kHooks, so a hook added there shows up on the page by itself. The script
  // path is put in double quotes within the command, which keeps a path with spaces in one piece.
  for (const ci::HookSpec& spec : ci::kHooks)
    s.hooks.push_back(ci::HookStatus{
        .command =
            "\"" + std::string(kDir) + "/" + std::string(ci::script_file(spec.script)) + "\"",
        .script_program = std::string(kLauncher),
        .key = std::string(spec.key),
        .event = std::string(spec.event),
        .matcher = std::string(spec.matcher),
        .script = spec.script,
        .enabled = true,
        .present = true,
        .script_ok = true,
        .script_current = true,
    });
  return s;
}

// A title and the two states that its section is drawn from; build fills them and nothing is
// looked up on the computer.
struct Column {
  std::string title;
  cs::ClaudeState claude;
  cs::CodexState codex;
};

struct IntegrationsPage {
  // render hands out the addresses of the states inside this vector. Growing it could move them,
  // so it is filled before the page is made.
  std::vector<Column> columns;

  AnyElement render(Window&, Context<IntegrationsPage>& cx) {
    const Theme& theme = Theme::global(cx);
    // Aligning at the start lets each column keep its own height. Three columns of 440 and two
    // gaps of 20 take 1360 of the page's 1420 pixels.
    Div row = div().flex().items_start().gap(px(20));
    for (size_t i = 0; i < columns.size(); ++i) {
      Div column =
          div()
              .id(ElementId("integrations-column", i))
              .w(px(440))
              .flex_none()
              .flex()
              .flex_col()
              .gap(px(10))
              .child(caption(theme, columns[i].title))
              .child(div()
                         .p(px(16))
                         .rounded(px(8))
                         .border_1()
                         .border_color(theme.colors.border)
                         .bg(theme.colors.popover_background)
                         .child(cs::render_section_for(&columns[i].claude, &columns[i].codex, cx)));
      // Room under the short first column, where the page's background is probed.
      if (i == 0)
        std::move(column).child(div().id("integrations-blank").h(px(120)).w_full());
      // child changes the row in place and its result is dropped, so the same row can take the
      // next column.
      std::move(row).child(std::move(column));
    }
    return surface(theme, "integrations-page")
        .child(heading(theme, "Agent integrations",
                       "not connected; connected with Advanced open; one problem to repair"))
        .child(std::move(row));
  }
};

} // namespace

Page app_integrations() {
  return Page{
      .name = "integrations",
      .description = "the Claude Code and Codex connection section: not connected, connected "
                     "with Advanced open, needing repair; Codex absent, present and connected",
      .size = {px(1420), px(1720)},
      .build = [](Window&, App& cx, const kelmo::i18n::Messages&) -> AnyView {
        std::vector<Column> columns;

        Column off{.title = "Not connected, no Codex", .claude = {}, .codex = {}};
        off.claude.status = installed_status();
        // Just this flag is cleared; the paths and the hook list stay filled in.
        off.claude.status->installed = false;
        // A status with default values is set, which is not the same as leaving it empty: it says
        // that Codex was looked for.
        off.codex.status = kelmo::codex_integration::Status{};
        columns.push_back(std::move(off));

        Column on{.title = "Connected, Advanced open", .claude = {}, .codex = {}};
        on.claude.status = installed_status();
        on.claude.details_open = true;
        on.claude.mcp = ci::McpStatus::Registered;
        // The two hooks are found by key and show different cases: Stop.guard stays present but is
        // turned off, while Notification stays enabled but is not present. A key missing from
        // ci::kHooks would change nothing, and the column would show every hook in place.
        for (ci::HookStatus& hook : on.claude.status->hooks) {
          if (hook.key == "Stop.guard")
            hook.enabled = false;
          if (hook.key == "Notification")
            hook.present = false;
        }
        on.codex.status = kelmo::codex_integration::Status{};
        // Only `present` is set here; the last column also sets has_entries and connected, which
        // is the difference between Codex being found and being connected.
        on.codex.status->present = true;
        columns.push_back(std::move(on));

        Column repair{.title = "Needs repair", .claude = {}, .codex = {}};
        repair.claude.status = installed_status();
        // The problem and the folder in prev_dirs belong together: the kind says that an earlier
        // location is involved, the list says which one. The hooks themselves stay as in the
        // installed status.
        repair.claude.status->problems = {ci::Problem{ci::Problem::PreviousLocation}};
        repair.claude.status->prev_dirs = {"/home/dev/tools/kelmo-hooks"};
        repair.codex.status = kelmo::codex_integration::Status{};
        repair.codex.status->present = true;
        repair.codex.status->has_entries = true;
        repair.codex.status->connected = true;
        columns.push_back(std::move(repair));

        return cx.new_entity<IntegrationsPage>(IntegrationsPage{std::move(columns)});
      },
      .script = {},
      .probes = {{"integrations-blank", "background"}},
  };
}

} // namespace kelmo_gallery::page
