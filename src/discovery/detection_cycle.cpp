/*
 * Drives the discovery cycle on the user-interface thread. Start and the countdown in Tick raise a
 * detect request that the worker takes, and the worker reports back through FinishDiscovery.
 * Publish then updates the view and the host. The centre text and its visibility are kept in
 * fields as well as pushed to the view, so set_view can replay them onto a new view. Each tick
 * handles, in this order, a running countdown, then blinking while the worker runs, then
 * publishing.
 */
#include "discovery/detection_cycle.hpp"

namespace raid::discovery {

namespace {
constexpr std::string_view kDetecting = "Drive detecting";
constexpr std::string_view kNoDriveFound = "No Drive found! ";  // nothing was found
constexpr std::string_view kDetectedOk = "Detected OK";
// Only two device slots exist on screen; a larger count shows both.
constexpr int kDeviceSlotsShown = 2;

std::string_view TextOf(DetectionCycle::DetectingText text) {
    switch (text) {
        case DetectionCycle::DetectingText::kDetecting:
            return kDetecting;
        case DetectionCycle::DetectingText::kNoDriveFound:
            return kNoDriveFound;
        case DetectionCycle::DetectingText::kBlank:
            break;
    }
    // kBlank gives a single blank, not an empty string.
    return " ";
}
}  // namespace

void DetectionCycle::set_view(DetectionView& view) {
    view_ = &view;
    view_->SetDetectingText(TextOf(detecting_text_));
    view_->SetDetectingVisible(detecting_visible_);
}

void DetectionCycle::ShowDetecting(DetectingText text) {
    detecting_text_ = text;
    view_->SetDetectingText(TextOf(text));
}

void DetectionCycle::ShowDetectingVisible(bool visible) {
    detecting_visible_ = visible;
    view_->SetDetectingVisible(visible);
}

// first_discovery_ makes Publish skip the device-list comparison and still ask for a log refresh
// when nothing is found.
void DetectionCycle::Start(std::size_t letter_count, std::size_t physical_count) {
    letter_count_ = letter_count;
    physical_count_ = physical_count;
    first_discovery_ = true;
    done_ = false;
    selection_.probing = true;
    busy_ = true;
    detect_request_ = true;
    ++discoveries_requested_;
}

void DetectionCycle::FinishDiscovery(std::size_t found) {
    found_ = found;
    busy_ = false;
    done_ = true;
}

void DetectionCycle::Tick() {
    // OnDeviceChange sets the countdown to 16, and each tick adds one up to 26: ten ticks, or 5 s.
    // A new notice sends it back to 16.
    if (countdown_ != 0) {
        if (countdown_ < kCountdownEnd) {
            ++countdown_;
            return;
        }
        // The countdown stays at its end and the step repeats next tick while a refresh, or
        // a discovery started earlier, still uses the disks.
        if (host_.StatusRefreshRunning() || busy_) {
            return;
        }
        // The upgrade button stays off while the counts are compared. A running upgrade turns it
        // back on and holds the countdown at its end.
        view_->SetUpgradeEnabled(false);
        if (host_.UpgradeRunning()) {
            view_->SetUpgradeEnabled(true);
            return;
        }
        selection_.probing = true;
        countdown_ = 0;
        const std::size_t letters = host_.CountDriveLetters();
        const std::size_t physical = host_.CountPhysicalDrives();
        // Neither count changed: with the countdown already 0 and no request raised, the cycle
        // goes idle.
        if (letters == letter_count_ && physical == physical_count_) {
            view_->SetUpgradeEnabled(true);
            selection_.probing = false;
            return;
        }
        letter_count_ = letters;
        physical_count_ = physical;
        busy_ = true;
        detect_request_ = true;
        ++discoveries_requested_;
        // The centre text changes only when no enclosure is published; otherwise the listed
        // devices stay on screen.
        if (selection_.published.count == 0) {
            ShowDetecting(DetectingText::kDetecting);
        }
        return;
    }
    if (!done_) {
        // Blinking happens only while the worker runs and the text is "Drive detecting".
        if (busy_ && detecting_text_ == DetectingText::kDetecting) {
            ShowDetectingVisible(!detecting_visible_);  // blinks with a 1 s period
        }
        return;
    }
    Publish();
}

void DetectionCycle::PublishIfDone() {
    // A running countdown is handled first, since it may start another discovery.
    if (countdown_ == 0 && done_) {
        Publish();
    }
}

void DetectionCycle::Publish() {
    // Cleared first, so a later tick or PublishIfDone does not publish the same result twice.
    done_ = false;
    const std::size_t found = found_;
    // Nothing found is not "Detected OK".
    view_->SetStatusPanel(1, found != 0 ? kDetectedOk : std::string_view(" "));
    view_->SetStatusPanel(2, " ");
    for (int slot = 0; slot < kDeviceSlotsShown; ++slot) {
        // With found = 1, slot 0 is shown and slot 1 hidden; with found = 3, both are shown.
        view_->ShowDeviceSlot(slot, static_cast<std::size_t>(slot) < found);
    }
    // The event log hears of the start, and of enclosures that went away, even when none is
    // left to refresh.
    const bool log_pending = first_discovery_ || selection_.published.count != 0;
    if (!first_discovery_) {
        host_.CompareDeviceLists();
    }
    first_discovery_ = false;
    host_.PublishDiscovery();

    if (found == 0) {
        view_->SetPageImagesEnabled(false);
        // Nothing to refresh: the timers stay off until a discovery finds an enclosure.
        host_.SetRefreshTimersEnabled(false, false);
        selection_.probing = false;
        ShowDetecting(DetectingText::kNoDriveFound);
        ShowDetectingVisible(true);
        if (log_pending) {
            host_.RequestStatusRefresh();
        }
        return;
    }
    // The selection is clamped to the last enclosure found: selected 1 with found 1 becomes 0.
    if (selection_.current_device >= found) {
        selection_.current_device = static_cast<std::uint32_t>(found - 1);
    }
    view_->SetPageImagesEnabled(true);
    view_->ShowLogImage();
    host_.SelectDevice();
    if (host_.DevicesAppeared()) {
        host_.ShowStatusPage();
    }
    selection_.probing = false;
    host_.RequestAfterDiscovery();
    host_.SetRefreshTimersEnabled(true, true);
    ShowDetectingVisible(false);
    ShowDetecting(DetectingText::kBlank);
}

}  // namespace raid::discovery
