/*
 * Drives the Upgrade page's progress widgets from a running firmware upgrade's view calls.
 * ShowProgress labels the step, resets the bar to the new maximum, shows the panel, starts the
 * timer and announces the step; SetProgressPosition moves the bar; HideProgress stops the timer
 * and hides the panel. EnterUpgrading and LeaveUpgrading lock and unlock both device boxes around
 * the run.
 */
#include "ui/upgrade_panel.hpp"

#include <limits>
#include <string_view>

#include "firmware/upgrade_texts.hpp"

namespace raid::ui {

namespace {

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// QProgressBar takes int, so larger values are clamped: 4,294,967,295 becomes 2,147,483,647.
int BarValue(std::uint32_t value) {
    return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

bool UpgradePanel::EnterUpgrading() {
    for (QCheckBox* box : w_.device_boxes) {
        box->setEnabled(false);
    }
    // Always reports that the upgrade may go on.
    return true;
}

void UpgradePanel::LeaveUpgrading() {
    for (QCheckBox* box : w_.device_boxes) {
        box->setEnabled(true);
    }
}

void UpgradePanel::ShowProgress(firmware::UpgradeStep step, std::uint32_t maximum) {
    w_.step->setText(Text(firmware::upgrade_text::TextsOf(step).label));
    w_.bar->setMaximum(BarValue(maximum));
    w_.bar->setValue(0);
    w_.panel->show();
    w_.timer->start();
    StepBegun(step);
}

// An empty caption leaves the panel's title as it was; the callback runs only when one was given.
void UpgradePanel::StepBegun(firmware::UpgradeStep step) {
    const std::string_view caption = firmware::upgrade_text::TextsOf(step).caption;
    if (!caption.empty()) {
        w_.panel->setTitle(Text(caption));
    }
    if (step_begun_) {
        step_begun_(step);
    }
}

void UpgradePanel::SetProgressPosition(std::uint32_t position) {
    w_.bar->setValue(BarValue(position));
}

void UpgradePanel::HideProgress() {
    w_.timer->stop();
    w_.panel->hide();
}

}  // namespace raid::ui
