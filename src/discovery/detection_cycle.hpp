#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/device_selection.hpp"

namespace raid::discovery {

// What the detection cycle changes on the screen. The desktop console implements it on its
// widgets; tests record it.
class DetectionView {
  public:
    virtual ~DetectionView() = default;
    // The centre text: "Drive detecting", "No Drive found! " or a single blank.
    virtual void SetDetectingText(std::string_view text) = 0;
    virtual void SetDetectingVisible(bool visible) = 0;
    virtual void SetStatusPanel(int panel, std::string_view text) = 0;
    // Device slot 0 ("Device1") or 1 ("Device2"): its check box and images, shown and checked,
    // or hidden and unchecked.
    virtual void ShowDeviceSlot(int slot, bool shown) = 0;
    // The firmware upgrade button.
    virtual void SetUpgradeEnabled(bool enabled) = 0;
    // The six page images and the firmware load and upgrade buttons.
    virtual void SetPageImagesEnabled(bool enabled) = 0;
    // The event log page image.
    virtual void ShowLogImage() = 0;
};

// What the detection cycle needs from the rest of the console.
class DetectionHost {
  public:
    virtual ~DetectionHost() = default;
    virtual std::size_t CountDriveLetters() = 0;
    virtual std::size_t CountPhysicalDrives() = 0;
    virtual bool StatusRefreshRunning() const = 0;
    virtual bool UpgradeRunning() const = 0;
    // Compares the old list with the new one and queues the device event lines.
    virtual void CompareDeviceLists() = 0;
    // Replaces the published list and information records with the new pass.
    virtual void PublishDiscovery() = 0;
    virtual void SelectDevice() = 0;
    // True when devices were found while none were published: the status page is then shown.
    virtual bool DevicesAppeared() const = 0;
    virtual void ShowStatusPage() = 0;
    // Asks for the status refresh and both SMART reads.
    virtual void RequestAfterDiscovery() = 0;
    // Asks for one status refresh: with no enclosure listed it only writes the event log.
    virtual void RequestStatusRefresh() = 0;
    // The 5-second status refresh timer and the 1-second SMART countdown timer.
    virtual void SetRefreshTimersEnabled(bool status_timer, bool smart_timer) = 0;
};

// The discovery cycle, stepped every 500 ms on the user-interface thread. A device-change
// notice starts a countdown; ten ticks later (5 to 5.5 s after the last notice) the drives are
// counted again, and when a count changed the discovery worker is asked to run. When it is
// done, what it found is published on the user-interface thread: at once when the worker asks
// for it, or at the next tick. The cycle needs its ticks only while a countdown runs or a
// discovery is under way or waits to be published.
class DetectionCycle {
  public:
    static constexpr std::uint8_t kCountdownStart = 16;
    static constexpr std::uint8_t kCountdownEnd = 26;
    static constexpr std::uint32_t kTickMs = 500;

    // The centre text the cycle shows; at start-up, "Drive detecting".
    enum class DetectingText { kBlank, kDetecting, kNoDriveFound };

    DetectionCycle(DetectionHost& host, DetectionView& view, model::DeviceSelection& selection)
        : host_(host), view_(&view), selection_(selection) {}

    // Another view takes over; it is shown the centre text as it stands.
    void set_view(DetectionView& view);

    // At start-up: the counts are taken once and the first discovery runs at once.
    void Start(std::size_t letter_count, std::size_t physical_count);
    // Any device-change notice.
    void OnDeviceChange() { countdown_ = kCountdownStart; }
    // The 500 ms step.
    void Tick();
    // Publishes a finished discovery now if the cycle is at that step (no countdown runs);
    // otherwise the ticks get to it. On the user-interface thread.
    void PublishIfDone();
    // False when a tick would do nothing until the next device-change notice.
    bool NeedsTicks() const { return countdown_ != 0 || busy_ || done_; }

    // The worker side: true once per request to run discovery.
    bool TakeDetectRequest() { return detect_request_.exchange(false); }
    bool detect_requested() const { return detect_request_; }
    // The worker reports the end of a discovery and how many enclosures it found.
    void FinishDiscovery(std::size_t found);

    bool busy() const { return busy_; }
    bool done() const { return done_; }
    std::uint8_t countdown() const { return countdown_; }
    std::size_t discoveries_requested() const { return discoveries_requested_; }
    DetectingText detecting_text() const { return detecting_text_; }
    bool detecting_visible() const { return detecting_visible_; }

  private:
    void Publish();
    void ShowDetecting(DetectingText text);
    void ShowDetectingVisible(bool visible);

    DetectionHost& host_;
    DetectionView* view_;
    model::DeviceSelection& selection_;

    std::atomic<std::uint8_t> countdown_{0};
    std::atomic<bool> detect_request_{false};
    std::atomic<bool> busy_{false};
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> found_{0};
    std::size_t letter_count_ = 0;
    std::size_t physical_count_ = 0;
    bool first_discovery_ = true;
    std::size_t discoveries_requested_ = 0;
    DetectingText detecting_text_ = DetectingText::kDetecting;
    bool detecting_visible_ = true;
};

}  // namespace raid::discovery
