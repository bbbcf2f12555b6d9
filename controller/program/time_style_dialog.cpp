/*
 * Edits a private copy of the time stamp settings, which the caller reads back through Result()
 * and Selection(). The handlers write each change into settings_ at once, so OK has nothing left
 * to gather and Cancel leaves the caller's own settings untouched. The format list and the elapsed
 * box both work through choice_, and its format is copied into settings_ after each change. Colour
 * and font are asked through two replaceable function members, with stored values converted on the
 * way in and out.
 */
#include "controller/program/time_style_dialog.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace controller::program {

TimeStyleDialog::TimeStyleDialog(const app::TimeStampSettings& settings, int lastSelection, QWidget* parent)
    : QDialog(parent), settings_(settings), choice_(settings.format, settings.progress != 0, lastSelection) {
    setWindowTitle(tr("Time"));
    chooseColour = [this](const QColor& initial) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(initial, this);
        // A cancelled colour dialog returns an invalid colour; it becomes nullopt so that the
        // stored colour stays.
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    };
    // The toolkit's font dialog has no colour: the text colour is asked right after the font.
    chooseFont = [this](const QFont& initial, const QColor& colour) -> std::optional<std::pair<QFont, QColor>> {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, initial, this);
        if (!ok) return std::nullopt;
        const QColor chosen = QColorDialog::getColor(colour, this, tr("Text Color"));
        // Cancelling the second dialog keeps the new font with the old colour; cancelling the
        // first drops both.
        return std::pair{font, chosen.isValid() ? chosen : colour};
    };

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    formats_ = new QComboBox(this);
    form->addRow(tr("&Time:"), formats_);
    layout->addLayout(form);
    auto* capturing = new QGroupBox(tr("When capturing in Timelapse/Movie:"), this);
    auto* capturingLayout = new QVBoxLayout(capturing);
    elapsed_ = new QCheckBox(tr("To display the elapsed time from the start time."), capturing);
    elapsed_->setChecked(choice_.Elapsed());
    capturingLayout->addWidget(elapsed_);
    layout->addWidget(capturing);
    font_ = new QPushButton(tr("&Font..."), this);
    layout->addWidget(font_, 0, Qt::AlignLeft);
    auto* back = new QGroupBox(tr("Background:"), this);
    auto* backLayout = new QHBoxLayout(back);
    background_ = new QCheckBox(tr("&Enable"), back);
    background_->setChecked(settings_.background != 0);
    colour_ = new QPushButton(tr("&Color..."), back);
    colour_->setEnabled(settings_.background != 0);
    backLayout->addWidget(background_);
    backLayout->addWidget(colour_);
    layout->addWidget(back);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);

    fillFormats();
    // activated comes only from the user's choice, so refilling the list in fillFormats does not
    // run this handler.
    connect(formats_, &QComboBox::activated, this, [this](int index) {
        choice_.Select(index);
        settings_.format = choice_.Format();
    });
    connect(elapsed_, &QCheckBox::clicked, this, [this] {
        // This flips the state instead of reading the box, so it must run once per click. The two
        // agree because the box was set from choice_ at the start.
        choice_.ToggleElapsed();
        settings_.progress = choice_.Elapsed() ? 1 : 0;
        settings_.format = choice_.Format();
        fillFormats();
    });
    connect(background_, &QCheckBox::toggled, this, [this](bool on) {
        settings_.background = on ? 1 : 0;
        colour_->setEnabled(on);
    });
    connect(colour_, &QPushButton::clicked, this, [this] {
        if (const auto chosen = chooseColour(ColourFromStored(settings_.backColor))) settings_.backColor = ColourToStored(*chosen);
    });
    connect(font_, &QPushButton::clicked, this, [this] {
        if (const auto chosen = chooseFont(FontFromSettings(settings_.font), ColourFromStored(settings_.charColor))) {
            settings_.font = FontToSettings(chosen->first, settings_.font);
            settings_.charColor = ColourToStored(chosen->second);
        }
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Clearing and adding items move the current row by themselves, so the row from choice_ is set
// last.
void TimeStyleDialog::fillFormats() {
    formats_->clear();
    for (const std::string& label : choice_.Labels()) formats_->addItem(QString::fromStdString(label));
    formats_->setCurrentIndex(choice_.Selected());
}

}  // namespace controller::program
