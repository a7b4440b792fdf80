#pragma once

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QWidget>

#include <array>
#include <optional>

#include "model/enclosure_settings.hpp"
#include "pages/schedule_page.hpp"
#include "ui/image_button.hpp"

namespace raid::ui {

// The Setup page: the schedule-backup period of the shown enclosure. It shows the choices and
// the schedule the page logic computed; the window sends the Set button's command.
class SetupPageWidget final : public QWidget {
    Q_OBJECT

  public:
    explicit SetupPageWidget(QWidget* parent);

    // Entering the page: the enclosure's choices, the button of its period, its schedule.
    void Enter(const pages::SchedulePageEntry& entry);
    void ShowSchedule(const pages::ScheduleDisplay& display);
    // The button chosen, with the day and hour of a user period; none before the first entry.
    std::optional<pages::PeriodSelection> selection() const;

    ImageButton* set_button() { return set_; }
    QProgressBar* progress() { return progress_; }

  private:
    void ShowUserPeriod(bool shown);

    // In the order of model::PeriodChoice: off, the three presets, the user period.
    std::array<QRadioButton*, model::kPresetChoices + 1> choices_{};
    QButtonGroup* group_ = nullptr;
    QLabel* day_caption_ = nullptr;   // Label66
    QLabel* hour_caption_ = nullptr;  // Label67
    QComboBox* days_ = nullptr;       // ComboBox1
    QComboBox* hours_ = nullptr;      // ComboBox2
    ImageButton* set_ = nullptr;      // Image1_Set
    QLabel* wait_ = nullptr;          // Label_Backup_mess
    QLabel* period_ = nullptr;        // Label_Backep_Period
    QProgressBar* progress_ = nullptr;
};

}  // namespace raid::ui
