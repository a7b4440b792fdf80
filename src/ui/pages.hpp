#pragma once

#include <QWidget>

namespace raid::ui {

// The pages behind the side menu other than the status page. Their controls carry the names
// the rest of the console finds them by; the pages whose work comes with later versions of the
// console say so.
QWidget* MakeSchedulePage(QWidget* parent);  // ComboBox1, ProgressBar2
QWidget* MakeFirmwarePage(QWidget* parent);  // Image2_D1, Image2_D2, Label54, Image2_Load,
                                             // Image2_Upgrade, Panel1 with Label12, ProgressBar1
QWidget* MakeEmailPage(QWidget* parent);
QWidget* MakeAboutPage(QWidget* parent);  // Label63, Label65
QWidget* MakeSmartPage(QWidget* parent);  // StringGrid4, Label21

}  // namespace raid::ui
