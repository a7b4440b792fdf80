#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>

#include <array>

#include "ui/image_button.hpp"

namespace raid::ui {

// The width of a page beside the side menu, and the margin its controls keep.
inline constexpr int kPageWidth = 490;
inline constexpr int kPageMargin = 12;

// The page's title in its top left corner, named after the page ("<page>_Title").
QLabel* AddPageTitle(QWidget* page, const QString& title);

// The firmware and About pages. Their controls carry names for tests and screenshots; the
// window reaches the ones it drives through the pointers returned here.

struct FirmwarePage {
    QWidget* page = nullptr;
    std::array<ImageButton*, 2> device_tabs{};  // Image2_D1, Image2_D2
    QLabel* version = nullptr;                  // Label54
    ImageButton* load = nullptr;                // Image2_Load
    ImageButton* upgrade = nullptr;             // Image2_Upgrade
    QLineEdit* file = nullptr;                  // Edit9
    QGroupBox* panel = nullptr;                 // Panel1: the step in its title
    QLabel* step = nullptr;                     // Label12
    QProgressBar* progress = nullptr;           // ProgressBar1
};
FirmwarePage MakeFirmwarePage(QWidget* parent);

QWidget* MakeAboutPage(QWidget* parent);  // Label63, Label65

}  // namespace raid::ui
