// A dialog host for alerts: configured and drawn exactly as a Dialog; the component dialog keeps
// its own close_on_click_outside instead of taking the caller's overlay setting.
#pragma once

#include "plume_base/dialog.h"

namespace plume_base::alert_dialog {

class AlertDialog : public dialog::Dialog {
public:
  using dialog::Dialog::Dialog;
  AlertDialog&& focus_handle(uifw::FocusHandle handle) && {
    std::move(*this).dialog::Dialog::focus_handle(std::move(handle));
    return std::move(*this);
  }
};

} // namespace plume_base::alert_dialog
