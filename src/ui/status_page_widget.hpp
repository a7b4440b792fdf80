#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <array>

#include "pages/status_page.hpp"
#include "ui/image_button.hpp"

namespace raid::ui {

// The status page: the selected enclosure's mode, capacity, firmware, fan and temperature,
// both drives with their pictures, and the status text between them. It shows what the
// status page logic computed and nothing else.
class StatusPageWidget final : public QWidget {
    Q_OBJECT

  public:
    explicit StatusPageWidget(QWidget* parent);

    // Copies the computed texts, colours and states into the controls; unchanged texts are
    // not set again.
    void Show(const pages::StatusPageLabels& labels, const pages::StatusFrame& frame);
    void SetDetecting(const QString& text, bool visible);

    ImageButton* tab(int device) { return tabs_[static_cast<std::size_t>(device)]; }
    ImageButton* log_button() { return log_button_; }
    QCheckBox* buzzer_box() { return buzzer_; }

  private:
    struct DriveColumn {
        QLabel* heading = nullptr;
        QLabel* picture = nullptr;
        QLabel* capacity_caption = nullptr;
        QLabel* capacity = nullptr;
        QLabel* model = nullptr;
        QLabel* smart = nullptr;  // the overall SMART verdict
        pages::DriveLook look = pages::DriveLook::kInService;
    };

    QLabel* AddLabel(const QString& name, const QString& text, const QRect& at);
    void ShowVerdict(const pages::VerdictLine& verdict);
    void ShowDrive(DriveColumn& column, const pages::DriveLabels& labels);

    std::array<ImageButton*, 2> tabs_{};
    std::array<bool, 2> tab_yellow_{false, false};
    QLabel* mode_ = nullptr;
    QLabel* system_capacity_ = nullptr;
    QLabel* firmware_ = nullptr;
    QFrame* sensors_ = nullptr;
    QLabel* fan_ = nullptr;
    QLabel* temperature_ = nullptr;
    QLabel* rpm_unit_ = nullptr;
    QLabel* temperature_unit_ = nullptr;
    QLabel* verdict_ = nullptr;  // the enclosure's state in words, with what to do
    qreal verdict_base_point_size_ = 0;
    QLabel* centre_ = nullptr;
    QLabel* detecting_ = nullptr;
    std::array<DriveColumn, 2> drives_{};
    QCheckBox* buzzer_ = nullptr;
    ImageButton* log_button_ = nullptr;
};

// The colour a computed text colour stands for.
QColor ColourOf(pages::TextColour colour, const QPalette& palette);

}  // namespace raid::ui
