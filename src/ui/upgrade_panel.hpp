#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <array>
#include <functional>
#include "firmware/firmware_upgrade.hpp"

namespace raid::ui {

// The Upgrade page's progress panel (Panel1 with the step in its title, Label12 and
// ProgressBar1) and the device check boxes, as a running upgrade drives them. The progress
// timer (Timer1) runs while the panel is shown and moves the bar from the flash progress.
class UpgradePanel final : public firmware::UpgradeView {
  public:
    struct Widgets {
        QGroupBox* panel;
        QLabel* step;
        QProgressBar* bar;
        QTimer* timer;
        std::array<QCheckBox*, 2> device_boxes;
    };
    // `step_begun` is told every step as it begins, and how the upgrade ended (pictures of the
    // page).
    explicit UpgradePanel(Widgets widgets,
                          std::function<void(firmware::UpgradeStep)> step_begun = {})
        : w_(widgets), step_begun_(std::move(step_begun)) {}

    bool EnterUpgrading() override;
    void SetUpgradeTarget(std::uint32_t) override {}
    void LeaveUpgrading() override;
    void ShowProgress(firmware::UpgradeStep step, std::uint32_t maximum) override;
    void StepBegun(firmware::UpgradeStep step) override;
    void SetProgressPosition(std::uint32_t position) override;
    void HideProgress() override;

  private:
    Widgets w_;
    std::function<void(firmware::UpgradeStep)> step_begun_;
};

}  // namespace raid::ui
