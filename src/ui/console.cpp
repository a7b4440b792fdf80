#include "ui/console.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "events/log_directory.hpp"
#include "events/system_information.hpp"
#include "monitor/product_texts.hpp"
#include "sim/combined_scenario.hpp"
#include "sim/scenario.hpp"
#include "sim/simulated_device_changes.hpp"
#include "sim/simulated_disks.hpp"
#include "sim/simulated_inventory.hpp"

#ifdef _WIN32
#include <QCoreApplication>

#include "platform/windows/pass_through_disk_backend.hpp"
#include "platform/windows/windows_storage_inventory.hpp"
#include "platform/windows/wmi_system_properties.hpp"
#else
#include "platform/linux/linux_system_properties.hpp"
#include "platform/linux/sg_disk_backend.hpp"
#include "platform/linux/sysfs_storage_inventory.hpp"
#include "platform/linux/udev_device_changes.hpp"
#endif

namespace raid::ui {

namespace {

// Device changes are looked for on a timer on Windows, where the window's device-change
// message arrives instead.
class NoDeviceChanges final : public device::DeviceChangeSource {
  public:
    bool TakeChanges() override { return false; }
};

}  // namespace

QString ConsoleUsage() {
    return QStringLiteral(
        "Usage: raid-console [--sim [FILE]...] [--speed N] [--log-dir DIR] [--probe-all]\n"
        "  --sim [FILE]...  run on the simulated enclosure (built-in, or one enclosure per\n"
        "                   scenario file)\n"
        "  --speed N        play the scenario's timeline N times faster\n"
        "  --log-dir DIR    where the day logs go\n"
        "  --probe-all      probe every disk, also those not attached through USB\n"
        "  --screenshots DIR  save a picture of every page, then quit\n"
        "  --report-startup print the time to the first status shown\n"
        "  --help           print this help\n"
        "  --version        print the version\n");
}

bool ParseConsoleOptions(const QStringList& arguments, ConsoleOptions& options, QString& error) {
    const auto value_of = [&](qsizetype& i, const QString& name, QString& value) {
        if (i + 1 >= arguments.size() || arguments[i + 1].startsWith("--")) {
            error = QStringLiteral("%1 needs a value").arg(name);
            return false;
        }
        value = arguments[++i];
        return true;
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString value;
        if (argument == "--sim") {
            options.simulated = true;
            while (i + 1 < arguments.size() && !arguments[i + 1].startsWith("--")) {
                options.scenario_files.push_back(arguments[++i].toStdString());
            }
        } else if (argument == "--speed") {
            if (!value_of(i, argument, value)) {
                return false;
            }
            bool ok = false;
            const uint speed = value.toUInt(&ok);
            if (!ok || speed == 0 || speed > platform::kMaxTimeScale) {
                error = QStringLiteral("--speed: must be a whole number from 1 to %1")
                            .arg(platform::kMaxTimeScale);
                return false;
            }
            options.speed = speed;
        } else if (argument == "--log-dir") {
            if (!value_of(i, argument, value)) {
                return false;
            }
            options.log_dir = value.toStdString();
        } else if (argument == "--screenshots") {
            if (!value_of(i, argument, value)) {
                return false;
            }
            options.screenshots_dir = value.toStdString();
        } else if (argument == "--report-startup") {
            options.report_startup = true;
        } else if (argument == "--probe-all") {
            options.probe_all = true;
        } else if (argument == "--help" || argument == "-h") {
            options.show_help = true;
            return true;
        } else if (argument == "--version") {
            options.show_version = true;
            return true;
        } else {
            error = QStringLiteral("unknown argument %1").arg(argument);
            return false;
        }
    }
    return true;
}

void ForwardingView::SetDetectingText(std::string_view text) {
    QuietEngineView::SetDetectingText(text);
    if (target_ != nullptr) {
        target_->SetDetectingText(text);
    }
}
void ForwardingView::SetDetectingVisible(bool visible) {
    QuietEngineView::SetDetectingVisible(visible);
    if (target_ != nullptr) {
        target_->SetDetectingVisible(visible);
    }
}
bool ForwardingView::DetectingVisible() const {
    return QuietEngineView::DetectingVisible();
}
std::string_view ForwardingView::DetectingText() const {
    return QuietEngineView::DetectingText();
}
void ForwardingView::SetStatusPanel(int panel, std::string_view text) {
    if (target_ != nullptr) {
        target_->SetStatusPanel(panel, text);
    }
}
void ForwardingView::ShowDeviceSlot(int slot, bool shown) {
    if (target_ != nullptr) {
        target_->ShowDeviceSlot(slot, shown);
    }
}
void ForwardingView::SetUpgradeEnabled(bool enabled) {
    if (target_ != nullptr) {
        target_->SetUpgradeEnabled(enabled);
    }
}
void ForwardingView::SetPageImagesEnabled(bool enabled) {
    if (target_ != nullptr) {
        target_->SetPageImagesEnabled(enabled);
    }
}
void ForwardingView::ShowLogImage() {
    if (target_ != nullptr) {
        target_->ShowLogImage();
    }
}
void ForwardingView::StatusRefreshed(std::uint8_t result_mask) {
    if (target_ != nullptr) {
        target_->StatusRefreshed(result_mask);
    }
}
void ForwardingView::SelectDevice() {
    if (target_ != nullptr) {
        target_->SelectDevice();
    }
}
void ForwardingView::ShowStatusPage() {
    if (target_ != nullptr) {
        target_->ShowStatusPage();
    }
}

std::unique_ptr<Console> Console::Open(const ConsoleOptions& options, std::string& error,
                                       std::unique_ptr<platform::WallClock> wall_clock) {
    std::unique_ptr<Console> c(new Console());
    c->wall_clock_ =
        wall_clock ? std::move(wall_clock) : std::make_unique<platform::SystemWallClock>();
    if (options.simulated) {
        sim::Scenario scenario;
        try {
            scenario = options.scenario_files.empty()
                           ? sim::DefaultScenario()
                           : sim::CombineScenarioFiles(options.scenario_files);
        } catch (const sim::ScenarioError& e) {
            error = e.what();
            return nullptr;
        }
        c->timeline_clock_ =
            std::make_unique<platform::ScaledClock>(c->timeline_base_, options.speed);
        auto disks = std::make_unique<sim::SimulatedDisks>(scenario, *c->timeline_clock_);
        c->inventory_ = std::make_unique<sim::SimulatedInventory>(*disks);
        c->changes_ = std::make_unique<sim::SimulatedDeviceChanges>(*disks);
        c->disks_ = std::move(disks);
    } else {
#ifdef _WIN32
        c->inventory_ = std::make_unique<platform::windows::WindowsStorageInventory>();
        c->disks_ = std::make_unique<platform::windows::PassThroughDiskBackend>();
        c->changes_ = std::make_unique<NoDeviceChanges>();
#else
        auto sysfs = std::make_unique<platform::linux_os::SysfsStorageInventory>();
        c->disks_ = std::make_unique<platform::linux_os::SgDiskBackend>(*sysfs);
        c->changes_ = platform::linux_os::MakeDeviceChangeSource(c->timeline_base_);
        c->inventory_ = std::move(sysfs);
#endif
    }

#ifdef _WIN32
    // The day logs sit beside the program unless told otherwise.
    c->log_dir_ = options.log_dir.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                          : options.log_dir;
#else
    c->log_dir_ = options.log_dir.empty() ? events::DefaultLogDirectory() : options.log_dir;
#endif
    std::error_code code;
    std::filesystem::create_directories(c->log_dir_, code);
    if (code) {
        error = fmt::format("cannot create the log folder {}: {}", c->log_dir_, code.message());
        return nullptr;
    }

    c->engine_ = std::make_unique<monitor::MonitorEngine>(monitor::MonitorEngine::Outside{
        *c->disks_, *c->inventory_, c->host_, c->view_, c->messages_, c->notifier_});
    monitor::MonitorEngine& engine = *c->engine_;
    engine.set_probe_all(options.probe_all);
    c->store_ = std::make_unique<events::DayLogFiles>(c->log_dir_);
    Console* console = c.get();
    c->events_ = std::make_unique<events::EventEngine>(events::EventEngine::Services{
        engine.selection().published, engine.records(),
        [&engine] { return engine.refresh().first_pass.load(); }, engine.change_lines(),
        engine.other_part_lines(), engine.scheduler().flags, c->notifier_, *c->wall_clock_,
        *c->store_, std::string(monitor::kProgramTitle),
        [console](const std::string& problem) {
            console->messages_.ShowMessage(problem, "Error", platform::MessageIcon::kError);
        }});
    c->writer_ = std::make_unique<EventLogWriter>(*c->events_);
    engine.set_event_writer(c->writer_.get());

#ifdef _WIN32
    platform::windows::WmiSystemProperties properties;
#else
    platform::linux_os::LinuxSystemProperties properties;
#endif
    c->system_info_ = events::BuildSystemInfoBlock(properties);
    return c;
}

Console::~Console() {
    Stop();
}

void Console::Start() {
    if (!started_) {
        started_ = true;
        engine_->Start();
    }
}

void Console::Stop() {
    if (started_) {
        started_ = false;
        engine_->Stop();
    }
}

}  // namespace raid::ui
