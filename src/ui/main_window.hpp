#pragma once

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>

#include "monitor/monitor_engine.hpp"
#include "pages/email_page.hpp"
#include "pages/smart_page.hpp"
#include "pages/status_page.hpp"
#include "pages/upgrade_page.hpp"
#include "platform/user_messages.hpp"
#include "ui/console.hpp"
#include "ui/email_page_widget.hpp"
#include "ui/image_button.hpp"
#include "ui/setup_page_widget.hpp"
#include "ui/smart_page_widget.hpp"
#include "ui/status_page_widget.hpp"
#include "ui/tray.hpp"
#include "ui/upgrade_panel.hpp"

class QSessionManager;
class QSocketNotifier;

namespace raid::ui {

// The console's main window: the side menu of pages, the status page, the watch boxes of the
// two devices, and the five-panel status bar. It draws what the engine and the status page
// logic decide; closing stops the engine, and waits while a firmware upgrade runs.
class MainWindow final : public QMainWindow, public monitor::EngineView {
    Q_OBJECT

  public:
    // `messages` shows the window's own messages (the tests record them).
    MainWindow(Console& console, platform::UserMessages& messages);
    ~MainWindow() override;

    pages::StatusPage& page() { return page_; }
    // Shows a page without the first-pass guard, for pictures of every page.
    void ShowPageForPicture(pages::Page page);
    // Ends the console: the window closes for good, also when the tray could keep it (the
    // close rules of an upgrade still hold). False when the close was refused.
    bool Quit();
    bool tray_available() const { return tray_->available(); }
    // Opens the event log viewer; a second request while it is open is ignored.
    void OpenEventLog();
    bool event_log_open() const { return event_log_open_; }
    // The Upgrade page's file dialog was confirmed with `path` (tests and pictures call it
    // without the dialog).
    void FirmwareFileChosen(const QString& path);
    // Image2_Upgrade was clicked; returns when the upgrade has ended.
    firmware::UpgradeReport UpgradeFirmware();
    pages::UpgradePage& upgrade_page() { return upgrade_logic_; }
    // Told each upgrade step as it begins, and how the upgrade ended.
    void set_upgrade_step_watch(std::function<void(firmware::UpgradeStep)> watch) {
        upgrade_step_watch_ = std::move(watch);
    }

    // Engine view.
    void SetDetectingText(std::string_view text) override;
    void SetDetectingVisible(bool visible) override;
    void SetStatusPanel(int panel, std::string_view text) override;
    // The refresh's traces, only with --debug.
    void SetTracePanel(int panel, std::string_view text) override;
    // The cause behind a panel's text, as the panel's tool tip.
    void SetStatusPanelDetail(int panel, const QString& detail);
    void ShowDeviceSlot(int slot, bool shown) override;
    void SetUpgradeEnabled(bool enabled) override;
    void SetPageImagesEnabled(bool enabled) override;
    void ShowLogImage() override;
    void StatusRefreshed(std::uint8_t result_mask) override;
    void SelectDevice() override;
    void ShowStatusPage() override;
    bool SmartPageShown() const override { return page_.page() == pages::Page::kSmart; }
    void SetSmartCountdownText(std::string_view text) override;
    void SmartDataRead() override;
    void RefreshScheduleDisplay() override;

    // The Setup page's Set button: sends the chosen period (tests call it directly).
    void SetBackupPeriod();
    const pages::SmartPage& smart_page() const { return smart_logic_; }

  signals:
    // The status of an enclosure was shown for the first time: emitted once the status page
    // has been painted with it.
    void FirstStatusShown();
    // A discovery ended without finding an enclosure.
    void NothingFound();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEvent(const QByteArray& event_type, void* message, qintptr* result) override;

  private:
    void BuildSideBar(QWidget* central);
    void BuildStatusBar();
    void WatchDeviceChanges();
    void Apply();
    void ShowPageImages();
    void FlashProgressTick();
    void SessionEnding(QSessionManager& manager);
    void CyclePage(int step);
    // Switches to a page from the side menu; the E-mail page is filled on opening.
    void OpenPage(pages::Page page);
    // Then the page is cleared to the no-device state, and NothingFound is told, once each.
    void ShowWhenNothingFound();
    // After the status page logic drew a status: the first one is reported once painted.
    void NoteStatusDrawn(bool drawn);
    // The SMART page shows the selected drive of the shown enclosure as last read.
    void RefreshSmartView();
    // What a page shows on entry.
    void EnterPage(pages::Page page);

    Console& console_;
    monitor::MonitorEngine& engine_;
    platform::UserMessages& messages_;
    pages::StatusPage page_;
    StatusPageWidget* status_page_ = nullptr;
    std::unique_ptr<pages::EmailPage> email_logic_;  // nullptr when mail is off
    EmailPageWidget* email_page_ = nullptr;
    SetupPageWidget* setup_page_ = nullptr;
    SmartPageWidget* smart_page_ = nullptr;
    pages::SmartPage smart_logic_;
    QStackedWidget* notebook_ = nullptr;
    std::array<ImageButton*, pages::kPageCount> page_images_{};
    std::array<bool, pages::kPageCount> page_image_yellow_{};
    std::array<QCheckBox*, 2> watch_boxes_{};
    std::array<ImageButton*, 2> upgrade_tabs_{};
    std::array<QLabel*, 5> panels_{};
    QLabel* upgrade_firmware_ = nullptr;
    ImageButton* load_button_ = nullptr;
    ImageButton* upgrade_button_ = nullptr;
    QLineEdit* firmware_file_ = nullptr;
    std::unique_ptr<UpgradePanel> upgrade_panel_;
    std::function<void(firmware::UpgradeStep)> upgrade_step_watch_;
    firmware::LocalImageFiles image_files_;
    platform::SystemWallClock wall_clock_;
    pages::UpgradePage upgrade_logic_;
    QProgressBar* firmware_progress_ = nullptr;
    QProgressBar* schedule_progress_ = nullptr;
    Tray* tray_ = nullptr;
    bool quitting_ = false;  // closing ends the console, even with a tray
    bool told_in_tray_ = false;
    QTimer* flash_progress_timer_ = nullptr;
    QTimer* change_poll_ = nullptr;
    QSocketNotifier* change_notifier_ = nullptr;
    std::string detecting_text_;
    bool detecting_visible_ = false;
    bool event_log_open_ = false;
    bool first_status_shown_ = false;
    bool no_device_shown_ = false;
    bool nothing_found_told_ = false;
    bool first_status_painting_ = false;  // drawn, waiting for the status page's paint
};

}  // namespace raid::ui
