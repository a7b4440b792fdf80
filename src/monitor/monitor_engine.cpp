#include "monitor/monitor_engine.hpp"

#include "monitor/device_list_comparison.hpp"

namespace raid::monitor {

MonitorEngine::MonitorEngine(const Outside& outside)
    : outside_(outside),
      transport_(outside.disks, outside.host.clock()),
      channel_(transport_, outside.host.clock(), outside.host.pump(), selection_),
      flash_(transport_, channel_, outside.host.pump(), outside.messages, flash_progress_),
      discovery_({transport_, channel_, flash_, outside.inventory, outside.host.clock(),
                  outside.host.pump(), outside.messages},
                 selection_, records_, closing_),
      cycle_(*this, outside.view, selection_),
      refresh_({channel_, selection_, records_, outside.host.clock(), outside.host.pump(), *this}),
      scheduler_(*this) {}

MonitorEngine::~MonitorEngine() {
    Stop();
}

void MonitorEngine::Start() {
    EngineHost& host = outside_.host;
    detection_timer_ = host.AddTimer(device::DetectionCycle::kTickMs, [this] { cycle_.Tick(); });
    status_timer_ =
        host.AddTimer(RequestScheduler::kStatusTimerMs, [this] { scheduler_.StatusTimerTick(); });
    smart_timer_ =
        host.AddTimer(RequestScheduler::kSmartTimerMs, [this] { scheduler_.SmartTimerTick(); });
    cycle_.Start(discovery_.EnumerateDriveLetters(), discovery_.CountPhysicalDrives());
    host.EnableTimer(detection_timer_, true);
    host.StartWorker("discovery", [this] { return DetectWorkerStep(); });
    host.StartWorker("requests", [this] { return RequestWorkerStep(); });
    host.StartWorker("mail", [this] { return MailWorkerStep(); });
    started_ = true;
}

void MonitorEngine::Stop() {
    if (!started_) {
        return;
    }
    started_ = false;
    closing_ = true;
    scheduler_.flags = 0;
    for (const int timer : {detection_timer_, status_timer_, smart_timer_}) {
        outside_.host.EnableTimer(timer, false);
    }
    outside_.host.StopWorkers();
}

std::uint32_t MonitorEngine::DetectWorkerStep() {
    if (!cycle_.TakeDetectRequest()) {
        return polls_.detect_ms;
    }
    const std::size_t found = discovery_.RunDiscovery();
    ++discoveries_;
    cycle_.FinishDiscovery(found);
    return 0;
}

std::uint32_t MonitorEngine::RequestWorkerStep() {
    scheduler_.ClearInProgress();
    if (scheduler_.HasWork(cycle_.busy())) {
        outside_.host.RunOnOwner([this] { scheduler_.Dispatch(); });
    }
    return polls_.request_ms;
}

std::uint32_t MonitorEngine::MailWorkerStep() {
    if (mail_request.load() != 0) {
        outside_.host.RunOnOwner([this] {
            if (mail_dispatch_) {
                mail_dispatch_();
            }
            mail_request = 0;
        });
    }
    return polls_.mail_ms;
}

void MonitorEngine::CompareDeviceLists() {
    monitor::CompareDeviceLists({selection_.published, records_.information,
                                 discovery_.pass().found, discovery_.pass().infos},
                                change_lines_, outside_.notifier, devices_appeared_);
}

void MonitorEngine::PublishDiscovery() {
    discovery_.Publish();
    for (std::size_t position = 0; position < watched_.size(); ++position) {
        watched_[position] = position < selection_.published.count;
    }
}

void MonitorEngine::SetRefreshTimersEnabled(bool status_timer, bool smart_timer) {
    outside_.host.EnableTimer(status_timer_, status_timer);
    outside_.host.EnableTimer(smart_timer_, smart_timer);
}

void MonitorEngine::WriteEvents(std::uint8_t result_mask) {
    if (event_writer_ != nullptr) {
        event_writer_->WriteEvents(result_mask);
    }
}

void MonitorEngine::RedrawStatus(std::uint8_t result_mask) {
    outside_.view.StatusRefreshed(result_mask);
    // The refresh has been logged (WriteEvents runs first) and drawn: the first pass ends, and
    // any full redraw that new devices asked for.
    EndFirstPass();
}

}  // namespace raid::monitor
