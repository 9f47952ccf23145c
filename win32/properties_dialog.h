// The properties dialog of one scenery entry as a native window: every field,
// the catalogue file (a double-click opens it in the text editor) and, for a
// default entry, the single-entry export. Made hidden with the main window and
// reused for every showing.
#pragma once

#include "win32/controls.h"

#include <string>
#include <utility>
#include <vector>

#include "core/manager_window_model.h"

namespace winui {

class SceneryWindow;

class PropertiesDialog {
public:
    explicit PropertiesDialog(SceneryWindow& owner);
    ~PropertiesDialog();
    PropertiesDialog(const PropertiesDialog&) = delete;
    PropertiesDialog& operator=(const PropertiesDialog&) = delete;

    HWND Handle() const { return window_; }
    HWND Control(const std::wstring& name) const;
    // Every control with its name, in creation order.
    const std::vector<std::pair<std::wstring, HWND>>& Controls() const { return controls_.All(); }

    // Fills the dialog and shows it beside the main window; with the owner's
    // modal loops on, returns when the dialog is closed.
    void ShowEntry(const quarvel::PropertiesState& properties);
    void Close();

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void SetValue(HWND label, const std::wstring& text);

    SceneryWindow& owner_;
    HWND window_ = nullptr;
    LayoutControls controls_;  // the dialog's layout table (core/window_layouts.h)
    HWND title_ = nullptr, country_ = nullptr, town_ = nullptr, name_ = nullptr, facility_ = nullptr,
         theatre_ = nullptr, id_ = nullptr, elevation_ = nullptr, heading_ = nullptr,
         latitude_ = nullptr, longitude_ = nullptr, file_ = nullptr, copyright_ = nullptr,
         export_ = nullptr, ok_ = nullptr;
    ToolTips tips_;
};

}  // namespace winui
