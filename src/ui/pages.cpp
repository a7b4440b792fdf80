/*
 * Builds the Firmware Upgrade and About pages as child widgets placed at fixed pixel positions
 * inside a page of width kPageWidth. Each page starts with NewPage, which names the page and adds
 * its title, then creates its controls as children, so the page owns them through Qt's parent
 * chain. MakeFirmwarePage hands back a FirmwarePage holding pointers to the controls the window
 * drives later. It leaves the device tabs and the progress panel hidden and both action buttons
 * disabled. The About page only shows fixed product texts and the enclosure picture.
 */
#include "ui/pages.hpp"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include "pages/product_texts.hpp"
#include "ui/image_button.hpp"
#include "ui/pictures.hpp"

namespace raid::ui {

namespace {

constexpr int kMargin = kPageMargin;
// Shared by Load and Upgrade; Upgrade sits one button width plus a 12 pixel gap to the right of
// Load, at x = 12 + 110 + 12 = 134.
constexpr QSize kFirmwareActionSize{110, 34};

// The object name is set before AddPageTitle runs, because the title takes its own name from the
// page's name: "TabSheet_About" gives "TabSheet_About_Title".
QWidget* NewPage(const char* name, const QString& title, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    AddPageTitle(page, title);
    return page;
}

// Uses the view's explicit size, so the text need not end in a null byte; each byte becomes one
// Latin-1 character.
QString Latin(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QLabel* AddPageTitle(QWidget* page, const QString& title) {
    auto* heading = new QLabel(title, page);
    heading->setObjectName(page->objectName() + "_Title");
    QFont font = heading->font();
    font.setBold(true);
    // The title is set 1.3 times the default point size, the same scale as the About page's
    // product line.
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    // The title spans the page less a margin on each side: 490 - 2 * 12 = 466 pixels wide.
    heading->setGeometry(kMargin, 8, kPageWidth - 2 * kMargin, 30);
    return heading;
}

FirmwarePage MakeFirmwarePage(QWidget* parent) {
    FirmwarePage made;
    QWidget* page = NewPage("TabSheet_FWUpg", "Firmware Upgrade", parent);
    // Read once, so every picture on the page is drawn at the page's pixel density.
    const qreal dpr = page->devicePixelRatioF();
    for (int device = 0; device < 2; ++device) {
        auto* tab = new ImageButton(QStringLiteral("Image2_D%1").arg(device + 1),
                                    QStringLiteral("Device%1").arg(device + 1), page);
        // The tabs sit 56 pixels apart, so D1 starts at x = 12 and D2 at x = 68.
        tab->setGeometry(kMargin + device * 56, 44, kDeviceTabSize.width(),
                         kDeviceTabSize.height());
        // D1 is drawn selected (yellow) and D2 unselected (white) at first.
        tab->SetPicture(
            DeviceTabPixmap(device, device == 0 ? Highlight::kYellow : Highlight::kWhite, dpr));
        tab->hide();
        made.device_tabs[static_cast<std::size_t>(device)] = tab;
    }
    auto* caption = new QLabel("Firmware Version:", page);
    caption->setObjectName("Label53");
    caption->setGeometry(kMargin, 86, 130, 22);
    auto* version = new QLabel(page);
    version->setObjectName("Label54");
    version->setGeometry(kMargin + 132, 86, 200, 22);
    auto* file = new QLineEdit(page);
    file->setObjectName("Edit9");
    // Read-only, so the user cannot type a path into it by hand.
    file->setReadOnly(true);
    file->setPlaceholderText("Choose a firmware file with Load...");
    file->setGeometry(kMargin, 124, kPageWidth - 2 * kMargin, 26);
    auto* load = NewActionButton(page, "Image2_Load", "Load...",
                                 "Choose a firmware file and check it", kFirmwareActionSize);
    auto* upgrade = NewActionButton(page, "Image2_Upgrade", "Upgrade",
                                    "Save the current firmware, then write the chosen file",
                                    kFirmwareActionSize);
    load->move(kMargin, 166);
    upgrade->move(kMargin + kFirmwareActionSize.width() + 12, 166);
    // Both actions start disabled.
    load->setEnabled(false);
    upgrade->setEnabled(false);
    // The step in the panel's title, what is done in its label.
    auto* panel = new QGroupBox(page);
    panel->setObjectName("Panel1");
    panel->setGeometry(kMargin, 300, kPageWidth - 2 * kMargin, 84);
    auto* step = new QLabel(panel);
    step->setObjectName("Label12");
    // The step label and the bar keep a 10 pixel inset on each side of the panel: 466 - 20 = 446
    // pixels wide.
    step->setGeometry(10, 24, panel->width() - 20, 22);
    auto* progress = new QProgressBar(panel);
    progress->setObjectName("ProgressBar1");
    progress->setGeometry(10, 50, panel->width() - 20, 22);
    // The step panel starts hidden.
    panel->hide();
    made.page = page;
    made.version = version;
    made.load = load;
    made.upgrade = upgrade;
    made.file = file;
    made.panel = panel;
    made.step = step;
    made.progress = progress;
    return made;
}

QWidget* MakeAboutPage(QWidget* parent) {
    QWidget* page = NewPage("TabSheet_About", "About", parent);
    auto* picture = new QLabel(page);
    picture->setObjectName("Image_Background");
    picture->setPixmap(EnclosurePixmap(page->devicePixelRatioF()));
    // Centred across the page: x = (490 - enclosure width) / 2.
    picture->setGeometry((kPageWidth - kEnclosureSize.width()) / 2, 70, kEnclosureSize.width(),
                         kEnclosureSize.height());
    auto* about = new QLabel(Latin(pages::kAboutText), page);
    about->setObjectName("Label63");
    about->setAlignment(Qt::AlignCenter);
    QFont font = about->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    about->setFont(font);
    about->setGeometry(kMargin, 150, kPageWidth - 2 * kMargin, 30);
    auto* version = new QLabel(Latin(pages::kVersionText), page);
    version->setObjectName("Label65");
    version->setAlignment(Qt::AlignCenter);
    version->setGeometry(kMargin, 184, kPageWidth - 2 * kMargin, 24);
    // These three labels carry only their names; they get no text or picture and stay hidden.
    for (const char* hidden : {"Label61", "Label62", "Image4_Logo"}) {
        auto* label = new QLabel(page);
        label->setObjectName(hidden);
        label->hide();
    }
    return page;
}

}  // namespace raid::ui
