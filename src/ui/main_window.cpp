/*
 * Builds the console's main window and keeps it in step with the monitoring engine: a side menu of
 * page images, a stack of pages, a five-panel status bar and a tray icon. What the pages show
 * comes from page_, smart_logic_ and upgrade_logic_. The handlers for side-menu, tab and check-box
 * clicks pass the action to one of them and then call Apply, which copies the current frame onto
 * the widgets. The constructor registers the window as the engine's view, and the destructor
 * removes it. Device changes arrive through a socket notifier, a one-second poll or, on Windows, a
 * native message.
 */
#include "ui/main_window.hpp"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSessionManager>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStatusBar>

#include "device/command_target.hpp"
#include "discovery/discovery_report.hpp"
#include "events/system_information.hpp"
#include "mail/pending_notification.hpp"
#include "model/drive_state.hpp"
#include "pages/log_viewer.hpp"
#include "pages/product_texts.hpp"
#include "pages/schedule_page.hpp"
#include "pages/window_shell.hpp"
#include "ui/event_log_window.hpp"
#include "ui/pages.hpp"
#include "ui/pictures.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace raid::ui {

namespace {

// The central widget is fixed at this size: the side bar takes the left 124 pixels and the pages
// start at 130, so the page stack is 490 by 440.
constexpr QSize kClientSize{620, 440};
constexpr int kSideBarWidth = 124;
constexpr int kPageLeft = 130;
// The side menu's slots: left 12, tops 104, 160, 216, 272, 328, 384.
constexpr int kSlotLeft = 12;
constexpr int kFirstSlotTop = 104;
constexpr int kSlotStep = 56;
// A menu set may show every page: the last slot's image stays inside the window.
static_assert(kFirstSlotTop + (static_cast<int>(pages::kPageCount) - 1) * kSlotStep +
                  kPageIconSize.height() <=
              kClientSize.height());
// Panel widths at the base font, scaled up in BuildStatusBar. The last width is not applied,
// because the last panel stretches instead.
constexpr std::array<int, 5> kPanelWidths{100, 80, 80, 100, 250};
constexpr std::size_t kPanelError = 4;      // the last operation error
constexpr std::size_t kPanelDetection = 1;  // "Detected OK" while that is true
// Interval of the fallback poll, used when the change source offers no file descriptor.
constexpr int kDeviceChangePollMs = 1000;
// The widest text the refresh writes into one of the 80-pixel panels.
constexpr char kWidestPanelText[] = "SC = 1x0101 ";
// Panel 0 holds a firmware file's byte sum whole.
constexpr char kByteSumPanelText[] = "Chksum:DDDDDDDD ";
constexpr int kPanelPadding = 8;
// Compared with the native Windows message id in nativeEvent; other builds do not use it.
constexpr std::uint32_t kDeviceChangeMessage = 0x0219;
constexpr char kSideBarStyle[] =
    "#SideBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #34475a, "
    "stop:1 #223140); } #SideBar QCheckBox { color: white; }";

// The side menu images' pictures, in the menu's order.
constexpr std::array<PageIcon, pages::kPageCount> kPageIcons{PageIcon::kStatus,   PageIcon::kSetup,
                                                             PageIcon::kFirmware, PageIcon::kEmail,
                                                             PageIcon::kSmart,    PageIcon::kAbout};

// Converts with an explicit length, so a string_view that is not null-terminated is read only up
// to its size.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MainWindow::MainWindow(Console& console, platform::UserMessages& messages)
    : console_(console),
      engine_(console.engine()),
      messages_(messages),
      page_(console.engine().state(), console.engine().commands(), console.wall_clock()),
      upgrade_logic_({console.engine().state(), console.engine().commands(), console.messages(),
                      image_files_, console.log_dir(), wall_clock_}) {
    setObjectName("TForm1");
    setWindowIcon(WindowIcon());
    auto* central = new QWidget(this);
    central->setObjectName("Central");
    setCentralWidget(central);
    // This fixed size, together with the SetFixedSize constraint on the layout below, keeps the
    // window from being resized.
    central->setFixedSize(kClientSize.width(), kClientSize.height());

    BuildSideBar(central);
    notebook_ = new QStackedWidget(central);
    notebook_->setObjectName("Notebook1");
    notebook_->setGeometry(kPageLeft, 0, kClientSize.width() - kPageLeft, kClientSize.height());
    status_page_ = new StatusPageWidget(notebook_);
    // The e-mail logic exists only when the console has both a mail service and a mail store.
    // Otherwise the e-mail page widget is given a null logic pointer.
    if (console.mail() != nullptr && console.mail_store() != nullptr) {
        email_logic_ = std::make_unique<pages::EmailPage>(
            pages::EmailPageParts{*console.mail(), *console.mail_store(), messages_,
                                  [this] { engine_.RequestMail(mail::kReloadSettings); }});
    }
    // The edited address list, outside the pages and never shown.
    auto* memo7 = new QPlainTextEdit(central);
    memo7->setObjectName("Memo7");
    memo7->hide();
    email_page_ = new EmailPageWidget(email_logic_.get(), console.host(), memo7, notebook_);
    // In page-index order: status, schedule, firmware, e-mail, about, SMART.
    setup_page_ = new SetupPageWidget(notebook_);
    const FirmwarePage firmware = MakeFirmwarePage(notebook_);
    smart_page_ = new SmartPageWidget(notebook_);
    // The order of addWidget gives each page its stack index. Apply sets that index straight from
    // page_.page(), so this order must match the Page values.
    for (QWidget* page : {static_cast<QWidget*>(status_page_), static_cast<QWidget*>(setup_page_),
                          firmware.page, static_cast<QWidget*>(email_page_),
                          MakeAboutPage(notebook_), static_cast<QWidget*>(smart_page_)}) {
        notebook_->addWidget(page);
    }
    schedule_progress_ = setup_page_->progress();
    firmware_progress_ = firmware.progress;
    upgrade_firmware_ = firmware.version;
    load_button_ = firmware.load;
    upgrade_button_ = firmware.upgrade;
    upgrade_tabs_ = firmware.device_tabs;
    firmware_file_ = firmware.file;
    // CanChooseFile is checked before the dialog opens and again in FirmwareFileChosen after it
    // closes, because the state can change while the modal dialog runs its own event loop.
    connect(load_button_, &QAbstractButton::clicked, this, [this] {
        if (!upgrade_logic_.CanChooseFile()) {
            return;
        }
        QFileDialog dialog(this, "Open", QString(), "Binary code (*.bin);;All files (*.*)");
        dialog.setObjectName("OpenDialog1");
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            FirmwareFileChosen(dialog.selectedFiles().front());
        }
    });
    connect(upgrade_button_, &QAbstractButton::clicked, this, [this] { (void)UpgradeFirmware(); });
    // Two devices, each with an upgrade tab and a status tab. The device index is captured by
    // value, so each lambda keeps its own.
    for (int device = 0; device < 2; ++device) {
        connect(upgrade_tabs_[static_cast<std::size_t>(device)], &QAbstractButton::clicked, this,
                [this, device] {
                    page_.UpgradeTabClick(static_cast<std::size_t>(device));
                    Apply();
                });
        connect(status_page_->tab(device), &QAbstractButton::clicked, this, [this, device] {
            page_.DeviceTabClick(static_cast<std::size_t>(device));
            Apply();
        });
    }
    connect(status_page_->log_button(), &QAbstractButton::clicked, this, &MainWindow::OpenEventLog);
    connect(status_page_->buzzer_box(), &QCheckBox::clicked, this, [this](bool checked) {
        page_.BuzzerBoxClick(checked);
        Apply();
    });
    connect(setup_page_->set_button(), &QAbstractButton::clicked, this,
            &MainWindow::SetBackupPeriod);
    for (std::size_t drive = 0; drive < model::kSmartDrives; ++drive) {
        connect(smart_page_->drive_button(drive), &QAbstractButton::clicked, this, [this, drive] {
            // The SMART view is rebuilt only when the logic reports a change. Whether an upgrade
            // is running is passed to the logic with the click.
            if (smart_logic_.DriveButtonClick(drive, engine_.Upgrading())) {
                RefreshSmartView();
            }
        });
    }
    connect(smart_page_, &SmartPageWidget::DumpRequested, this,
            [this] { (void)console_.DumpSmartBlocks(); });
    connect(smart_page_, &SmartPageWidget::CellSelected, this, [this](int column, int row) {
        const pages::SmartCellSelection shown = smart_logic_.SelectCell(
            static_cast<std::size_t>(column), static_cast<std::size_t>(row));
        // The selection may also put text on the error panel; the grid hint is set either way.
        if (shown.panel) {
            SetStatusPanel(static_cast<int>(kPanelError), *shown.panel);
        }
        smart_page_->SetGridHint(shown.hint);
    });
    BuildStatusBar();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Why nothing was found: every disk's reason on status panel 4, one per line in its tip.
    connect(this, &MainWindow::NothingFound, this, [this] {
        QStringList lines;
        for (const std::string& line : discovery::WhyNothingFound(engine_.published_disks())) {
            lines << FromUtf8(line);
        }
        // Joined with semicolons for the one-line panel and with line breaks for its tip, so the
        // tip lists one disk per line.
        panels_[kPanelError]->setText(lines.join(QStringLiteral("; ")));
        panels_[kPanelError]->setToolTip(lines.join(QLatin1Char('\n')));
    });

    flash_progress_timer_ = new QTimer(this);
    flash_progress_timer_->setObjectName("Timer1");
    flash_progress_timer_->setInterval(pages::kFlashProgressTimerMs);
    connect(flash_progress_timer_, &QTimer::timeout, this, &MainWindow::FlashProgressTick);
    // The upgrade panel drives the firmware page's step text, its progress bar, the flash timer
    // and the watch boxes. Each step it reports is passed on to upgrade_step_watch_, but only when
    // a watch is set.
    upgrade_panel_ = std::make_unique<UpgradePanel>(
        UpgradePanel::Widgets{firmware.panel, firmware.step, firmware.progress,
                              flash_progress_timer_, watch_boxes_},
        [this](firmware::UpgradeStep step) {
            if (upgrade_step_watch_) {
                upgrade_step_watch_(step);
            }
        });

    // Ctrl+Tab and Ctrl+Shift+Tab step through the pages the side menu shows.
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this);
    connect(next, &QShortcut::activated, this, [this] { CyclePage(1); });
    // Both key forms of Ctrl+Shift+Tab are bound to the same backward step.
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), this);
    connect(previous, &QShortcut::activated, this, [this] { CyclePage(-1); });
    auto* previous_alt = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), this);
    connect(previous_alt, &QShortcut::activated, this, [this] { CyclePage(-1); });

    // A session logout goes through SessionEnding, which can cancel it while an upgrade runs.
    connect(qApp, &QGuiApplication::commitDataRequest, this, &MainWindow::SessionEnding);

    // With a tray the console keeps watching when the window is closed; alerts become desktop
    // notifications either way.
    tray_ = new Tray(
        [this] {
            showNormal();
            raise();
            activateWindow();
        },
        [this] { (void)Quit(); }, this);
    // An alert is delivered later, on the window's thread: by then this window may be gone.
    console.set_alert_sink([tray = QPointer<Tray>(tray_)](const pages::DesktopAlert& alert) {
        if (tray != nullptr) {
            tray->Notify(alert);
        }
    });

    page_.ApplyProductTexts();
    QApplication::setApplicationDisplayName(QString());
    engine_.set_view(this);  // shows the detection text as it stands
    // The page images and the firmware buttons start disabled and stay so until
    // SetPageImagesEnabled(true) is called.
    SetPageImagesEnabled(false);
    Apply();
    WatchDeviceChanges();
}

MainWindow::~MainWindow() {
    // The alert sink and the engine's view are cleared before the console stops, so neither keeps
    // a pointer to this window.
    console_.set_alert_sink({});
    engine_.set_view(nullptr);
    console_.Stop();
}

void MainWindow::BuildSideBar(QWidget* central) {
    auto* side = new QFrame(central);
    side->setObjectName("SideBar");
    side->setGeometry(0, 0, kSideBarWidth, kClientSize.height());
    side->setStyleSheet(kSideBarStyle);
    auto* enclosure = new QLabel(side);
    enclosure->setObjectName("Image_Background_RAID");
    const QPixmap picture = EnclosurePixmap(devicePixelRatioF());
    const int width = kSideBarWidth - 16;
    // The height keeps the enclosure picture's proportions at a width of 108 pixels (124 − 16).
    // The pixmap is scaled to that size times the pixel ratio.
    const int height = width * kEnclosureSize.height() / kEnclosureSize.width();
    enclosure->setPixmap(picture.scaled(QSize(width, height) * devicePixelRatioF(),
                                        Qt::KeepAspectRatio, Qt::SmoothTransformation));
    enclosure->setGeometry(8, 6, width, height);

    // The watch boxes start checked and hidden. ShowDeviceSlot later shows and checks one, or
    // hides and unchecks it.
    for (std::size_t position = 0; position < watch_boxes_.size(); ++position) {
        auto* box = new QCheckBox(QStringLiteral("Device%1").arg(position + 1), side);
        // Only the first box is named CheckBox1; every later box is named CheckBox3.
        box->setObjectName(position == 0 ? "CheckBox1" : "CheckBox3");
        // The rows step down by 22 pixels from 56, above the first menu slot at 104.
        box->setGeometry(kSlotLeft, 56 + static_cast<int>(position) * 22, 100, 20);
        box->setChecked(true);
        box->hide();
        connect(box, &QCheckBox::clicked, this, [this, position](bool checked) {
            page_.WatchBoxClick(position, checked);
            Apply();
        });
        watch_boxes_[position] = box;
    }

    for (std::size_t image = 0; image < pages::kMenuImages.size(); ++image) {
        const pages::MenuImage& menu = pages::kMenuImages[image];
        // Each image starts white, in the slot of its table index. ShowPageImages later moves or
        // hides it by the menu layout and turns it yellow for the page shown.
        auto* button = new ImageButton(FromUtf8(menu.name), PageCaption(kPageIcons[image]), side);
        button->setGeometry(kSlotLeft, kFirstSlotTop + static_cast<int>(image) * kSlotStep,
                            kPageIconSize.width(), kPageIconSize.height());
        button->SetPicture(
            PageIconPixmap(kPageIcons[image], Highlight::kWhite, devicePixelRatioF()));
        connect(button, &QAbstractButton::clicked, this,
                [this, page = menu.page] { OpenPage(page); });
        page_images_[image] = button;
    }
}

void MainWindow::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar1");
    bar->setSizeGripEnabled(false);
    bar->setToolTip("Double-click for the system information");
    // The panels keep their proportions but grow with the font, so the refresh's trace texts
    // fit; the last panel takes what is left.
    const double scale = std::max(
        1.0, bar->fontMetrics().horizontalAdvance(kWidestPanelText) / double(kPanelWidths[2]));
    for (std::size_t panel = 0; panel < panels_.size(); ++panel) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(panel));
        if (panel == 0) {
            // Panel 0 takes the larger of its scaled width and the byte-sum text plus 8 pixels of
            // padding. At a scale of 1.2 that is at least 120.
            label->setFixedWidth(
                std::max(static_cast<int>(kPanelWidths[panel] * scale),
                         bar->fontMetrics().horizontalAdvance(kByteSumPanelText) + kPanelPadding));
        } else if (panel + 1 < panels_.size()) {
            label->setFixedWidth(static_cast<int>(kPanelWidths[panel] * scale));
        } else {
            // The last panel has no fixed width and is added with stretch 1, so it takes the rest
            // of the bar.
            label->setMinimumWidth(0);
        }
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        bar->addWidget(label, panel + 1 < panels_.size() ? 0 : 1);
        panels_[panel] = label;
    }
    // The filter catches double-clicks on the bar and on each panel, to show the system
    // information.
    bar->installEventFilter(this);
    for (QLabel* label : panels_) {
        label->installEventFilter(this);
    }
}

void MainWindow::WatchDeviceChanges() {
    device::DeviceChangeSource& changes = console_.changes();
    // A descriptor of 0 or above is watched for readability. A negative one means there is no
    // descriptor, and the one-second poll is used instead.
    if (changes.FileDescriptor() >= 0) {
        change_notifier_ =
            new QSocketNotifier(changes.FileDescriptor(), QSocketNotifier::Read, this);
        connect(change_notifier_, &QSocketNotifier::activated, this, [this] {
            // The engine hears of a change only when TakeChanges returns true, both here and in
            // the poll.
            if (console_.changes().TakeChanges()) {
                engine_.OnDeviceChange();
            }
        });
        return;
    }
    change_poll_ = new QTimer(this);
    change_poll_->setObjectName("DeviceChangePoll");
    connect(change_poll_, &QTimer::timeout, this, [this] {
        if (console_.changes().TakeChanges()) {
            engine_.OnDeviceChange();
        }
    });
    change_poll_->start(kDeviceChangePollMs);
}

bool MainWindow::nativeEvent(const QByteArray& event_type, void* message, qintptr* result) {
#ifdef _WIN32
    // Only Windows generic messages with the device-change id are acted on. The engine is told,
    // but the message is not consumed.
    if (event_type == "windows_generic_MSG" &&
        static_cast<const MSG*>(message)->message == kDeviceChangeMessage) {
        engine_.OnDeviceChange();
    }
#else
    (void)kDeviceChangeMessage;
#endif
    return QMainWindow::nativeEvent(event_type, message, result);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The status page is watched only between NoteStatusDrawn and its first paint, and only paint
    // events matter there.
    if (watched == status_page_) {
        if (event->type() == QEvent::Paint && first_status_painting_) {
            // Reported when this painting pass is over and the status is on the screen.
            first_status_painting_ = false;
            status_page_->removeEventFilter(this);
            // Queued, so FirstStatusShown is emitted after this paint event has been handled.
            QMetaObject::invokeMethod(this, &MainWindow::FirstStatusShown, Qt::QueuedConnection);
        }
        return QMainWindow::eventFilter(watched, event);
    }
    // Any other watched object is the status bar or one of its panels. A double-click there is
    // consumed after showing the system information.
    if (event->type() == QEvent::MouseButtonDblClick) {
        messages_.ShowMessage(events::JoinSystemInfo(console_.system_info()),
                              pages::kSystemInformationCaption,
                              platform::MessageIcon::kInformation);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A running upgrade blocks every close, whether or not a tray exists.
    const pages::CloseAnswer answer = pages::AnswerClose(engine_.Upgrading());
    if (!answer.allowed) {
        messages_.ShowMessage(answer.message, pages::kUpgradingCaption);
        event->ignore();
        return;
    }
    // Unless Quit is in progress, a close with a tray available only hides the window. The tray
    // notice is given once per run.
    if (!quitting_ && tray_->available()) {
        // Closed to the tray: the watch goes on.
        hide();
        event->ignore();
        if (!told_in_tray_) {
            told_in_tray_ = true;
            tray_->Notify({"RAID Console",
                           "The console goes on watching the enclosures from the tray. Choose "
                           "Quit in its menu to end it.",
                           false});
        }
        return;
    }
    // The close is retried every 50 ms until the refresh's owner is free, and each retry passes
    // through these checks again.
    if (console_.host().owner_busy()) {
        // Closing from inside a refresh's wait: the refresh ends first, then the window closes.
        event->ignore();
        QTimer::singleShot(50, this, &QWidget::close);
        return;
    }
    // The timers stop before the console does, so no tick arrives after the console has stopped.
    flash_progress_timer_->stop();
    if (change_poll_ != nullptr) {
        change_poll_->stop();
    }
    console_.Stop();
    event->accept();
}

void MainWindow::SessionEnding(QSessionManager& manager) {
    const pages::CloseAnswer answer = pages::AnswerClose(engine_.Upgrading());
    if (!answer.allowed) {
        manager.cancel();
        messages_.ShowMessage(answer.message, pages::kUpgradingCaption);
        return;
    }
    (void)Quit();
}

bool MainWindow::Quit() {
    // quitting_ makes closeEvent skip the hide-to-tray branch for this close.
    quitting_ = true;
    const bool closed = close();
    // A close put off until a refresh ends comes back through the close event, still quitting.
    if (!closed && engine_.Upgrading()) {
        quitting_ = false;
    }
    return closed;
}

void MainWindow::FirmwareFileChosen(const QString& path) {
    if (!upgrade_logic_.CanChooseFile()) {
        return;
    }
    firmware_file_->setText(path);
    // The file is tied to the upgrade device selected at the moment it is chosen.
    upgrade_logic_.FileChosen(path.toStdString(), page_.upgrade_device());
}

firmware::UpgradeReport MainWindow::UpgradeFirmware() {
    return upgrade_logic_.Upgrade(page_.upgrade_device(), *upgrade_panel_);
}

void MainWindow::FlashProgressTick() {
    // The flash progress goes to the schedule page's bar or the firmware page's bar, whichever
    // FlashProgressBar names for the page shown.
    QProgressBar* bar = pages::FlashProgressBar(page_.page()) == pages::ProgressBar::kSchedulePage
                            ? schedule_progress_
                            : firmware_progress_;
    bar->setValue(static_cast<int>(engine_.flash_progress()));
}

// Builds the enabled images in slot order and finds the one for the shown page, which defaults to
// the first. It then clicks the image step places on, wrapping around. Example with all six shown:
// at = 5 and step = 1 give (5 + 6 + 7 % 6) % 6 = 0, the first image.
void MainWindow::CyclePage(int step) {
    const int count = static_cast<int>(page_images_.size());
    // The shown images in slot order, and where the page shown stands among them.
    std::vector<std::size_t> order;
    for (int slot = 0; slot < count; ++slot) {
        for (std::size_t image = 0; image < page_images_.size(); ++image) {
            if (page_.frame().menu.slot(image) == slot && page_images_[image]->isEnabled()) {
                order.push_back(image);
            }
        }
    }
    if (order.empty()) {
        return;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (pages::kMenuImages[order[i]].page == page_.page()) {
            at = i;
        }
    }
    const std::size_t size = order.size();
    const std::size_t next = (at + size + static_cast<std::size_t>(step + count) % size) % size;
    page_images_[order[next]]->setFocus();
    page_images_[order[next]]->click();
}

void MainWindow::OpenPage(pages::Page page) {
    // A refused click leaves everything as it is: the page is not entered and Apply is not called.
    if (!page_.PageImageClick(page)) {
        return;
    }
    EnterPage(page);
    Apply();
}

void MainWindow::ShowPageForPicture(pages::Page page) {
    // Unlike OpenPage, a refused click still sets the page directly, so the page asked for is
    // always shown.
    if (!page_.PageImageClick(page)) {
        page_.SetPage(page);
    }
    EnterPage(page);
    Apply();
}

void MainWindow::EnterPage(pages::Page page) {
    switch (page) {
        case pages::Page::kEmail:
            email_page_->Open();
            break;
        case pages::Page::kSchedule:
            // The schedule page is filled only when a device is published; otherwise it keeps what
            // it showed before.
            if (engine_.selection().published.count != 0) {
                setup_page_->Enter(pages::EnterSchedulePage(engine_.state()));
            }
            break;
        case pages::Page::kSmart:
            RefreshSmartView();
            break;
        default:
            break;
    }
}

void MainWindow::SetBackupPeriod() {
    // Nothing is sent when the page has no complete period selection. The command's result is
    // discarded.
    if (const std::optional<pages::PeriodSelection> selection = setup_page_->selection()) {
        (void)engine_.SetBackupPeriod(pages::SetCommandOf(engine_.state(), *selection));
    }
}

void MainWindow::RefreshScheduleDisplay() {
    // Refreshed only while the schedule page is shown and a device is published.
    if (page_.page() == pages::Page::kSchedule && engine_.selection().published.count != 0) {
        setup_page_->ShowSchedule(pages::ShowScheduleOf(engine_.state()));
    }
}

void MainWindow::RefreshSmartView() {
    // An empty SMART record, used for positions that have no SMART data.
    static const model::DriveSmart kNothingRead{};
    const model::DeviceSelection& selection = engine_.selection();
    const std::size_t position = selection.selected_device;
    // A selection past the published devices shows the view for no enclosure.
    if (position >= selection.published.count) {
        smart_page_->Show(smart_logic_.RefreshWithoutEnclosure());
        return;
    }
    const std::size_t drive = smart_logic_.selected_drive();
    // Positions at or past kSmartEnclosures read as the empty record.
    const model::DriveSmart& smart =
        position < model::kSmartEnclosures ? engine_.Smart().drives[position][drive] : kNothingRead;
    // The drive's state as the enclosure's status record has it.
    const model::DriveState state =
        model::DriveStateOf(engine_.records().status.at(selection.published.entries.at(position) &
                                                        device::kEntryDriveMask),
                            static_cast<int>(drive));
    const std::string& model_text = page_.labels().drives.at(drive).model;
    smart_page_->Show(smart_logic_.Refresh(state, smart, model_text));
}

void MainWindow::SmartDataRead() {
    page_.ShowSmartVerdicts();
    if (SmartPageShown()) {
        RefreshSmartView();
    }
    Apply();
}

void MainWindow::SetSmartCountdownText(std::string_view text) {
    smart_page_->SetCountdown(FromUtf8(text));
}

void MainWindow::OpenEventLog() {
    // Guards against opening a second event log while one is already open.
    if (event_log_open_) {
        return;
    }
    event_log_open_ = true;
    pages::LogViewerSources sources{
        [this]() -> const std::vector<std::string>& { return console_.events().LogLines(); },
        [this] { return pages::MonitoringRunning(engine_.pending_requests()); },
        [this] { return engine_.refresh_running(); }};
    QString folder = QString::fromStdString(console_.log_dir());
    // With the monitor service running, the viewer shows the machine's log, read afresh at
    // every tick, and says where this console writes its own.
    std::optional<console::MachineLogReader> machine;
    if (console_.machine_log()) {
        machine.emplace(*console_.machine_log(), console_.wall_clock());
        sources.log_lines = [&machine]() -> const std::vector<std::string>& {
            return machine->TodaysLines();
        };
        folder = QString::fromStdString(machine->folder().string());
        SetStatusPanel(static_cast<int>(kPanelError),
                       "The event log shows the monitor service's log in " +
                           machine->folder().string() + "; this console writes its own into " +
                           console_.log_dir());
    }
    // exec blocks until the window closes, so the window and the reader are destroyed only after
    // their last use. The flag is cleared after that.
    EventLogWindow window(std::move(sources), folder, this);
    window.exec();
    event_log_open_ = false;
}

void MainWindow::ShowPageImages() {
    const pages::MenuLayout& menu = page_.frame().menu;
    for (std::size_t image = 0; image < page_images_.size(); ++image) {
        ImageButton* button = page_images_[image];
        const int slot = menu.slot(image);
        // An image whose slot is kHidden is hidden and not moved; every other image moves to its
        // slot's top.
        button->setVisible(slot != pages::MenuLayout::kHidden);
        if (slot != pages::MenuLayout::kHidden) {
            button->move(kSlotLeft, kFirstSlotTop + slot * kSlotStep);
        }
        const bool yellow = pages::kMenuImages[image].page == page_.page();
        // The picture is rebuilt only when the highlight changes, using the cached
        // page_image_yellow_ state.
        if (page_image_yellow_[image] != yellow) {
            page_image_yellow_[image] = yellow;
            button->SetPicture(PageIconPixmap(kPageIcons[image],
                                              yellow ? Highlight::kYellow : Highlight::kWhite,
                                              devicePixelRatioF()));
        }
    }
    // Tab order follows the slots.
    QWidget* previous = nullptr;
    // Images are chained in ascending slot order. An image whose slot matches no index in this
    // range is left out of the tab chain.
    for (int slot = 0; slot < static_cast<int>(page_images_.size()); ++slot) {
        for (std::size_t image = 0; image < page_images_.size(); ++image) {
            if (menu.slot(image) == slot) {
                if (previous != nullptr) {
                    setTabOrder(previous, page_images_[image]);
                }
                previous = page_images_[image];
            }
        }
    }
}

void MainWindow::Apply() {
    const pages::StatusFrame& frame = page_.frame();
    setWindowTitle(FromUtf8(frame.caption));
    ShowPageImages();
    // The stack index is the Page value itself, which relies on the addWidget order in the
    // constructor.
    notebook_->setCurrentIndex(static_cast<int>(page_.page()));
    status_page_->Show(page_.labels(), frame);
    // An empty detection text leaves panel 1 showing whatever it had before.
    if (const std::string& detection = page_.labels().detection; !detection.empty()) {
        SetStatusPanel(static_cast<int>(kPanelDetection), detection);
    }
    // Each device's upgrade tab follows the frame: its visibility, its description as tooltip and
    // a yellow picture when selected. The watch box for the same device gets the same tooltip.
    for (std::size_t device = 0; device < upgrade_tabs_.size(); ++device) {
        upgrade_tabs_[device]->setVisible(frame.tabs_visible[device]);
        upgrade_tabs_[device]->setToolTip(FromUtf8(frame.descriptions[device]));
        upgrade_tabs_[device]->SetPicture(DeviceTabPixmap(
            static_cast<int>(device),
            frame.upgrade_tab_selected[device] ? Highlight::kYellow : Highlight::kWhite,
            devicePixelRatioF()));
        watch_boxes_[device]->setToolTip(FromUtf8(frame.descriptions[device]));
    }
    upgrade_firmware_->setText(FromUtf8(frame.upgrade_firmware));
    // The tray summary is updated only when a tray is available.
    if (tray_->available()) {
        tray_->Show(
            pages::TrayStatusOf(engine_.selection().published, engine_.records(), engine_.Smart()));
    }
}

void MainWindow::SetDetectingText(std::string_view text) {
    // The text is stored so that SetDetectingVisible can show it again later.
    detecting_text_ = text;
    status_page_->SetDetecting(FromUtf8(text), detecting_visible_);
    ShowWhenNothingFound();
}

void MainWindow::SetDetectingVisible(bool visible) {
    detecting_visible_ = visible;
    status_page_->SetDetecting(FromUtf8(detecting_text_), visible);
    ShowWhenNothingFound();
}

void MainWindow::ShowWhenNothingFound() {
    // Nothing happens while the engine has published a device.
    if (!engine_.NothingPublished()) {
        return;
    }
    if (!no_device_shown_) {
        // What was shown of an enclosure that has gone is no longer true: the page shows what
        // a start without one shows.
        no_device_shown_ = true;
        page_.ShowNoDevice();
        Apply();
    }
    // NothingFound is emitted once, and only while the detecting text is visible. SelectDevice
    // clears this flag and no_device_shown_.
    if (detecting_visible_ && !nothing_found_told_) {
        nothing_found_told_ = true;
        emit NothingFound();
    }
}

void MainWindow::SetStatusPanel(int panel, std::string_view text) {
    // An out-of-range panel is ignored. The tooltip is cleared so that an earlier detail does not
    // stay with new text.
    if (panel >= 0 && static_cast<std::size_t>(panel) < panels_.size()) {
        panels_[static_cast<std::size_t>(panel)]->setText(FromUtf8(text));
        panels_[static_cast<std::size_t>(panel)]->setToolTip(QString());
    }
}

void MainWindow::SetTracePanel(int panel, std::string_view text) {
    // Trace texts reach the panel only when the console shows traces.
    if (console_.show_traces()) {
        SetStatusPanel(panel, text);
    }
}

void MainWindow::SetStatusPanelDetail(int panel, const QString& detail) {
    if (panel >= 0 && static_cast<std::size_t>(panel) < panels_.size()) {
        panels_[static_cast<std::size_t>(panel)]->setToolTip(detail);
    }
}

void MainWindow::ShowDeviceSlot(int slot, bool shown) {
    const auto position = static_cast<std::size_t>(slot);
    // at() throws for a slot outside the watch boxes.
    QCheckBox* box = watch_boxes_.at(position);
    box->setVisible(shown);
    // Checked together with shown: a newly shown slot is watched, and a hidden one is not.
    box->setChecked(shown);
    page_.ShowDeviceSlot(position, shown);
    Apply();
}

void MainWindow::SetUpgradeEnabled(bool enabled) {
    upgrade_button_->setEnabled(enabled);
}

void MainWindow::SetPageImagesEnabled(bool enabled) {
    for (ImageButton* button : page_images_) {
        button->setEnabled(enabled);
    }
    // The firmware load and upgrade buttons follow the page images.
    load_button_->setEnabled(enabled);
    upgrade_button_->setEnabled(enabled);
}

void MainWindow::ShowLogImage() {
    page_.ShowLogImage();
    Apply();
}

void MainWindow::StatusRefreshed(std::uint8_t) {
    // A result of 0 from DrawStatusPage counts as drawn.
    const bool drawn = page_.DrawStatusPage(false) == 0;
    Apply();
    NoteStatusDrawn(drawn);
}

void MainWindow::SelectDevice() {
    // Clears the one-shot no-device flags, so a later loss of every device is shown and reported
    // again.
    no_device_shown_ = false;
    nothing_found_told_ = false;
    page_.SelectDevice();
    const bool drawn = page_.DrawStatusPage(true) == 0;
    Apply();
    NoteStatusDrawn(drawn);
}

void MainWindow::NoteStatusDrawn(bool drawn) {
    // Runs only for the first drawn status. It arms the paint filter that emits FirstStatusShown.
    if (drawn && !first_status_shown_) {
        first_status_shown_ = true;
        first_status_painting_ = true;
        status_page_->installEventFilter(this);
        // Painted at once, before any refresh can take the window's thread.
        status_page_->repaint();
    }
}

void MainWindow::ShowStatusPage() {
    page_.SetPage(pages::Page::kStatus);
    Apply();
}

}  // namespace raid::ui
