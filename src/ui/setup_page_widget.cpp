/*
 * Builds the Setup page: a group of period radio buttons, day and hour combo boxes shown only for
 * the user period, a Set button, wait and period labels, and a hidden progress bar. The
 * constructor lays everything out at fixed positions. Enter then writes the captions, the lists
 * and the checked button from the page logic's entry, and calls ShowSchedule, which fills the
 * texts and reveals the Set button. selection reads the group's checked id back as a PeriodChoice.
 */
#include "ui/setup_page_widget.hpp"

#include <QGroupBox>

#include <algorithm>

#include "ui/pages.hpp"

namespace raid::ui {

namespace {

// Radio button i stands at top kChoiceTop + i * kChoiceStep inside the box: button 2 at 26 + 2 *
// 28 = 82.
constexpr QSize kSetButtonSize{90, 34};
constexpr int kChoiceTop = 26;
constexpr int kChoiceStep = 28;

// The buttons' names, in the order of model::PeriodChoice.
constexpr std::array<const char*, model::kPresetChoices + 1> kChoiceNames{
    "RadioButton_10min", "RadioButton_30min", "RadioButton_1Hour", "RadioButton_3Hour",
    "RadioButton1"};

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Refills the box and selects its first item; on an empty list no item is current, which
// selection() clamps to index 0.
void Fill(QComboBox* box, const std::vector<std::string>& items) {
    box->clear();
    for (const std::string& item : items) {
        box->addItem(FromUtf8(item));
    }
    box->setCurrentIndex(0);
}

}  // namespace

SetupPageWidget::SetupPageWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("TabSheet_Setup");
    AddPageTitle(this, "Schedule Backup");
    auto* note = new QLabel(
        "The enclosure copies the first drive to the second at the period chosen here.", this);
    note->setObjectName("Label_Setup_Note");
    note->setWordWrap(true);
    note->setGeometry(kPageMargin, 42, kPageWidth - 2 * kPageMargin, 36);

    auto* box = new QGroupBox("Schedule Backup Period", this);
    box->setObjectName("GroupBox_Period");
    box->setGeometry(kPageMargin, 82, kPageWidth - 2 * kPageMargin, 180);
    group_ = new QButtonGroup(this);
    // Each button's id in the group is its index, so checkedId maps straight onto PeriodChoice.
    for (std::size_t choice = 0; choice < choices_.size(); ++choice) {
        auto* button = new QRadioButton(box);
        button->setObjectName(kChoiceNames[choice]);
        button->setGeometry(16, kChoiceTop + static_cast<int>(choice) * kChoiceStep, 130, 24);
        group_->addButton(button, static_cast<int>(choice));
        choices_[choice] = button;
    }
    // These two captions hold until Enter writes the layout's captions over them.
    choices_[0]->setText("Off");
    choices_.back()->setText("User Period");
    // The day and hour controls sit on the row of the last button (index kPresetChoices): with a
    // last index of 4 that is 26 + 4 * 28 = 138.
    const int user_top = kChoiceTop + static_cast<int>(model::kPresetChoices) * kChoiceStep;
    days_ = new QComboBox(box);
    days_->setObjectName("ComboBox1");
    days_->setGeometry(150, user_top, 64, 24);
    day_caption_ = new QLabel("Day - ", box);
    day_caption_->setObjectName("Label66");
    day_caption_->setGeometry(218, user_top, 44, 24);
    hours_ = new QComboBox(box);
    hours_->setObjectName("ComboBox2");
    hours_->setGeometry(266, user_top, 64, 24);
    hour_caption_ = new QLabel("Hour", box);
    hour_caption_->setObjectName("Label67");
    hour_caption_->setGeometry(334, user_top, 44, 24);
    // Before any entry the days list comes from default schedule facts; the hours list stays empty
    // until Enter fills it.
    Fill(days_, model::UserPeriodDays(model::ScheduleFacts{}.hours_per_unit));
    ShowUserPeriod(false);
    // Any click decides the user controls' visibility: only the user-period button shows them.
    connect(group_, &QButtonGroup::idClicked, this,
            [this](int id) { ShowUserPeriod(id == static_cast<int>(model::PeriodChoice::kUser)); });

    set_ = NewActionButton(this, "Image1_Set", "Set", "Send the chosen period to the enclosure",
                           kSetButtonSize);
    set_->move(kPageWidth - kPageMargin - kSetButtonSize.width(), 272);
    wait_ = new QLabel(this);
    wait_->setObjectName("Label_Backup_mess");
    wait_->setGeometry(kPageMargin, 314, kPageWidth - 2 * kPageMargin, 22);
    period_ = new QLabel(this);
    period_->setObjectName("Label_Backep_Period");
    period_->setGeometry(kPageMargin, 338, kPageWidth - 2 * kPageMargin, 22);
    QFont bold = period_->font();
    bold.setBold(true);
    period_->setFont(bold);
    // The wait text and the Set button stay hidden until ShowSchedule has a schedule to show.
    wait_->hide();
    set_->hide();

    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar2");
    progress_->setGeometry(kPageMargin, 380, kPageWidth - 2 * kPageMargin, 22);
    progress_->hide();
}

void SetupPageWidget::ShowUserPeriod(bool shown) {
    for (QWidget* control :
         {static_cast<QWidget*>(days_), static_cast<QWidget*>(hours_),
          static_cast<QWidget*>(day_caption_), static_cast<QWidget*>(hour_caption_)}) {
        control->setVisible(shown);
    }
}

void SetupPageWidget::Enter(const pages::SchedulePageEntry& entry) {
    // The layout must not have more captions than there are buttons; buttons without a caption
    // keep their old text.
    for (std::size_t choice = 0; choice < entry.layout.captions.size(); ++choice) {
        choices_[choice]->setText(FromUtf8(entry.layout.captions[choice]));
    }
    choices_.back()->setVisible(entry.layout.user_period_visible);
    // With the user period hidden, the combo boxes keep whatever lists they held.
    if (entry.layout.user_period_visible) {
        Fill(days_, entry.layout.days);
        Fill(hours_, entry.layout.hours);
    }
    const pages::PeriodSelection& selection = entry.selection;
    // at() throws on a choice beyond the buttons instead of writing out of range.
    choices_.at(static_cast<std::size_t>(selection.choice))->setChecked(true);
    const bool user = selection.choice == model::PeriodChoice::kUser;
    if (user) {
        days_->setCurrentIndex(static_cast<int>(selection.day));
        hours_->setCurrentIndex(static_cast<int>(selection.hour));
    }
    // The day and hour controls are shown exactly when the entry's choice is the user period.
    ShowUserPeriod(user);
    ShowSchedule(entry.display);
}

void SetupPageWidget::ShowSchedule(const pages::ScheduleDisplay& display) {
    wait_->setText(FromUtf8(display.wait));
    period_->setText(FromUtf8(display.period));
    wait_->show();
    set_->show();
}

std::optional<pages::PeriodSelection> SetupPageWidget::selection() const {
    const int checked = group_->checkedId();
    // No button is checked before the first Enter, so the group answers -1.
    if (checked < 0) {
        return std::nullopt;
    }
    pages::PeriodSelection selection;
    selection.choice = static_cast<model::PeriodChoice>(checked);
    if (selection.choice == model::PeriodChoice::kUser) {
        // An empty combo box reports -1, clamped here to 0.
        selection.day = static_cast<std::size_t>(std::max(0, days_->currentIndex()));
        selection.hour = static_cast<std::size_t>(std::max(0, hours_->currentIndex()));
    }
    return selection;
}

}  // namespace raid::ui
