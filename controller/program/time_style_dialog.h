#pragma once
// "Time": the time stamp's format (clock or elapsed time), font, colour and background.
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QPushButton>

#include <functional>
#include <optional>
#include <utility>

#include "controller/app/settings_store.h"
#include "controller/app/time_style.h"
#include "controller/program/stored_style.h"

namespace controller::program {

class TimeStyleDialog : public QDialog {
    Q_OBJECT
public:
    TimeStyleDialog(const app::TimeStampSettings& settings, int lastSelection, QWidget* parent = nullptr);

    // The settings as chosen (read after OK).
    app::TimeStampSettings Result() const { return settings_; }
    int Selection() const { return choice_.Selected(); }

    QComboBox* Formats() const { return formats_; }
    QCheckBox* ElapsedBox() const { return elapsed_; }
    QCheckBox* BackgroundBox() const { return background_; }
    QPushButton* ColourButton() const { return colour_; }
    QPushButton* FontButton() const { return font_; }

    // The colour and font choosers (tests answer them); a font comes with its text colour.
    std::function<std::optional<QColor>(const QColor&)> chooseColour;
    std::function<std::optional<std::pair<QFont, QColor>>(const QFont&, const QColor&)> chooseFont;

private:
    void fillFormats();

    app::TimeStampSettings settings_;
    app::TimeStyleChoice choice_;
    QComboBox* formats_ = nullptr;
    QCheckBox* elapsed_ = nullptr;
    QCheckBox* background_ = nullptr;
    QPushButton* colour_ = nullptr;
    QPushButton* font_ = nullptr;
};

}  // namespace controller::program
