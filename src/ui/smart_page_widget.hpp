#pragma once

#include <QLabel>
#include <QTableWidget>
#include <QWidget>

#include <array>
#include <string>

#include "pages/smart_page.hpp"
#include "ui/image_button.hpp"

namespace raid::ui {

// The SMART page: the two drive buttons, the attribute grid under its header, the overall
// verdict, the 4K sector line and the countdown to the next read. It shows the view the page
// logic computed.
class SmartPageWidget final : public QWidget {
    Q_OBJECT

  public:
    explicit SmartPageWidget(QWidget* parent);

    void Show(const pages::SmartView& view);
    void SetCountdown(const QString& text);
    // What selecting a cell shows: the grid's hint (the window puts the panel text).
    void SetGridHint(const std::string& hint);

    ImageButton* drive_button(std::size_t drive) { return drive_buttons_.at(drive); }
    QTableWidget* grid() { return rows_; }

  signals:
    // Label21 was double-clicked: the SMART blocks are to be written to the dump files.
    void DumpRequested();
    // A cell of the attribute grid was selected.
    void CellSelected(int column, int row);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The sentence about a drive without a verdict: beside its grid, or in place of it.
    void ShowNote(const pages::SmartView& view);

    std::array<ImageButton*, 2> drive_buttons_{};  // Image5_HDD1, Image5_HDD2
    std::size_t highlighted_ = 2;                  // none yet
    QLabel* countdown_ = nullptr;                  // Label21
    QLabel* title_ = nullptr;                      // Label22
    QLabel* verdict_ = nullptr;                    // Label23
    QLabel* sector_ = nullptr;                     // Label24
    QLabel* note_ = nullptr;
    QTableWidget* header_ = nullptr;  // StringGrid4
    QTableWidget* rows_ = nullptr;    // StringGrid3
};

// The colour a SMART page colour stands for.
QColor ColourOf(pages::SmartColour colour);

}  // namespace raid::ui
