/*
 * Builds the status page's controls at fixed positions and copies a computed view into them. The
 * constructor creates the device tabs, the three rows, the sensor panel, both drive columns, the
 * verdict box, the centre text, the buzzer box and the log button, and hides those that Show
 * switches on. Show takes the page labels and the tab frame, sets a text or colour only when it
 * differs, and hands each drive to ShowDrive and the verdict to ShowVerdict. State kept between
 * calls is each tab's highlight, each drive's last look and the verdict's starting font size, so
 * pixmaps and fonts are rebuilt only on a change.
 */
#include "ui/status_page_widget.hpp"

#include "ui/pictures.hpp"

namespace raid::ui {

namespace {

// Where the page's controls stand, in the page's own pixels.
constexpr int kTabWidth = 55;
constexpr int kTabGap = 1;
constexpr int kCaptionX = 12;
constexpr int kValueX = 140;
constexpr int kRowTop = 42;
constexpr int kRowStep = 24;
constexpr int kRowHeight = 22;
constexpr QRect kSensorPanel{300, 38, 180, 56};
// The verdict in words, between the rows above and the drives.
constexpr QRect kVerdict{12, 114, 466, 56};
// Top of the drive pictures: each heading sits 22 px above it, and the capacity row starts 8 px
// below the picture.
constexpr int kDriveTop = 196;
// Left edges of the two drive columns; the second ends at 252 + 226 = 478, the same right edge as
// the verdict box (12 + 466).
constexpr std::array<int, 2> kDriveColumnX{12, 252};
constexpr int kDriveColumnWidth = 226;
constexpr QRect kCentre{150, 206, 190, 100};
constexpr int kBuzzerTop = 412;
constexpr int kLogButtonTop = 388;
// How much smaller than the page's font a long verdict may be set.
constexpr qreal kSmallestVerdictScale = 0.7;

// A verdict's colours: a light background and a strong edge and text.
struct ToneColours {
    QColor background;
    QColor edge;
};
// Grey, and any value not listed, falls through to the grey pair after the switch.
ToneColours ColoursOf(model::HealthTone tone) {
    switch (tone) {
        case model::HealthTone::kGreen:
            return {QColor(226, 243, 226), QColor(0, 128, 0)};
        case model::HealthTone::kYellow:
            return {QColor(255, 243, 204), QColor(176, 120, 0)};
        case model::HealthTone::kRed:
            return {QColor(253, 224, 224), QColor(200, 0, 0)};
        case model::HealthTone::kGrey:
            break;
    }
    return {QColor(232, 232, 232), QColor(96, 96, 96)};
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Skips setText when the text is unchanged, so a refresh with the same values leaves the label as
// it was.
void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

// Only the Active WindowText colour is compared, but both Active and Inactive are set so the
// colour holds when the window loses focus.
void SetColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    if (palette.color(QPalette::Active, QPalette::WindowText) != colour) {
        palette.setColor(QPalette::Active, QPalette::WindowText, colour);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, colour);
        label->setPalette(palette);
    }
}

// kEmpty, and any value not listed, gives the empty-bay picture.
DrivePicture PictureOf(pages::DriveLook look) {
    switch (look) {
        case pages::DriveLook::kInService:
            return DrivePicture::kInService;
        case pages::DriveLook::kInserted:
            return DrivePicture::kInserted;
        case pages::DriveLook::kFailed:
            return DrivePicture::kFailed;
        case pages::DriveLook::kRebuilding:
            return DrivePicture::kRebuilding;
        case pages::DriveLook::kEmpty:
            break;
    }
    return DrivePicture::kEmpty;
}

}  // namespace

// kDefault falls back to the WindowText colour of the palette passed in; callers pass the page's
// own palette.
QColor ColourOf(pages::TextColour colour, const QPalette& palette) {
    switch (colour) {
        case pages::TextColour::kNavy:
            return QColor(0, 0, 128);
        case pages::TextColour::kRed:
            return QColor(200, 0, 0);
        case pages::TextColour::kBlue:
            return QColor(0, 0, 255);
        case pages::TextColour::kMaroon:
            return QColor(128, 0, 0);
        case pages::TextColour::kDefault:
            break;
    }
    return palette.color(QPalette::WindowText);
}

// The label is a child of the page, so Qt deletes it with the page; coordinates are in page
// pixels.
QLabel* StatusPageWidget::AddLabel(const QString& name, const QString& text, const QRect& at) {
    auto* label = new QLabel(text, this);
    label->setObjectName(name);
    label->setGeometry(at);
    // The enclosure's texts are shown as they are, never taken for markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The device pixel ratio is read once for every pixmap built here; later updates read it again.
StatusPageWidget::StatusPageWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("TabSheet_Status");
    const qreal dpr = devicePixelRatioF();
    for (int device = 0; device < 2; ++device) {
        auto* tab = new ImageButton(QStringLiteral("Image0_D%1").arg(device + 1),
                                    QStringLiteral("Device%1").arg(device + 1), this);
        // Tabs sit side by side: device 0 at x 0, device 1 at x 56 (55 + 1).
        tab->setGeometry(device * (kTabWidth + kTabGap), 0, kTabWidth, kDeviceTabSize.height());
        tab->SetPicture(DeviceTabPixmap(device, Highlight::kWhite, dpr));
        tab->hide();
        tabs_[static_cast<std::size_t>(device)] = tab;
    }

    // Each row names its caption label, its caption text, its value label, and the member that
    // receives the value label.
    const struct {
        const char* caption_name;
        const char* caption;
        const char* value_name;
        QLabel** value;
    } rows[] = {
        {"Label43", "Mode:", "Label17", &mode_},
        {"Label44", "System Capacity:", "Label27", &system_capacity_},
        {"Label47", "Firmware Version:", "Label48", &firmware_},
    };
    // Rows start at 42 and step by 24: Mode at 42, System Capacity at 66, Firmware Version at 90.
    int top = kRowTop;
    for (const auto& row : rows) {
        // The caption is 128 px wide (140 − 12), so it ends where the value column begins.
        AddLabel(row.caption_name, row.caption,
                 QRect(kCaptionX, top, kValueX - kCaptionX, kRowHeight));
        *row.value = AddLabel(row.value_name, QString(), QRect(kValueX, top, 150, kRowHeight));
        QFont bold = (*row.value)->font();
        bold.setBold(true);
        (*row.value)->setFont(bold);
        top += kRowStep;
    }

    sensors_ = new QFrame(this);
    sensors_->setObjectName("Panel11");
    sensors_->setFrameShape(QFrame::StyledPanel);
    sensors_->setGeometry(kSensorPanel);
    auto* fan_picture = new QLabel(sensors_);
    fan_picture->setObjectName("Image1");
    fan_picture->setPixmap(SensorPixmap(dpr));
    fan_picture->setGeometry(6, 4, kSensorSize.width(), kSensorSize.height());
    // These labels are children of the sensor panel, so their rectangles are relative to the
    // panel, and unlike AddLabel they keep Qt's default text format.
    const auto panel_label = [&](const char* name, const QString& text, QRect at) {
        auto* label = new QLabel(text, sensors_);
        label->setObjectName(name);
        label->setGeometry(at);
        return label;
    };
    panel_label("Label4", "Fan:", QRect(36, 4, 50, 22));
    fan_ = panel_label("Label5", QString(), QRect(80, 4, 58, 22));
    fan_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rpm_unit_ = panel_label("Label15", "RPM", QRect(142, 4, 36, 22));
    panel_label("Label6", "Temperature:", QRect(36, 28, 96, 22));
    temperature_ = panel_label("Label7", QString(), QRect(118, 28, 42, 22));
    temperature_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    temperature_unit_ =
        panel_label("Label_TempUnit", QStringLiteral("\u00B0C"), QRect(162, 28, 16, 22));
    // The panel stays hidden until Show gets fan_panel_visible.
    sensors_->hide();

    for (std::size_t drive = 0; drive < drives_.size(); ++drive) {
        DriveColumn& column = drives_[drive];
        const int x = kDriveColumnX[drive];
        const QString number = QString::number(drive + 1);
        column.heading = AddLabel(drive == 0 ? "Label45" : "Label46", "HDD" + number,
                                  QRect(x, kDriveTop - 22, kDriveColumnWidth, 20));
        // The first heading is left-aligned and the second right-aligned, so both sit at the
        // page's outer edges.
        column.heading->setAlignment(drive == 0 ? Qt::AlignLeft : Qt::AlignRight);
        QFont heading = column.heading->font();
        heading.setBold(true);
        column.heading->setFont(heading);
        // The first picture sits at its column's left edge; the second is flush with its column's
        // right edge (252 + 226 − picture width).
        column.picture = AddLabel(drive == 0 ? "Image4" : "Image5", QString(),
                                  QRect(drive == 0 ? x : x + kDriveColumnWidth - kDriveSize.width(),
                                        kDriveTop, kDriveSize.width(), kDriveSize.height()));
        column.picture->setPixmap(DrivePixmap(DrivePicture::kEmpty, dpr));
        // The recorded look must match the empty picture just set, since ShowDrive redraws only
        // when the look differs; the struct's default of kInService would otherwise leave an
        // in-service drive showing as empty.
        column.look = pages::DriveLook::kEmpty;
        const int below = kDriveTop + kDriveSize.height() + 8;
        column.capacity_caption = AddLabel(drive == 0 ? "Label49" : "Label50", "Capacity",
                                           QRect(x, below, 70, kRowHeight));
        column.capacity = AddLabel(drive == 0 ? "Label25" : "Label26", QString(),
                                   QRect(x + 72, below, kDriveColumnWidth - 72, kRowHeight));
        column.capacity->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        column.model = AddLabel(drive == 0 ? "Label51" : "Label52", QString(),
                                QRect(x, below + kRowStep, kDriveColumnWidth, 2 * kRowHeight));
        column.model->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column.model->setWordWrap(true);
        // The SMART line sits under the two-line model label: below + 24 + 44 + 2.
        column.smart = AddLabel(
            drive == 0 ? "Label_SMART1" : "Label_SMART2", QString(),
            QRect(x, below + kRowStep + 2 * kRowHeight + 2, kDriveColumnWidth, kRowHeight));
        // This overrides AddLabel's plain text; ShowDrive escapes the enclosure's words before
        // putting them into markup.
        column.smart->setTextFormat(Qt::RichText);  // the verdict in its colour
        column.smart->setToolTip(
            "The drive's overall SMART verdict; the SMART page has the "
            "attributes");
    }

    verdict_ = AddLabel("Label_Verdict", QString(), kVerdict);
    verdict_->setWordWrap(true);
    verdict_->setTextFormat(Qt::RichText);
    verdict_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Remembered before any shrinking, because ShowVerdict starts from this size on every call.
    verdict_base_point_size_ = verdict_->font().pointSizeF();
    verdict_->hide();

    centre_ = AddLabel("Label18", QString(), kCentre);
    centre_->setAlignment(Qt::AlignCenter);
    QFont centre_font = centre_->font();
    centre_font.setBold(true);
    // The centre text is bold and a quarter larger than the page font.
    centre_font.setPointSizeF(centre_font.pointSizeF() * 1.25);
    centre_->setFont(centre_font);

    detecting_ = AddLabel("StaticText1", "Drive detecting", QRect(100, 232, 290, 40));
    detecting_->setAlignment(Qt::AlignCenter);
    QFont detecting_font = detecting_->font();
    detecting_font.setBold(true);
    detecting_font.setPointSizeF(detecting_font.pointSizeF() * 1.4);
    detecting_->setFont(detecting_font);

    buzzer_ = new QCheckBox("Buzzer Mute", this);
    buzzer_->setObjectName("CheckBox5");
    buzzer_->setGeometry(kCaptionX, kBuzzerTop, 160, 24);
    buzzer_->hide();

    log_button_ = new ImageButton("Image0_Log", "Event log", this);
    // The button's right edge stands 12 px left of x 490; it is 4 px taller than its picture.
    log_button_->setGeometry(490 - kLogButtonSize.width() - 12, kLogButtonTop,
                             kLogButtonSize.width(), kLogButtonSize.height() + 4);
    log_button_->SetPicture(LogButtonPixmap(dpr));
    log_button_->hide();

    // Controls of the page that this console never shows.
    const struct {
        const char* name;
        const char* caption;
    } hidden[] = {{"Button3", "Start P0 Scan"},
                  {"Button4", "Start P1 Scan"},
                  {"Button5", "<<"},
                  {"Button6", ">>"}};
    // These buttons get their names and captions but are never shown, and no member keeps them.
    for (const auto& control : hidden) {
        auto* button = new QPushButton(control.caption, this);
        button->setObjectName(control.name);
        button->hide();
    }
    AddLabel("StaticText10", QString(), QRect(0, 0, 10, 10))->hide();
}

// The text is stored even while hidden; the label shows only when asked to and the text has a
// non-blank character, so "  " stays hidden.
void StatusPageWidget::SetDetecting(const QString& text, bool visible) {
    SetText(detecting_, text);
    detecting_->setVisible(visible && !text.trimmed().isEmpty());
}

// Capacity and model are trimmed before comparison, so surrounding spaces from the enclosure never
// count as a change.
void StatusPageWidget::ShowDrive(DriveColumn& column, const pages::DriveLabels& labels) {
    SetText(column.capacity, FromUtf8(labels.capacity).trimmed());
    SetText(column.model, FromUtf8(labels.model).trimmed());
    SetColour(column.capacity, ColourOf(labels.capacity_colour, palette()));
    column.capacity->setEnabled(labels.capacity_enabled);
    column.model->setEnabled(labels.model_enabled);
    // The verdict in its colour after the caption.
    const QString smart = labels.smart.empty()
                              ? QString()
                              : QStringLiteral("SMART: <b><span style=\"color:%1\">%2</span></b>")
                                    .arg(ColourOf(labels.smart_colour, palette()).name(),
                                         FromUtf8(labels.smart).trimmed().toHtmlEscaped());
    // An empty verdict gives an empty string, clearing the line; otherwise the trimmed verdict is
    // escaped, so a "<" in it shows as it is, and its colour goes in as a #rrggbb name.
    SetText(column.smart, smart);
    // The picture is rebuilt only when the look changes, at the current pixel ratio.
    if (column.look != labels.look) {
        column.look = labels.look;
        column.picture->setPixmap(DrivePixmap(PictureOf(labels.look), devicePixelRatioF()));
    }
}

void StatusPageWidget::Show(const pages::StatusPageLabels& labels,
                            const pages::StatusFrame& frame) {
    for (std::size_t device = 0; device < tabs_.size(); ++device) {
        ImageButton* tab = tabs_[device];
        tab->setVisible(frame.tabs_visible[device]);
        tab->setToolTip(FromUtf8(frame.descriptions[device]));
        // A tab's picture is rebuilt when its highlight flips or while the button's size hint is
        // still empty.
        if (tab_yellow_[device] != frame.tab_selected[device] || tab->sizeHint().isEmpty()) {
            tab_yellow_[device] = frame.tab_selected[device];
            tab->SetPicture(DeviceTabPixmap(
                static_cast<int>(device),
                tab_yellow_[device] ? Highlight::kYellow : Highlight::kWhite, devicePixelRatioF()));
        }
    }
    SetText(mode_, FromUtf8(labels.mode));
    SetText(system_capacity_, FromUtf8(labels.system_capacity));
    SetText(firmware_, FromUtf8(labels.firmware));
    SetText(fan_, FromUtf8(labels.fan));
    SetText(temperature_, FromUtf8(labels.temperature));
    // A value that could not be read is a word, without a unit after it.
    rpm_unit_->setVisible(labels.sensors_known);
    temperature_unit_->setVisible(labels.sensors_known);
    temperature_->setGeometry(labels.sensors_known ? QRect(118, 28, 42, 22)
                                                   : QRect(118, 28, 58, 22));
    SetColour(fan_, ColourOf(labels.fan_colour, palette()));
    SetColour(temperature_, ColourOf(labels.temperature_colour, palette()));
    sensors_->setVisible(labels.fan_panel_visible);
    buzzer_->setVisible(labels.buzzer_visible);
    // The box is set only when its state differs from the computed one.
    if (buzzer_->isChecked() != labels.buzzer_checked) {
        buzzer_->setChecked(labels.buzzer_checked);
    }
    buzzer_->setEnabled(labels.buzzer_enabled);
    // Drive columns and labels.drives are matched by index, drive 0 to the left column.
    for (std::size_t drive = 0; drive < drives_.size(); ++drive) {
        ShowDrive(drives_[drive], labels.drives[drive]);
    }
    SetText(centre_, FromUtf8(labels.centre));
    log_button_->setVisible(labels.log_image_visible);
    ShowVerdict(labels.verdict);
}

// A hidden verdict returns at once, leaving the last text, style and font in place for when it
// shows again.
void StatusPageWidget::ShowVerdict(const pages::VerdictLine& verdict) {
    verdict_->setVisible(verdict.visible);
    if (!verdict.visible) {
        return;
    }
    const ToneColours colours = ColoursOf(verdict.tone);
    // The verdict box gets the tone's light background and a 5 px left bar in its strong colour;
    // the sheet is set again only when it changes.
    const QString style = QStringLiteral(
                              "QLabel { background-color: %1; border-left: 5px solid %2; "
                              "padding-left: 6px; }")
                              .arg(colours.background.name(), colours.edge.name());
    if (verdict_->styleSheet() != style) {
        verdict_->setStyleSheet(style);
    }
    // The verdict is bold in the edge colour; any action follows on a second line in normal
    // weight, both escaped.
    QString text = QStringLiteral("<b><span style=\"color:%1\">%2</span></b>")
                       .arg(colours.edge.name(), FromUtf8(verdict.text).toHtmlEscaped());
    if (!verdict.action.empty()) {
        text += "<br>" + FromUtf8(verdict.action).toHtmlEscaped();
    }
    SetText(verdict_, text);
    // A long verdict (two drives with SMART trouble) is set smaller until it fits its box.
    QFont font = verdict_->font();
    // Starting again from the base size lets a short verdict after a long one return to full size.
    font.setPointSizeF(verdict_base_point_size_);
    verdict_->setFont(font);
    // Shrinks by 0.5 pt while the wrapped text is taller than the box, until the size is no longer
    // above 70% of the base. With a 9 pt base, the sizes run 9, 8.5 … 6.5, 6.0, and 6.0 is not
    // above 6.3, so the loop stops there even if the text still overflows.
    while (verdict_->heightForWidth(verdict_->width()) > verdict_->height() &&
           font.pointSizeF() > verdict_base_point_size_ * kSmallestVerdictScale) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        verdict_->setFont(font);
    }
    // The tooltip carries the full plain text, verdict and action on separate lines, at any font
    // size.
    verdict_->setToolTip(FromUtf8(verdict.text) +
                         (verdict.action.empty() ? QString() : "\n" + FromUtf8(verdict.action)));
}

}  // namespace raid::ui
