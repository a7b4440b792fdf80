#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>

#include <array>

#include "ui/image_button.hpp"

namespace raid::ui {

// The pages behind the side menu other than the status page. Their controls carry names for
// tests and screenshots; the window reaches the ones it drives through the pointers returned
// here. The pages whose work comes with later versions of the console say so.
struct SchedulePage {
    QWidget* page = nullptr;           // ComboBox1
    QProgressBar* progress = nullptr;  // ProgressBar2
};
SchedulePage MakeSchedulePage(QWidget* parent);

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
QWidget* MakeSmartPage(QWidget* parent);  // StringGrid4, Label21

}  // namespace raid::ui
