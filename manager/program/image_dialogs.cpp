/*
 * Builds the dialogs that ask for a new image's size and depth, resize an image, change its
 * resolution and show its properties. They leave the image itself alone: the caller reads the
 * outcome from the getters after OK. The resize dialog is the involved one, since its two edits
 * may be in different units and may be tied by a fixed ratio. There, unit_ tells how each edit's
 * present text is to be read, and updating_ keeps the dialog's own changes from being carried to
 * the other side.
 */
#include "manager/program/image_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "manager/image/image.h"
#include "manager/program/core/manager_strings.h"
#include "manager/program/core/resize_rules.h"
#include "platform/profile.h"

namespace manager::program {
namespace {

QString text(uint32_t id) { return QString::fromStdString(app::LoadManagerString(id)); }

QDialogButtonBox* okCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// Each dialog passes itself as the parent, so the box opens over it. The result goes into the
// public showRefusal member, which a caller may replace to receive the messages another way.
std::function<void(const QString&)> boxShower(QWidget* parent) {
    return [parent](const QString& message) { QMessageBox::warning(parent, text(app::IDS_APPLICATION_TITLE), message); };
}

}  // namespace

// ---- File New ----

NewImageDialog::NewImageDialog(int width, int height, int bits, QWidget* parent) : QDialog(parent) {
    setObjectName("NewImageDialog");
    setWindowTitle(tr("Image Size"));
    showRefusal = boxShower(this);
    width_ = new QLineEdit(QString::number(width), this);
    width_->setObjectName("1008");
    height_ = new QLineEdit(QString::number(height), this);
    height_->setObjectName("1009");
    eight_ = new QRadioButton(tr("8bits/channel"), this);
    eight_->setObjectName("1500");
    // Every depth other than 24 preselects this button. No member is needed for it: buttons with
    // one parent exclude each other, so BitsPerPixel() can tell both cases from eight_.
    auto* sixteen = new QRadioButton(tr("16bits/channel"), this);
    sixteen->setObjectName("1501");
    (bits == 24 ? eight_ : sixteen)->setChecked(true);
    auto* form = new QFormLayout(this);
    form->addRow(tr("Width:"), width_);
    form->addRow(tr("Height:"), height_);
    form->addRow(eight_);
    form->addRow(sixteen);
    form->addRow(okCancel(this));
}

int NewImageDialog::ImageWidth() const { return width_->text().toInt(); }
int NewImageDialog::ImageHeight() const { return height_->text().toInt(); }
int NewImageDialog::BitsPerPixel() const { return eight_->isChecked() ? 24 : 48; }

// Stops at the first edit that fails, width before height, and leaves the dialog open with the
// focus there. Empty text fails the conversion and is refused like a number out of range.
void NewImageDialog::accept() {
    for (QLineEdit* edit : {width_, height_}) {
        bool number = false;
        const int value = edit->text().toInt(&number);
        if (!number || value < 1 || value > 30000) {
            showRefusal(tr("Please enter an integer between 1 and 30000."));
            edit->setFocus();
            return;
        }
    }
    QDialog::accept();
}

// ---- Resize ----

ResizeDialog::ResizeDialog(CImage& image, const std::string& settingsFile, QWidget* parent)
    : QDialog(parent), settingsFile_(settingsFile) {
    setObjectName("ResizeDialog");
    setWindowTitle(tr("Resize"));
    showRefusal = boxShower(this);
    current_[0] = image.GetWidth();
    current_[1] = image.GetHeight();
    auto* grid = new QGridLayout(this);
    // One row per side: the current size's label, the edit, the stem of the two arrow buttons'
    // names, and the unit box.
    const char* names[2][4] = {{"1208", "1008", "1206", "1207"}, {"1211", "1009", "1209", "1210"}};
    for (int side = 0; side < 2; ++side) {
        auto* currentLabel = new QLabel(QString::number(current_[side]), this);
        currentLabel->setObjectName(names[side][0]);
        edits_[side] = new QLineEdit(QString::number(current_[side]), this);
        edits_[side]->setObjectName(names[side][1]);
        edits_[side]->setMaxLength(5);
        // Wider than the real limits, so 0 or 99999 can still be typed; validate() judges the
        // finished text.
        edits_[side]->setValidator(new QIntValidator(0, 99999, edits_[side]));
        auto* up = new QToolButton(this);
        up->setArrowType(Qt::UpArrow);
        up->setObjectName(QString(names[side][2]) + "Up");
        auto* down = new QToolButton(this);
        down->setArrowType(Qt::DownArrow);
        down->setObjectName(QString(names[side][2]) + "Down");
        units_[side] = new QComboBox(this);
        units_[side]->setObjectName(names[side][3]);
        units_[side]->addItems({"pixel", "%"});
        grid->addWidget(new QLabel(side == 0 ? tr("Width:") : tr("Height:"), this), side, 0);
        grid->addWidget(currentLabel, side, 1);
        grid->addWidget(edits_[side], side, 2);
        grid->addWidget(up, side, 3);
        grid->addWidget(down, side, 4);
        grid->addWidget(units_[side], side, 5);
        connect(up, &QToolButton::clicked, this, [this, side] { step(side, 1); });
        connect(down, &QToolButton::clicked, this, [this, side] { step(side, -1); });
        connect(units_[side], &QComboBox::currentIndexChanged, this, [this, side](int unit) { unitChanged(side, unit); });
        // textEdited reports typing but not setText(), so step() has to call editChanged() itself.
        connect(edits_[side], &QLineEdit::textEdited, this, [this, side] { editChanged(side); });
        connect(edits_[side], &QLineEdit::editingFinished, this, [this, side] { validate(side); });
    }
    fixed_ = new QCheckBox(tr("The ratio of width and height is &fixed."), this);
    fixed_->setObjectName("1212");
    // Ticking the box puts both edits back to the current size, so that the sides start out in
    // proportion. The signal is clicked, which setChecked() does not send, so restoring the stored
    // setting below leaves the edits alone.
    connect(fixed_, &QCheckBox::clicked, this, [this](bool on) {
        if (!on) return;
        updating_ = true;
        for (int side = 0; side < 2; ++side) edits_[side]->setText(QString::fromStdString(app::ShowSize(current_[side], unit_[side], current_[side])));
        updating_ = false;
    });
    methods_ = new QComboBox(this);
    methods_->setObjectName("1213");
    const uint32_t names3[3] = {app::IDS_METHOD_NEAREST, app::IDS_METHOD_BILINEAR, app::IDS_METHOD_BICUBIC};
    std::vector<int> offered;
    for (int method = 0; method < 3; ++method) {
        if (!image.IsResizeMethodSupported(method)) continue;
        // The method number travels as item data because it can differ from the position: with
        // methods 0 and 2 offered, number 2 is entry 1.
        methods_->addItem(text(names3[method]), method);
        offered.push_back(method);
    }
    grid->addWidget(fixed_, 2, 0, 1, 6);
    grid->addWidget(new QLabel(tr("Resize &Method:"), this), 3, 0);
    grid->addWidget(methods_, 3, 1, 1, 5);
    grid->addWidget(okCancel(this), 4, 0, 1, 6);

    // The settings are applied once the signals are connected, because a stored percent unit must
    // run unitChanged() to convert the text and swap the validator. Values outside 0 and 1 are
    // clamped to a valid entry.
    const platform::ProfileSnapshot ini(settingsFile_);
    units_[0]->setCurrentIndex(std::clamp(ini.integer("Resize", "WidthUnit", 0), 0, 1));
    units_[1]->setCurrentIndex(std::clamp(ini.integer("Resize", "HeightUnit", 0), 0, 1));
    fixed_->setChecked(ini.integer("Resize", "Fixed", 1) != 0);
    // The stored value is a method number: the entry that carries it is chosen.
    methods_->setCurrentIndex(app::MethodEntryFor(offered, ini.integer("Resize", "Method", 0)));
    methods_->setEnabled(offered.size() > 1);
    // Set last: until now editChanged() returns at once.
    initialised_ = true;
}

// Converts the edit's text by way of pixels: with a current size of 800, "400" in pixels becomes
// "50.00" in percent. The pixels must be read while unit_ still holds the old unit and before
// setMaxLength() cuts the old text.
void ResizeDialog::unitChanged(int side, int unit) {
    if (unit == unit_[side]) return;
    updating_ = true;
    const int32_t pixels = app::ReadSize(edits_[side]->text().toStdString(), unit_[side], current_[side]);
    unit_[side] = unit;
    // Eight characters hold "99999.99", the longest percentage the validator admits. The length
    // has to change before the new text is set, or a longer percentage would be cut to five.
    edits_[side]->setMaxLength(unit == app::kUnitPixel ? 5 : 8);
    // The cast gives both branches of the conditional one pointer type. The edit owns the
    // validator.
    edits_[side]->setValidator(unit == app::kUnitPixel ? static_cast<QValidator*>(new QIntValidator(0, 99999, edits_[side]))
                                                       : new QDoubleValidator(0.0, 99999.99, 2, edits_[side]));
    edits_[side]->setText(QString::fromStdString(app::ShowSize(pixels, unit, current_[side])));
    // Under a fixed ratio both percentages have to be the same, so the side just switched hands
    // its text over instead of each side keeping its own rounding.
    if (unit_[0] == app::kUnitPercent && unit_[1] == app::kUnitPercent && fixed_->isChecked())
        edits_[1 - side]->setText(edits_[side]->text());
    updating_ = false;
}

// Carries a change of one side to the other while the ratio is fixed. From 800 x 600 pixels, a
// width of 400 gives a height of 300, shown as "300" or, if that side is in percent, as "50.00".
void ResizeDialog::editChanged(int side) {
    if (!initialised_ || updating_ || !fixed_->isChecked()) return;
    updating_ = true;
    const int other = 1 - side;
    // Copying the text keeps the two percentages identical, which a detour through whole pixels
    // would not ensure.
    if (unit_[0] == app::kUnitPercent && unit_[1] == app::kUnitPercent) {
        edits_[other]->setText(edits_[side]->text());
    } else {
        const int32_t size = app::ReadSize(edits_[side]->text().toStdString(), unit_[side], current_[side]);
        const int32_t otherSize = app::OtherSideSize(size, current_[side], current_[other]);
        edits_[other]->setText(QString::fromStdString(app::ShowSize(otherSize, unit_[other], current_[other])));
    }
    updating_ = false;
}

void ResizeDialog::step(int side, int delta) {
    edits_[side]->setText(QString::fromStdString(app::StepSize(edits_[side]->text().toStdString(), unit_[side], delta, current_[side])));
    editChanged(side);
}

bool ResizeDialog::validate(int side) {
    const app::SizeCheck check = app::ValidateSize(edits_[side]->text().toStdString(), unit_[side], current_[side]);
    if (check.valid) return true;
    // The replacement goes in before the message is shown: a box that takes the focus can make the
    // edit report again, and the check should then meet the new text.
    updating_ = true;
    edits_[side]->setText(QString::fromStdString(check.replacement));
    updating_ = false;
    showRefusal(QString::fromStdString(app::FormatManagerString(check.messageId, check.first, check.second)));
    return false;
}

// The height is checked only after the width has passed, so one press of OK shows one refusal at
// most. A refusal keeps the dialog open, with the results and the settings file untouched.
void ResizeDialog::accept() {
    if (!validate(0) || !validate(1)) return;
    newWidth_ = app::ReadSize(edits_[0]->text().toStdString(), unit_[0], current_[0]);
    newHeight_ = app::ReadSize(edits_[1]->text().toStdString(), unit_[1], current_[1]);
    // The item's data, not its index, is the method number.
    method_ = methods_->currentData().toInt();
    platform::writeProfileStrings("Resize",
                                  {{"WidthUnit", std::to_string(unit_[0])},
                                   {"HeightUnit", std::to_string(unit_[1])},
                                   {"Fixed", fixed_->isChecked() ? "1" : "0"},
                                   {"Method", std::to_string(method_)}},
                                  settingsFile_);
    QDialog::accept();
}

// ---- Resolution ----

ResolutionDialog::ResolutionDialog(CImage& image, QWidget* parent) : QDialog(parent) {
    setObjectName("ResolutionDialog");
    setWindowTitle(tr("Resolution change"));
    width_ = image.GetWidth();
    height_ = image.GetHeight();
    // The horizontal resolution stands for both directions here. Resolution() returns this value
    // until OK replaces it.
    resolution_ = image.GetXResolution();
    auto* form = new QFormLayout(this);
    auto* current = new QLabel(QString::number(resolution_), this);
    current->setObjectName("1217");
    edit_ = new QLineEdit(QString::number(resolution_), this);
    edit_->setObjectName("1218");
    edit_->setMaxLength(4);
    edit_->setValidator(new QIntValidator(0, 9999, edit_));
    auto* automatic = new QPushButton(tr("Automatic calculation"), this);
    automatic->setObjectName("1219");
    // The button just fills the edit; the calculated value takes effect with OK.
    connect(automatic, &QPushButton::clicked, this,
            [this] { edit_->setText(QString::number(app::AutomaticResolution(width_, height_))); });
    form->addRow(tr("Current:"), current);
    form->addRow(tr("pixel/inch"), edit_);
    form->addRow(automatic);
    form->addRow(okCancel(this));
}

// Out of range input is corrected without a message: the validator lets 0 and 9999 through, and
// they become 1 and 3176.
void ResolutionDialog::accept() {
    resolution_ = app::ResolutionFromText(edit_->text().toStdString());
    QDialog::accept();
}

// ---- Properties ----

ImagePropertyDialog::ImagePropertyDialog(int width, int height, int bits, const QString& colour, QWidget* parent)
    : QDialog(parent) {
    setObjectName("ImagePropertyDialog");
    setWindowTitle(tr("Image Properties"));
    auto* form = new QFormLayout(this);
    const std::pair<const char*, QString> rows[] = {{"1000", QString::number(width)},
                                                    {"1001", QString::number(height)},
                                                    {"1002", QString::number(bits)},
                                                    {"1004", colour}};
    // Paired with `rows` by index, so both arrays must keep the same order and length.
    const char* labels[] = {"Width:", "Height:", "Depth:", "Color:"};
    for (int i = 0; i < 4; ++i) {
        auto* edit = new QLineEdit(rows[i].second, this);
        edit->setObjectName(rows[i].first);
        edit->setReadOnly(true);
        form->addRow(tr(labels[i]), edit);
    }
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    form->addRow(ok);
}

// A mode outside 1 to 3 gives an empty text.
QString ImagePropertyDialog::ColourText(int colourMode) {
    switch (colourMode) {
    case 1: return text(app::IDS_COLOUR_GREY);
    case 2: return text(app::IDS_COLOUR_INDEX);
    case 3: return text(app::IDS_COLOUR_RGB);
    default: return {};
    }
}

}  // namespace manager::program
