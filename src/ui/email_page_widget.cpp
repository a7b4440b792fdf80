/*
 * Builds the E-mail page's controls at fixed positions and keeps them a mirror of the page logic.
 * Each click is forwarded to the page through Act, which then copies the page's whole state back
 * into the controls with Show. Typed text is forwarded without a redraw. The sub-page stack's
 * index is the tab's number: Setup first, then the two recipient lists in kLists order, so list
 * kind k is tab k + 1. Without a page the controls are still built but disabled, and Show only
 * draws the tabs with Setup selected.
 */
#include "ui/email_page_widget.hpp"

#include <QFont>
#include <QHeaderView>
#include <QSignalBlocker>

#include <string>
#include <vector>

#include "mail/address_check.hpp"
#include "mail/mail_settings.hpp"
#include "ui/pictures.hpp"

namespace raid::ui {

namespace {

// Layout in pixels. The inner width is 490 - 2 * 12 = 466, which is the width of the heading and
// of the sub-page stack.
constexpr int kPageWidth = 490;
constexpr int kMargin = 12;
constexpr int kInner = kPageWidth - 2 * kMargin;
// The sub-pages start just under the tab row, which ends at 44 + 28 = 72. The OK and Ignore row
// sits 8 below them, at 74 + 308 + 8 = 390.
constexpr int kSubPageTop = 74;
constexpr int kSubPageHeight = 308;
constexpr QSize kTabSize{124, 28};
constexpr QSize kActionSize{80, 30};
constexpr QSize kListActionSize{44, 26};
constexpr int kRowHeight = 20;
// The recipient grid's width; a list sub-page's entry, buttons and note start 10 pixels to its
// right.
constexpr int kGridWidth = 230;
constexpr int kFieldHeight = 24;
// The Setup labels take this width, and most Setup fields start at this left edge.
constexpr int kLabelWidth = 150;

// The tab images' names, per pages::EmailTab.
constexpr std::array<const char*, pages::kEmailTabs> kTabNames{"Image3_Setup", "Image3_HDDFail",
                                                               "Image3_DeviceRemove"};

// The controls of the two list sub-pages, per kEditableKinds.
struct ListLook {
    // Names handed to setObjectName or NewActionButton; only `note` is shown text.
    const char* page;
    const char* grid;
    const char* entry;
    const char* add;
    const char* remove;
    const char* subject;
    const char* contents;
    const char* dont_send;
    const char* note;  // the second line of the note under the contents' label
};
// Index 0 is the HDD_Fail list and 1 the DeviceRemove list. This is the kind index used by
// BuildList, BindList and Show, and the order in which the sub-pages are added.
constexpr std::array<ListLook, 2> kLists{{
    {"HDD_Fail", "StringGrid1", "Edit7", "Image3_1P", "Image3_1M", "Edit10", "Memo6", "CheckBox2",
     "Hard Disk Fail info. and "},
    {"DeviceRemove", "StringGrid2", "Edit6", "Image3_2P", "Image3_2M", "Edit11", "Memo4",
     "CheckBox4", "Device Removed info. and "},
}};

// The "Setup" fields, per pages::EmailField: name, top, left, width and longest text.
struct FieldLook {
    const char* name;
    int top;
    int left;
    int width;
    int max_length;
};
// Indexed by pages::EmailField: port, host, sender name, sender address, time-out, password,
// account. This is the same order as the texts Show copies in. max_length caps what the user can
// type; the port field takes 5 characters.
constexpr std::array<FieldLook, 7> kFields{{
    {"Edit1", 30, kLabelWidth, 60, 5},
    {"Edit2", 0, kLabelWidth, 260, 255},
    {"Edit3", 86, kLabelWidth, 260, 255},
    {"Edit4", 114, kLabelWidth, 260, static_cast<int>(mail::kMaxAddressChars)},
    {"Edit5", 146, kLabelWidth + 80, 36, static_cast<int>(mail::kMaxTimeOutChars)},
    {"Edit8", 266, 100, 150, 15},
    {"Edit12", 238, 100, 200, 255},
}};

// A fixed caption on the Setup sub-page, kept as UTF-8 until the label is made.
struct LabelLook {
    std::string_view text;
    int left;
    int top;
    int width;
};
// The default-port note starts 10 pixels past the 60-wide port field (150 + 60 = 210, note at
// 220). The time-out label, field and "(Sec)" share the Connect row at top 146.
constexpr std::array<LabelLook, 8> kSetupLabels{{
    {pages::email_text::kHostLabel, 0, 0, kLabelWidth},
    {pages::email_text::kPortLabel, 0, 30, kLabelWidth},
    {"( Default 25 )", kLabelWidth + 70, 30, 120},
    {"Name", 0, 86, kLabelWidth},
    {pages::email_text::kSenderAddressLabel, 0, 114, kLabelWidth},
    {"Connect E-mail Host", 0, 146, kLabelWidth},
    {pages::email_text::kTimeOutLabel, kLabelWidth, 146, 76},
    {"(Sec)", kLabelWidth + 122, 146, 50},
}};

// Converts with an explicit length, so the view needs no terminating zero.
QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Creates a label owned by `parent` at fixed geometry; the height defaults to one field's height.
QLabel* NewLabel(QWidget* parent, const QString& text, int left, int top, int width,
                 int height = kFieldHeight) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(left, top, width, height);
    return label;
}

// Splits memo text on '\n'. Empty text gives no lines rather than one empty line. Text ending in
// '\n' gives a trailing empty line, so "a", newline, "b", newline becomes 'a', 'b' and ''.
std::vector<std::string> Lines(const QString& text) {
    std::vector<std::string> lines;
    if (text.isEmpty()) {
        return lines;
    }
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        lines.push_back(line.toStdString());
    }
    return lines;
}

// Reverses Lines by joining with '\n'. An empty list gives empty text, and Joined(Lines(t)) gives
// back t.
QString Joined(const std::vector<std::string>& lines) {
    QStringList joined;
    for (const std::string& line : lines) {
        joined << FromUtf8(line);
    }
    return joined.join(QLatin1Char('\n'));
}

}  // namespace

// Every control is built whether or not there is a page, so the layout is the same either way.
// Signals are connected only when a page exists, and the final Show draws the tab pictures.
EmailPageWidget::EmailPageWidget(pages::EmailPage* page, QtEngineHost& host,
                                 QPlainTextEdit* addresses, QWidget* parent)
    : QWidget(parent), page_(page), host_(host), addresses_(addresses) {
    setObjectName("TabSheet_Email");
    auto* heading = new QLabel("E-Mail Notification", this);
    heading->setObjectName("TabSheet_Email_Title");
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    heading->setFont(font);
    heading->setGeometry(kMargin, 8, kInner, 30);

    for (std::size_t tab = 0; tab < tabs_.size(); ++tab) {
        auto* button =
            new ImageButton(kTabNames[tab], FromUtf8(pages::kEmailTabCaptions[tab]), this);
        // Tabs sit 4 pixels apart, with left edges at 12, 140 and 268.
        button->setGeometry(kMargin + static_cast<int>(tab) * (kTabSize.width() + 4), 44,
                            kTabSize.width(), kTabSize.height());
        tabs_[tab] = button;
    }
    sub_pages_ = new QStackedWidget(this);
    sub_pages_->setObjectName("PageControl3");
    sub_pages_->setGeometry(kMargin, kSubPageTop, kInner, kSubPageHeight);
    sub_pages_->setFrameShape(QFrame::StyledPanel);
    // Setup is added first so that its index 0 matches pages::EmailTab::kSetup, which Show uses as
    // the stack index.
    sub_pages_->addWidget(BuildSetup());
    for (std::size_t kind = 0; kind < lists_.size(); ++kind) {
        lists_[kind] = BuildList(kind);
        sub_pages_->addWidget(lists_[kind].page);
    }
    const int actions_top = kSubPageTop + kSubPageHeight + 8;
    ok_ = NewActionButton(this, "Image3_OK", "OK", "Save the mail settings", kActionSize);
    ignore_ =
        NewActionButton(this, "Image3_Ignore", "Ignore", "Throw the changes away", kActionSize);
    // OK ends 10 pixels left of Ignore: with 80-wide buttons, OK is at 490 - 12 - 160 - 10 = 308
    // and Ignore at 398.
    ok_->move(kPageWidth - kMargin - 2 * kActionSize.width() - 10, actions_top);
    ignore_->move(kPageWidth - kMargin - kActionSize.width(), actions_top);

    // Without a page, the note fills the row left of the two buttons (466 - 160 - 20 = 286 wide).
    // The stack and both buttons are disabled, and nothing is connected.
    if (page_ == nullptr) {
        auto* off = NewLabel(this,
                             "Mail is off: the console was started with --no-mail, or has "
                             "no settings folder.",
                             kMargin, actions_top, kInner - 2 * kActionSize.width() - 20, 30);
        off->setObjectName("MailOff");
        off->setWordWrap(true);
        for (QWidget* control : {static_cast<QWidget*>(sub_pages_), static_cast<QWidget*>(ok_),
                                 static_cast<QWidget*>(ignore_)}) {
            control->setEnabled(false);
        }
    } else {
        Bind();
    }
    Show();
}

// The sub-page has no parent here; addWidget in the constructor gives it to the stack. Its body is
// inset 8 pixels, 450 by 292.
QWidget* EmailPageWidget::BuildSetup() {
    auto* setup = new QWidget;
    setup->setObjectName("Setup");
    auto* body = new QWidget(setup);
    body->setGeometry(8, 8, kInner - 16, kSubPageHeight - 16);
    for (const LabelLook& look : kSetupLabels) {
        NewLabel(body, FromUtf8(look.text), look.left, look.top, look.width);
    }
    auto* local =
        NewLabel(body, FromUtf8(pages::email_text::kLocalInformation), 0, 60, kLabelWidth);
    QFont bold = local->font();
    bold.setBold(true);
    local->setFont(bold);
    // fields_ is filled in EmailField order from kFields, so a field has the same index in both.
    for (std::size_t field = 0; field < fields_.size(); ++field) {
        const FieldLook& look = kFields[field];
        auto* edit = new QLineEdit(body);
        edit->setObjectName(look.name);
        edit->setGeometry(look.left, look.top, look.width, kFieldHeight);
        edit->setMaxLength(look.max_length);
        fields_[field] = edit;
    }
    // The password is masked as typed. Show fills it from password_shown() rather than from
    // fields().
    fields_[static_cast<std::size_t>(pages::EmailField::kPassword)]->setEchoMode(
        QLineEdit::Password);

    authentication_ = new QCheckBox(FromUtf8(pages::email_text::kAuthenticationBox), body);
    authentication_->setObjectName("CheckBox8");
    authentication_->setGeometry(0, 180, 210, kFieldHeight);
    NewLabel(body, "Security", 216, 180, 58)->setObjectName("LabelTls");
    tls_ = new QComboBox(body);
    tls_->setObjectName("ComboBoxTls");
    // Each choice shows its label and keeps its word as item data. The handler and Show compare
    // words, not positions.
    for (const pages::TlsChoice& choice : pages::kTlsChoices) {
        tls_->addItem(FromUtf8(choice.label), FromUtf8(choice.word));
    }
    tls_->setGeometry(276, 180, 100, kFieldHeight);
    // Empty until Show sets it from TlsNote.
    tls_note_ = NewLabel(body, QString(), 216, 206, 240, 20);
    tls_note_->setObjectName("LabelTlsNote");

    // Show shows or hides both labels, the account and password fields and the password hint
    // together, following account_visible.
    account_labels_[0] = NewLabel(body, FromUtf8(pages::email_text::kAccountLabel), 16, 238, 80);
    account_labels_[0]->setObjectName("Label19");
    account_labels_[1] = NewLabel(body, "Password:", 16, 266, 80);
    account_labels_[1]->setObjectName("Label20");
    password_hint_ = NewLabel(body, QString(), 256, 266, 110);
    password_hint_->setObjectName("LabelPasswordSet");
    test_ = NewActionButton(body, "Image3_Test", "Test", "Send a test mail to the sender's address",
                            kActionSize);
    // Right-aligned in the 450-wide body at left 370, level with the password row.
    test_->move(body->width() - kActionSize.width(), 262);
    return setup;
}

// Builds one recipient sub-page. A headerless, one-column, read-only grid shows all kEmailGridRows
// rows without scroll bars. The entry, the + and - buttons, the don't-send box and a note sit to
// its right, with the subject and contents below it.
EmailPageWidget::ListPage EmailPageWidget::BuildList(std::size_t kind) {
    const ListLook& look = kLists[kind];
    ListPage made;
    made.page = new QWidget;
    made.page->setObjectName(look.page);
    auto* body = new QWidget(made.page);
    body->setGeometry(8, 8, kInner - 16, kSubPageHeight - 16);

    made.grid = new QTableWidget(static_cast<int>(pages::kEmailGridRows), 1, body);
    made.grid->setObjectName(look.grid);
    made.grid->horizontalHeader()->hide();
    made.grid->verticalHeader()->hide();
    made.grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    made.grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows cannot be edited in place; addresses change only through the entry and the + and -
    // buttons.
    made.grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    made.grid->setSelectionMode(QAbstractItemView::SingleSelection);
    made.grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    made.grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    made.grid->verticalHeader()->setMinimumSectionSize(kRowHeight);
    made.grid->setGeometry(0, 0, kGridWidth,
                           static_cast<int>(pages::kEmailGridRows) * kRowHeight + 2);
    // Every row gets an item here, so Show can set text on item(row, 0) without a null check.
    for (int row = 0; row < static_cast<int>(pages::kEmailGridRows); ++row) {
        made.grid->setItem(row, 0, new QTableWidgetItem);
    }

    // The right column starts at 240 and is 450 - 240 = 210 wide.
    const int right = kGridWidth + 10;
    const int right_width = body->width() - right;
    made.entry = new QLineEdit(body);
    made.entry->setObjectName(look.entry);
    made.entry->setGeometry(right, 0, right_width, kFieldHeight);
    made.entry->setMaxLength(static_cast<int>(mail::kMaxAddressChars));
    made.entry->setPlaceholderText("name@example.com");
    made.add = NewActionButton(body, look.add, "+", "Add the address to the list", kListActionSize);
    made.add->move(right, 30);
    made.remove =
        NewActionButton(body, look.remove, "-", "Remove the selected address", kListActionSize);
    made.remove->move(right + kListActionSize.width() + 8, 30);
    made.dont_send = new QCheckBox("Don't send EMail for this event.", body);
    made.dont_send->setObjectName(look.dont_send);
    made.dont_send->setGeometry(right, 66, right_width, kFieldHeight);
    auto* note =
        NewLabel(body,
                 QStringLiteral("Auto Add :\n%1\nsystem info. in front of E-Mail contents.")
                     .arg(QLatin1String(look.note)),
                 right, 100, right_width, 60);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    note->setWordWrap(true);

    // bottom() is the grid's last pixel row, one less than top + height. With N rows the subject
    // row therefore starts at N * 20 + 9.
    const int below = made.grid->geometry().bottom() + 8;
    NewLabel(body, "Subject", 0, below, 64);
    made.subject = new QLineEdit(body);
    made.subject->setObjectName(look.subject);
    made.subject->setGeometry(66, below, body->width() - 66, kFieldHeight);
    NewLabel(body, "Contents", 0, below + 30, 64);
    made.contents = new QPlainTextEdit(body);
    made.contents->setObjectName(look.contents);
    // The contents memo fills the rest of the body's 292-pixel height below the subject row.
    made.contents->setGeometry(66, below + 30, body->width() - 66, body->height() - below - 30);
    return made;
}

// Clicks go through Act so the controls are redrawn afterwards. Text uses textEdited, which Qt
// emits for user typing but not for setText, so Show's writes never feed back into the page.
void EmailPageWidget::Bind() {
    for (std::size_t tab = 0; tab < tabs_.size(); ++tab) {
        connect(tabs_[tab], &QAbstractButton::clicked, this, [this, tab] {
            Act([this, tab] { page_->SelectTab(static_cast<pages::EmailTab>(tab)); });
        });
    }
    for (std::size_t field = 0; field < fields_.size(); ++field) {
        // Only the password hint is refreshed as the user types; the other controls are redrawn on
        // the next click.
        connect(fields_[field], &QLineEdit::textEdited, this, [this, field](const QString& text) {
            page_->EditField(static_cast<pages::EmailField>(field), text.toStdString());
            password_hint_->setText(FromUtf8(page_->PasswordHint()));
        });
    }
    connect(authentication_, &QCheckBox::clicked, this,
            [this](bool on) { Act([this, on] { page_->SetAuthentication(on); }); });
    connect(tls_, &QComboBox::activated, this, [this](int index) {
        // The chosen entry's word is passed, not its index, so the setting does not depend on the
        // order of kTlsChoices.
        const std::string word = tls_->itemData(index).toString().toStdString();
        Act([this, word] { page_->SetTls(word); });
    });
    connect(test_, &QAbstractButton::clicked, this, [this] {
        // The exchange runs as the window's own work: its waits draw the window (the status
        // bar's progress) while clicks wait.
        host_.RunOnOwner([this] { page_->Test(); });
    });
    // Act has already redrawn the controls before the refused field, if any, takes the focus.
    connect(ok_, &QAbstractButton::clicked, this, [this] {
        Act([this] { page_->Ok(); });
        // A refusal names a field: the cursor waits in it.
        if (const std::optional<pages::EmailField> field = page_->refused_field()) {
            fields_[static_cast<std::size_t>(*field)]->setFocus();
        }
    });
    connect(ignore_, &QAbstractButton::clicked, this, [this] { Act([this] { page_->Ignore(); }); });
    for (std::size_t kind = 0; kind < lists_.size(); ++kind) {
        BindList(kind);
    }
}

// Binds one list sub-page. `kind` selects which entry of the page's texts and dont_send the
// subject, contents and check box write to. The entry, the + and - buttons and row selection pass
// no kind to the page.
void EmailPageWidget::BindList(std::size_t kind) {
    const ListPage& list = lists_[kind];
    connect(list.entry, &QLineEdit::textEdited, this,
            [this](const QString& text) { page_->EditEntry(text.toStdString()); });
    connect(list.add, &QAbstractButton::clicked, this, [this] { Act([this] { page_->Add(); }); });
    QTableWidget* grid = list.grid;
    connect(list.remove, &QAbstractButton::clicked, this, [this, grid] {
        // currentRow is -1 when no row is current, and that case passes kEmailGridRows, one past
        // the grid's last row.
        const int row = grid->currentRow();
        Act([this, row] { page_->Remove(row < 0 ? pages::kEmailGridRows : std::size_t(row)); });
    });
    connect(grid, &QTableWidget::cellClicked, this,
            [this](int row, int) { Act([this, row] { page_->SelectRow(std::size_t(row)); }); });
    // Keyboard moves change the current cell without a click. Row -1, sent when the current cell
    // is cleared, is ignored.
    connect(grid, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (row >= 0) {
            Act([this, row] { page_->SelectRow(std::size_t(row)); });
        }
    });
    connect(list.subject, &QLineEdit::textEdited, this,
            [this, kind](const QString& text) { page_->EditSubject(kind, text.toStdString()); });
    QPlainTextEdit* contents = list.contents;
    // textChanged also fires on setPlainText, so Show blocks the memo's signals while writing it.
    // On each change the whole memo is sent as lines.
    connect(contents, &QPlainTextEdit::textChanged, this,
            [this, kind, contents] { page_->EditContents(kind, Lines(contents->toPlainText())); });
    connect(list.dont_send, &QCheckBox::clicked, this,
            [this, kind](bool on) { page_->SetDontSend(kind, on); });
}

// Refills the page from its loaded settings when there is a page, then redraws. Without a page
// only the tabs and the disabled controls are drawn.
void EmailPageWidget::Open() {
    if (page_ != nullptr) {
        page_->Fill();
    }
    Show();
}

// Runs one page action, then copies the page's whole state into the controls. Its effects
// therefore show everywhere, including on sub-pages that are not selected.
void EmailPageWidget::Act(const std::function<void()>& action) {
    action();
    Show();
}

void EmailPageWidget::Show() {
    // With no page, Setup is drawn as the selected tab.
    const auto selected = page_ != nullptr ? page_->tab() : pages::EmailTab::kSetup;
    // Tab pictures are drawn at the widget's device pixel ratio: yellow for the selected tab,
    // white for the others.
    const qreal dpr = devicePixelRatioF();
    for (std::size_t tab = 0; tab < tabs_.size(); ++tab) {
        const bool yellow = tab == static_cast<std::size_t>(selected);
        tabs_[tab]->SetPicture(CaptionTabPixmap(FromUtf8(pages::kEmailTabCaptions[tab]), kTabSize,
                                                yellow ? Highlight::kYellow : Highlight::kWhite,
                                                dpr));
    }
    sub_pages_->setCurrentIndex(static_cast<int>(selected));
    // The account controls follow account_visible. With no page they stay hidden, and Show stops
    // right after.
    const bool account = page_ != nullptr && page_->account_visible();
    for (QWidget* control :
         {static_cast<QWidget*>(account_labels_[0]), static_cast<QWidget*>(account_labels_[1]),
          static_cast<QWidget*>(fields_[static_cast<std::size_t>(pages::EmailField::kAccount)]),
          static_cast<QWidget*>(fields_[static_cast<std::size_t>(pages::EmailField::kPassword)]),
          static_cast<QWidget*>(password_hint_)}) {
        control->setVisible(account);
    }
    if (page_ == nullptr) {
        return;
    }
    const mail::MailPageFields& fields = page_->fields();
    // The order matches EmailField and kFields; the password comes from password_shown() rather
    // than from fields().
    const std::array<const std::string*, 7> texts{&fields.port,        &fields.host,
                                                  &fields.sender_name, &fields.sender_address,
                                                  &fields.time_out,    &page_->password_shown(),
                                                  &fields.account};
    for (std::size_t field = 0; field < fields_.size(); ++field) {
        // Only fields whose text differs are rewritten, so a matching field keeps its cursor and
        // selection.
        if (fields_[field]->text().toStdString() != *texts[field]) {
            fields_[field]->setText(FromUtf8(*texts[field]));
        }
    }
    password_hint_->setText(FromUtf8(page_->PasswordHint()));
    authentication_->setChecked(fields.authentication);
    // If no item's word equals fields.tls, the current choice is left as it was.
    for (int index = 0; index < tls_->count(); ++index) {
        if (tls_->itemData(index).toString().toStdString() == fields.tls) {
            tls_->setCurrentIndex(index);
        }
    }
    tls_note_->setText(FromUtf8(page_->TlsNote()));

    for (std::size_t kind = 0; kind < lists_.size(); ++kind) {
        const ListPage& list = lists_[kind];
        // List kind 0 is tab 1 (HDD_Fail) and kind 1 is tab 2 (DeviceRemove).
        const auto tab = static_cast<pages::EmailTab>(kind + 1);
        list.entry->setText(FromUtf8(page_->entry(tab)));
        for (std::size_t row = 0; row < pages::kEmailGridRows; ++row) {
            // All kEmailGridRows rows are rewritten from GridRow on every Show.
            list.grid->item(static_cast<int>(row), 0)->setText(FromUtf8(page_->GridRow(row)));
        }
        list.subject->setText(FromUtf8(fields.texts[kind].subject));
        const QString contents = Joined(fields.texts[kind].contents);
        // The memo is rewritten only when its text differs, and with its signals blocked.
        // EditContents is therefore not called back, and the cursor is not reset while the user
        // types.
        if (list.contents->toPlainText() != contents) {
            const QSignalBlocker quiet(list.contents);
            list.contents->setPlainText(contents);
        }
        list.dont_send->setChecked(fields.dont_send[kind]);
    }
    // The window's hidden address list is rewritten from fields.addresses with its signals
    // blocked, so its change signals do not fire for this copy.
    const QSignalBlocker quiet(addresses_);
    addresses_->setPlainText(Joined(fields.addresses));
}

}  // namespace raid::ui
