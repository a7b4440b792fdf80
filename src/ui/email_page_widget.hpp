#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QWidget>

#include <array>
#include <memory>

#include "pages/email_page.hpp"
#include "ui/image_button.hpp"
#include "ui/qt_engine_host.hpp"

namespace raid::ui {

// The E-mail page: three sub-pages ("Setup", "HDD_Fail", "DeviceRemove") over the page logic,
// which it shows after every change. Without a page (mail is off) its controls are disabled.
class EmailPageWidget final : public QWidget {
    Q_OBJECT

  public:
    // `addresses` is Memo7, the window's hidden list of the edited addresses, one a line.
    EmailPageWidget(pages::EmailPage* page, QtEngineHost& host, QPlainTextEdit* addresses,
                    QWidget* parent);

    // The page was opened: filled from the loaded settings.
    void Open();

  private:
    // One of the two sub-pages with a recipient grid.
    struct ListPage {
        QWidget* page = nullptr;
        QTableWidget* grid = nullptr;
        QLineEdit* entry = nullptr;
        ImageButton* add = nullptr;
        ImageButton* remove = nullptr;
        QLineEdit* subject = nullptr;
        QPlainTextEdit* contents = nullptr;
        QCheckBox* dont_send = nullptr;
    };

    QWidget* BuildSetup();
    ListPage BuildList(std::size_t kind);
    void Bind();
    void BindList(std::size_t kind);
    // Copies the page logic's state into the controls.
    void Show();
    void Act(const std::function<void()>& action);

    pages::EmailPage* page_;
    QtEngineHost& host_;
    QPlainTextEdit* addresses_;
    std::array<ImageButton*, pages::kEmailTabs> tabs_{};
    QStackedWidget* sub_pages_ = nullptr;
    std::array<QLineEdit*, 7> fields_{};  // per pages::EmailField
    QCheckBox* authentication_ = nullptr;
    QComboBox* tls_ = nullptr;
    QLabel* tls_note_ = nullptr;
    std::array<QLabel*, 2> account_labels_{};  // Label19, Label20
    QLabel* password_hint_ = nullptr;
    ImageButton* test_ = nullptr;
    std::array<ListPage, 2> lists_{};  // HDD_Fail, DeviceRemove
    ImageButton* ok_ = nullptr;
    ImageButton* ignore_ = nullptr;
};

}  // namespace raid::ui
