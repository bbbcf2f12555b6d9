#pragma once
// Save As for images: the formats that fit the image, the entry chosen first, an image-quality
// box for JPEG, and the PICT resolution question.
#include <QFileDialog>

#include <functional>
#include <string>
#include <vector>

#include "manager/program/core/save_formats.h"

class QComboBox;

namespace manager::program {

class SaveAsDialog : public QFileDialog {
    Q_OBJECT
public:
    // `settingsFile` keeps [OptionState] isSavePict; `savedFormat` is the format chosen last.
    SaveAsDialog(int colourMode, int bitsPerPixel, bool tiffOnly, const QString& fileName, const QString& folder,
                 int savedFormat, const std::string& settingsFile, QWidget* parent = nullptr);

    int FormatCode() const;
    int Bits() const;
    int Quality() const;
    // The quality index shared by every Save As of the run.
    static int SharedQualityIndex();
    // Asks the PICT question (tests answer it): true to save, and whether not to ask again.
    std::function<bool(bool& dontAskAgain)> askPict;

    void accept() override;

private:
    void applyTypeRules(bool renameFile);

    std::vector<app::SaveFormatEntry> entries_;
    QStringList filters_;
    int bits_ = 24;
    std::string settingsFile_;
    QComboBox* quality_ = nullptr;
};

}  // namespace manager::program
