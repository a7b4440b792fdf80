/*
 * Builds and refreshes the SMART page: drive tab buttons, a countdown label, a title, a one-row
 * header grid over a scrolling attribute grid, a verdict, a sector line and a note. Show takes a
 * SmartView from the page logic and writes it into these widgets. It rebuilds the tab pictures
 * only when the shown drive changes and rewrites the grid cells in place. A double-click on the
 * countdown leaves the page as DumpRequested, and a change of the current cell as CellSelected.
 */
#include "ui/smart_page_widget.hpp"

#include <QEvent>
#include <QHeaderView>

#include <algorithm>

#include "ui/pages.hpp"
#include "ui/pictures.hpp"

namespace raid::ui {

namespace {

constexpr QSize kDriveButtonSize{64, 26};
constexpr int kGridLeft = kPageMargin;
constexpr int kGridWidth = kPageWidth - 2 * kPageMargin;
constexpr int kHeaderTop = 104;
constexpr int kRowHeight = 20;
// The rows grid starts below the header: 104 + 20 + 4 = 128, and the verdict row below it at 128 +
// 226 + 8 = 362.
constexpr int kRowsTop = kHeaderTop + kRowHeight + 4;
constexpr int kRowsHeight = 226;
constexpr int kVerdictTop = kRowsTop + kRowsHeight + 8;
constexpr int kVerdictWidth = 150;
// A note beside a listed drive stands where the verdict would.
constexpr int kNoteBesideWidth = 280;
// A failed or absent drive's note stands in place of the grid, in a larger font.
constexpr double kNoteInsteadFontScale = 1.2;
// The grids' text is a little smaller than the page's, as in a table of figures.
constexpr double kGridFontScale = 0.9;

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The widest text of each column but the name: the header or the widest value.
constexpr std::array<const char*, pages::kSmartColumns> kWidestTexts{
    "", "Value", "Worst", "Threshold", "000000000000", "Status"};
// Added to the measured text width so that text does not touch the cell's edges.
constexpr int kCellPadding = 10;

// The columns keep their design widths but never cut a number, a header or a verdict; the
// attribute names take what is left, a name too long for it wrapping onto a second line.
void SizeColumns(QTableWidget* grid) {
    // The header's bold text is the widest.
    QFont bold = grid->font();
    // Measured in the grid's own font, already scaled down by NewGrid, and made bold.
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // The scrollbar's width is taken off for both grids, even the header, which has no scrollbar,
    // so the header's columns line up over the rows' columns.
    const int room = kGridWidth - 2 * grid->frameWidth() -
                     grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int used = 0;
    for (std::size_t column = 1; column < pages::kSmartColumns; ++column) {
        // Each column but the name gets its design width or its widest text plus padding,
        // whichever is larger.
        const int width = std::max(pages::kSmartColumnWidths[column],
                                   metrics.horizontalAdvance(kWidestTexts[column]) + kCellPadding);
        grid->setColumnWidth(static_cast<int>(column), width);
        used += width;
    }
    // The name column takes the rest: if room is 500 and the other columns use 380, it gets 120.
    grid->setColumnWidth(static_cast<int>(pages::kSmartNameColumn), room - used);
}

// Qt's own headers are hidden, because the column titles live in a separate one-row grid; cells
// are read-only and one cell is selected at a time.
QTableWidget* NewGrid(QWidget* parent, const char* name) {
    auto* grid = new QTableWidget(0, static_cast<int>(pages::kSmartColumns), parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setWordWrap(false);
    QFont font = grid->font();
    // The smaller font is set before SizeColumns, so the columns are measured in the font they
    // will show.
    font.setPointSizeF(font.pointSizeF() * kGridFontScale);
    grid->setFont(font);
    SizeColumns(grid);
    return grid;
}

void SetColour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

}  // namespace

// The colour value packs red in the low byte, green in the next and blue in the third: 0x123456
// gives red 0x56, green 0x34 and blue 0x12.
QColor ColourOf(pages::SmartColour colour) {
    // Red in the low byte.
    const auto value = static_cast<std::uint32_t>(colour);
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

SmartPageWidget::SmartPageWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("TabSheet_SMART");
    AddPageTitle(this, "SMART");
    // Tab pictures are drawn at the screen's pixel ratio so they stay sharp on scaled displays.
    const qreal dpr = devicePixelRatioF();
    for (std::size_t drive = 0; drive < drive_buttons_.size(); ++drive) {
        const QString caption = QStringLiteral("HDD%1").arg(drive + 1);
        auto* button = new ImageButton(QStringLiteral("Image5_HDD%1").arg(drive + 1),
                                       "Show the SMART attributes of " + caption, this);
        // The buttons stand 64 + 4 = 68 pixels apart, HDD1 at the page margin and HDD2 68 pixels
        // to its right.
        button->setGeometry(kPageMargin + static_cast<int>(drive) * (kDriveButtonSize.width() + 4),
                            44, kDriveButtonSize.width(), kDriveButtonSize.height());
        button->SetPicture(CaptionTabPixmap(caption, kDriveButtonSize, Highlight::kWhite, dpr));
        drive_buttons_[drive] = button;
    }
    countdown_ = new QLabel(this);
    countdown_->setObjectName("Label21");
    countdown_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    countdown_->setGeometry(kPageWidth / 2, 46, kPageWidth / 2 - kPageMargin, 22);
    countdown_->setToolTip("Double-click to save the SMART data of Device1 for diagnosis");
    // The filter lets eventFilter catch the label's double-click.
    countdown_->installEventFilter(this);
    title_ = new QLabel(this);
    title_->setObjectName("Label22");
    title_->setTextFormat(Qt::PlainText);  // it holds the drive's model
    title_->setGeometry(kPageMargin, 76, kGridWidth, 22);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);

    // The header grid is a single fixed row of bold, centred column titles above the attribute
    // rows.
    header_ = NewGrid(this, "StringGrid4");
    header_->setRowCount(1);
    QFont header_font = header_->font();
    header_font.setBold(true);
    // The header is one row high plus its top and bottom frame.
    header_->setGeometry(kGridLeft, kHeaderTop, kGridWidth, kRowHeight + 2 * header_->frameWidth());
    header_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header_->setFocusPolicy(Qt::NoFocus);
    // The header takes no focus or selection, so clicks on it never move the current cell.
    header_->setSelectionMode(QAbstractItemView::NoSelection);
    for (std::size_t column = 0; column < pages::kSmartColumns; ++column) {
        const std::string_view text = pages::kSmartHeaders[column];
        auto* item = new QTableWidgetItem(
            QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
        item->setTextAlignment(Qt::AlignCenter);
        item->setFont(header_font);
        header_->setItem(0, static_cast<int>(column), item);
    }

    rows_ = NewGrid(this, "StringGrid3");
    rows_->setGeometry(kGridLeft, kRowsTop, kGridWidth, kRowsHeight);
    // Long names wrap; their rows grow to two lines, the others keep the grid's row height.
    rows_->setWordWrap(true);
    // resizeRowsToContents grows the wrapped rows but never shrinks a row below one line.
    rows_->verticalHeader()->setMinimumSectionSize(kRowHeight);
    rows_->setTextElideMode(Qt::ElideNone);
    rows_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The rows grid stays hidden until a view with a visible grid arrives.
    rows_->hide();
    connect(rows_, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
        if (row >= 0 && column >= 0) {
            // The signal gives the column first and then the row.
            emit CellSelected(column, row);
        }
    });

    verdict_ = new QLabel(this);
    verdict_->setObjectName("Label23");
    verdict_->setGeometry(kPageMargin, kVerdictTop, kVerdictWidth, 24);
    QFont large = bold;
    // The verdict uses the title's bold font at 1.2 times its size.
    large.setPointSizeF(large.pointSizeF() * 1.2);
    verdict_->setFont(large);
    note_ = new QLabel(this);
    note_->setObjectName("LabelSmartNote");
    note_->setWordWrap(true);
    note_->hide();
    sector_ = new QLabel(this);
    sector_->setObjectName("Label24");
    sector_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sector_->setGeometry(kPageWidth / 2 - 40, kVerdictTop, kPageWidth / 2 + 40 - kPageMargin, 24);
}

bool SmartPageWidget::eventFilter(QObject* watched, QEvent* event) {
    // The double-click is consumed; every other event, and any other watched object, goes on to
    // QWidget.
    if (watched == countdown_ && event->type() == QEvent::MouseButtonDblClick) {
        emit DumpRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void SmartPageWidget::SetCountdown(const QString& text) {
    // Only a changed text is set, so an unchanged countdown does not redraw the label.
    if (countdown_->text() != text) {
        countdown_->setText(text);
    }
}

void SmartPageWidget::SetGridHint(const std::string& hint) {
    rows_->setToolTip(FromUtf8(hint));
}

void SmartPageWidget::ShowNote(const pages::SmartView& view) {
    // An empty note hides the label but is still written and coloured.
    note_->setVisible(!view.note.empty());
    note_->setText(FromUtf8(view.note));
    SetColour(note_, ColourOf(view.note_colour));
    // The note starts from the verdict's large bold font: beside the grid it becomes the title's
    // size without bold; in place of the grid it keeps the bold at 1.2 times the title's size.
    QFont font = verdict_->font();
    if (view.grid_visible) {
        note_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        note_->setGeometry(kPageMargin, kVerdictTop, kNoteBesideWidth, 24);
        font.setBold(false);
        font.setPointSizeF(title_->font().pointSizeF());
    } else {
        note_->setAlignment(Qt::AlignCenter);
        // In place of the grid the note fills the upper half of the rows area, 226 / 2 = 113
        // pixels high.
        note_->setGeometry(kGridLeft, kRowsTop, kGridWidth, kRowsHeight / 2);
        font.setPointSizeF(title_->font().pointSizeF() * kNoteInsteadFontScale);
    }
    note_->setFont(font);
}

void SmartPageWidget::Show(const pages::SmartView& view) {
    // The tab pictures are rebuilt only when the shown drive changes; the new drive's tab turns
    // yellow and the others white.
    if (highlighted_ != view.drive) {
        highlighted_ = view.drive;
        for (std::size_t drive = 0; drive < drive_buttons_.size(); ++drive) {
            drive_buttons_[drive]->SetPicture(CaptionTabPixmap(
                QStringLiteral("HDD%1").arg(drive + 1), kDriveButtonSize,
                drive == view.drive ? Highlight::kYellow : Highlight::kWhite, devicePixelRatioF()));
        }
    }
    title_->setText(FromUtf8(view.title));
    verdict_->setText(FromUtf8(view.verdict));
    SetColour(verdict_, ColourOf(view.verdict_colour));
    sector_->setText(FromUtf8(view.sector_line));
    sector_->setToolTip(FromUtf8(view.sector_hint));
    ShowNote(view);
    rows_->setVisible(view.grid_visible);
    // A hidden grid drops its rows, so the next visible view builds them again.
    if (!view.grid_visible) {
        rows_->setRowCount(0);
        return;
    }
    // The rows are written in place, so the selected cell and the scroll position stay.
    const QSignalBlocker quiet(rows_);
    // Existing rows keep their items; rows are only added or trimmed to match the view.
    rows_->setRowCount(static_cast<int>(view.rows.size()));
    for (std::size_t row = 0; row < view.rows.size(); ++row) {
        const pages::SmartRowView& data = view.rows[row];
        const QBrush background(ColourOf(data.colour));
        for (std::size_t column = 0; column < pages::kSmartColumns; ++column) {
            QTableWidgetItem* item = rows_->item(static_cast<int>(row), static_cast<int>(column));
            // Items are made only for newly added rows; the existing ones are reused.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                rows_->setItem(static_cast<int>(row), static_cast<int>(column), item);
            }
            item->setText(FromUtf8(data.cells[column]));
            item->setBackground(background);
            item->setForeground(QBrush(Qt::black));
            item->setTextAlignment(column == pages::kSmartNameColumn
                                       ? Qt::AlignLeft | Qt::AlignVCenter
                                       : Qt::AlignCenter);
            if (column == pages::kSmartNameColumn) {
                item->setToolTip(FromUtf8(data.name_hint));
            } else if (column == pages::kSmartRawColumn) {
                item->setToolTip(FromUtf8(data.raw_hint));
            }
        }
    }
    // Rows whose names wrap grow to fit after all the text is in.
    rows_->resizeRowsToContents();
    // Only a view that asks for focus moves the current cell to the first cell.
    if (view.focus_grid) {
        rows_->setCurrentCell(0, 0);
        rows_->setFocus();
    }
}

}  // namespace raid::ui
