// Quarvel's map window as a native window: the map of the layer (the map
// model of core/map_model.h drawn with GDI into an off-screen bitmap, so a
// repaint never flickers), the details of the dot under the mouse, and the
// conflict distance. Wheel zooms about the mouse, a drag moves the map, a
// click on a dot selects its entry in the main window.
#pragma once

#include "win32/controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/game_paths.h"
#include "core/map_model.h"
#include "core/sites.h"

namespace winui {

// Command identifiers of the map window's controls.
enum MapControl : int {
    kMapView = 300,
    kMapDetails,
    kConflictRadiusLabel,
    kConflictRadiusField,
    kConflictRadiusSpin,
    kConflictRadiusUnit,
    kConflictCount,
};

// The map itself: a child window drawing a MapModel.
class MapView {
public:
    explicit MapView(HWND parent);
    ~MapView();
    MapView(const MapView&) = delete;
    MapView& operator=(const MapView&) = delete;

    HWND Handle() const { return window_; }
    quarvel::MapModel& Model() { return model_; }
    const quarvel::MapModel& Model() const { return model_; }
    // What the last paint drew: the dots per kind and the conflicts.
    const quarvel::MapModel::Frame& LastFrame() const { return frame_; }
    // The tool tip's text: the details of the dot under the mouse, else empty.
    const std::wstring& TipText() const { return tipText_; }
    // Redraws now.
    void Repaint();
    // Draws the map into `target` (at 0, 0, the view's size), as a paint does.
    void PaintTo(HDC target) { Paint(target); }
    HWND TipWindow() const { return tips_; }

    // The dot under the mouse changed (-1: none); a dot was clicked.
    std::function<void(long site)> onHover;
    std::function<void(long site)> onClick;

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void Paint(HDC target);
    void HoverChanged();

    HWND window_ = nullptr;
    HWND tips_ = nullptr;
    std::wstring tipText_;
    quarvel::MapModel model_;
    quarvel::MapModel::Frame frame_;
    bool trackingLeave_ = false;
};

class MapWindow {
public:
    // A window owned by `owner`, hidden until Show.
    explicit MapWindow(HWND owner);
    ~MapWindow();
    MapWindow(const MapWindow&) = delete;
    MapWindow& operator=(const MapWindow&) = delete;

    HWND Handle() const { return window_; }
    // A control by its name: "mapView", "detailsLabel", "conflictRadiusBox",
    // "conflictRadiusSpin", "conflictCountLabel".
    HWND Control(const std::wstring& name) const;
    MapView& View() { return *view_; }
    // Shows the window (in front).
    void Show();

    // Reads the sites of the game folder (the layer index) and the addons of
    // `table`, and finds their conflicts; the first load frames every site.
    void Load(const quarvel::GamePaths& paths, const quarvel::EntryTable& table);
    // The selected entries, ringed.
    void SetHighlighted(const std::vector<std::string>& ids);
    double ConflictRadiusKm() const { return radiusKm_; }
    // Sets the conflict distance (0 to 100 km) and shows the conflicts at it.
    void SetConflictRadiusKm(double km);
    const std::vector<quarvel::Conflict>& Conflicts() const { return conflicts_; }

    // A dot was clicked: the ID of its site. The conflict distance changed.
    std::function<void(const std::string& id)> onSiteClicked;
    std::function<void(double km)> onConflictRadiusChanged;

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void Layout(int width, int height);
    void ShowSites(std::vector<quarvel::Site> sites);
    void RadiusTyped();

    HWND window_ = nullptr;
    std::unique_ptr<MapView> view_;
    HWND details_ = nullptr, radiusLabel_ = nullptr, radiusField_ = nullptr, radiusSpin_ = nullptr,
         radiusUnit_ = nullptr, conflictCount_ = nullptr;
    double radiusKm_ = quarvel::kDefaultConflictRadiusKm;
    bool settingRadius_ = false;  // the field's notices while the window writes it
    bool loaded_ = false;
    std::vector<quarvel::Conflict> conflicts_;
};

}  // namespace winui
