#pragma once
// The user settings tab: saving and loading a user settings file, the memorise switch with its
// items dialog, and the camera selection at start-up.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>

#include <functional>
#include <map>
#include <optional>

#include "controller/pages/user_settings_page.h"
#include "controller/program/pages/page_widget.h"

namespace controller::program {

class MemoryItemsDialog : public QDialog {
    Q_OBJECT
public:
    MemoryItemsDialog(const pages::GroupFlags& flags, const std::string& cameraName, QWidget* parent = nullptr);
    pages::GroupFlags Result() const { return model_.Result(); }
    QCheckBox* Check(int32_t control) const { return checks_.at(control); }

private:
    void refresh();
    pages::MemoryItemsModel model_;
    std::map<int32_t, QCheckBox*> checks_;
};

class UserSettingsPageWidget : public PageWidget {
    Q_OBJECT
public:
    UserSettingsPageWidget(pages::UserSettingsPage& page, QWidget* parent = nullptr);
    // The file dialogs; tests answer them.
    std::function<std::optional<QString>()> chooseSaveFile, chooseLoadFile;
    MemoryItemsDialog* OpenItems();

protected:
    void refreshValues() override;

private:
    pages::UserSettingsPage& page_;
    QLineEdit* file_ = nullptr;
    QCheckBox* memorise_ = nullptr;
    QCheckBox* selection_ = nullptr;
};

}  // namespace controller::program
