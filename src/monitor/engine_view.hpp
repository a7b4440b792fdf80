#pragma once

#include <cstdint>
#include <string_view>

#include "discovery/detection_cycle.hpp"

namespace raid::monitor {

// What the engine shows: the detection texts, the device slots and the status-bar marks. The
// desktop console draws them; the headless monitor shows the marks only when asked to.
class EngineView : public discovery::DetectionView {
  public:
    // The event engine has logged a status refresh (bits: list positions that were read; 0 when
    // none was, as when no enclosure is listed).
    virtual void EventsWritten(std::uint8_t result_mask) { (void)result_mask; }
    // The status was refreshed (bits: list positions that were read).
    virtual void StatusRefreshed(std::uint8_t result_mask) { (void)result_mask; }
    // A discovery was published: the shown and addressed device are to be chosen again.
    virtual void SelectDevice() {}
    // Enclosures appeared where there were none: the status page is to be shown.
    virtual void ShowStatusPage() {}
    // The SMART page is the current page: it shows the countdown and follows every data read.
    virtual bool SmartPageShown() const { return false; }
    // False for a view that has no SMART page at all: the engine then need not wake each second
    // for a countdown nobody can see.
    virtual bool HasSmartPage() const { return true; }
    virtual void SetSmartCountdownText(std::string_view text) { (void)text; }
    // New SMART data were read: the status page shows the drives' verdicts, and the SMART
    // page, when it is the current page, the attributes.
    virtual void SmartDataRead() {}
    // A diagnostic trace of the status refresh for a status-bar panel ("5x,01", "SC = 1x0101");
    // shown as any panel text unless the view keeps traces off.
    virtual void SetTracePanel(int panel, std::string_view text) { SetStatusPanel(panel, text); }
    // The status was refreshed or a backup period was set: the Setup page, when it is the
    // current page, shows the schedule again.
    virtual void RefreshScheduleDisplay() {}
};

// A view that shows nothing: the engine's view until a window takes its place.
class QuietEngineView : public EngineView {
  public:
    void SetDetectingText(std::string_view) override {}
    void SetDetectingVisible(bool) override {}
    void SetStatusPanel(int, std::string_view) override {}
    void ShowDeviceSlot(int, bool) override {}
    void SetUpgradeEnabled(bool) override {}
    void SetPageImagesEnabled(bool) override {}
    void ShowLogImage() override {}
};

}  // namespace raid::monitor
