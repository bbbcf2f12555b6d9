#pragma once
// Size and property dialogs of images: File New's "Image Size", and the Resize, Resolution
// change and Image Properties dialogs that the image view opens.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace manager {
class CImage;
}

namespace manager::program {

// Width and height 1 to 30000, 8 or 16 bits per channel (24 or 48 bits per pixel).
class NewImageDialog : public QDialog {
    Q_OBJECT
public:
    NewImageDialog(int width, int height, int bitsPerPixel, QWidget* parent = nullptr);
    int ImageWidth() const;
    int ImageHeight() const;
    int BitsPerPixel() const;
    std::function<void(const QString&)> showRefusal;
    void accept() override;

private:
    QLineEdit* width_ = nullptr;
    QLineEdit* height_ = nullptr;
    QRadioButton* eight_ = nullptr;
};

class ResizeDialog : public QDialog {
    Q_OBJECT
public:
    // `settingsFile` keeps [Resize] WidthUnit, HeightUnit, Fixed and Method.
    ResizeDialog(CImage& image, const std::string& settingsFile, QWidget* parent = nullptr);
    int NewWidth() const { return newWidth_; }
    int NewHeight() const { return newHeight_; }
    // The method number chosen; -1 until OK.
    int Method() const { return method_; }
    std::function<void(const QString&)> showRefusal;
    void accept() override;

    QLineEdit* WidthEdit() const { return edits_[0]; }
    QLineEdit* HeightEdit() const { return edits_[1]; }
    QComboBox* UnitBox(int side) const { return units_[side]; }
    QComboBox* MethodBox() const { return methods_; }
    QCheckBox* FixedBox() const { return fixed_; }

private:
    void unitChanged(int side, int unit);
    void editChanged(int side);
    void step(int side, int delta);
    bool validate(int side);

    std::string settingsFile_;
    int current_[2] = {0, 0};
    int unit_[2] = {0, 0};
    QLineEdit* edits_[2] = {nullptr, nullptr};
    QComboBox* units_[2] = {nullptr, nullptr};
    QCheckBox* fixed_ = nullptr;
    QComboBox* methods_ = nullptr;
    bool updating_ = false;
    bool initialised_ = false;
    int newWidth_ = 0;
    int newHeight_ = 0;
    int method_ = -1;
};

class ResolutionDialog : public QDialog {
    Q_OBJECT
public:
    ResolutionDialog(CImage& image, QWidget* parent = nullptr);
    int Resolution() const { return resolution_; }
    QLineEdit* Edit() const { return edit_; }
    void accept() override;

private:
    int width_ = 0;
    int height_ = 0;
    int resolution_ = 0;
    QLineEdit* edit_ = nullptr;
};

// Width, height, depth and colour of an image or a movie (no colour text for movies).
class ImagePropertyDialog : public QDialog {
    Q_OBJECT
public:
    ImagePropertyDialog(int width, int height, int bitsPerPixel, const QString& colour, QWidget* parent = nullptr);
    // The colour text of an image's colour mode (1 grey, 2 index colour, 3 RGB).
    static QString ColourText(int colourMode);
};

}  // namespace manager::program
