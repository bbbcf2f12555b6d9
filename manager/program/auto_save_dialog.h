#pragma once
// "Auto save settings...": edits a copy of the automatic-save settings, shows the example name
// and the enable rules as the user changes them, and takes the copy only when OK's checks pass.
#include <QDialog>

#include <functional>

#include "manager/program/core/auto_save_settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace manager::program {

class AutoSaveDialog : public QDialog {
    Q_OBJECT
public:
    AutoSaveDialog(const app::AutoSaveSettings& settings, QWidget* parent = nullptr);

    // The settings as edited (after OK, the ones to take).
    app::AutoSaveSettings Edited() const;
    QString ExampleText() const;
    // Shows a refusal of OK; tests answer it.
    std::function<void(const QString&)> showRefusal;
    // Tells whether a folder can be written (tests stand in for a write-protected one).
    app::FolderWriteProbe probeFolder = app::ProbeWritableFolder;

    void accept() override;

private:
    void refresh();
    void browse();

    QCheckBox* on_ = nullptr;
    QCheckBox* sequential_ = nullptr;
    QCheckBox* immediate_ = nullptr;
    QComboBox* digits_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* date_ = nullptr;
    QComboBox* quality_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QSpinBox* start_ = nullptr;
    QLineEdit* space1_ = nullptr;
    QLineEdit* space2_ = nullptr;
    QLabel* example_ = nullptr;
    QWidget* browse_ = nullptr;
    bool initialised_ = false;
};

}  // namespace manager::program
