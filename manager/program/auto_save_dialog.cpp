/*
 * Lets the user edit the automatic-save settings in a form and checks them before the dialog can
 * close with OK. The constructor builds the widgets, fills them from the given settings and only
 * then connects their signals. From there the widgets hold the state: Edited() gathers them into a
 * new settings object, which refresh() uses for the example name and the enabled controls, and
 * accept() for its checks. The settings passed in are not changed, so the caller has to read
 * Edited() after the dialog is accepted.
 */
#include "manager/program/auto_save_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "manager/program/core/auto_save_path.h"
#include "manager/program/core/manager_strings.h"

namespace manager::program {
namespace {

QString text(uint32_t id) { return QString::fromStdString(app::LoadManagerString(id)); }

// With firstId 0 the items are the numbers 1 to count; otherwise they are the strings firstId,
// firstId + 1 and so on. Those string ids must therefore be consecutive and in the order of the
// setting's index, because the dialog stores the item index and not its text.
QComboBox* combo(QWidget* parent, const char* name, uint32_t firstId, int count) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (int i = 0; i < count; ++i) box->addItem(firstId ? text(firstId + uint32_t(i)) : QString::number(i + 1));
    return box;
}

}  // namespace

AutoSaveDialog::AutoSaveDialog(const app::AutoSaveSettings& s, QWidget* parent) : QDialog(parent) {
    setObjectName("AutoSaveDialog");
    setWindowTitle(tr("Auto save settings"));
    // This default is a plain member assignment, so a caller can replace it once the dialog is
    // constructed.
    showRefusal = [this](const QString& message) { QMessageBox::warning(this, text(app::IDS_APPLICATION_TITLE), message); };

    on_ = new QCheckBox(tr("Save capture images automatically"), this);
    on_->setObjectName("1403");
    sequential_ = new QCheckBox(tr("All numbers are made continuously"), this);
    sequential_->setObjectName("1404");
    immediate_ = new QCheckBox(tr("The capture images are displayed immediately"), this);
    immediate_->setObjectName("1405");
    digits_ = combo(this, "1406", 0, app::kAutoSaveDigitCount);
    format_ = combo(this, "1407", app::IDS_FORMAT_BMP, app::kAutoSaveFormatCount);
    date_ = combo(this, "1408", app::IDS_DATE_NONE, app::kAutoSaveDateCount);
    quality_ = combo(this, "1409", app::IDS_QUALITY_HIGH, app::kAutoSaveQualityCount);
    folder_ = new QLineEdit(this);
    folder_->setObjectName("1410");
    prefix_ = new QLineEdit(this);
    prefix_->setObjectName("1411");
    start_ = new QSpinBox(this);
    start_->setObjectName("1412");
    start_->setRange(0, int(app::kAutoSaveStartNumberMax));
    space1_ = new QLineEdit(this);
    space1_->setObjectName("1413");
    space2_ = new QLineEdit(this);
    space2_->setObjectName("1414");
    example_ = new QLabel(this);
    example_->setObjectName("1415");
    auto* browse = new QPushButton(tr("Browse..."), this);
    browse->setObjectName("1401");
    // Kept as a member so that refresh() can disable the button along with the folder field.
    browse_ = browse;
    // The local variable browse hides the method of the same name, hence the explicit this.
    connect(browse, &QPushButton::clicked, this, [this] { this->browse(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(on_);
    auto* form = new QFormLayout;
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_);
    folderRow->addWidget(browse);
    form->addRow(tr("Folder:"), folderRow);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(prefix_);
    nameRow->addWidget(space1_);
    nameRow->addWidget(date_);
    nameRow->addWidget(space2_);
    form->addRow(tr("Prefix:"), nameRow);
    form->addRow(tr("Number of digit:"), digits_);
    form->addRow(tr("Start number:"), start_);
    form->addRow(tr("Format:"), format_);
    form->addRow(tr("Image Quality:"), quality_);
    layout->addLayout(form);
    layout->addWidget(sequential_);
    layout->addWidget(immediate_);
    layout->addWidget(example_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1400");
    // OK goes through the class's own accept(), which may refuse and keep the dialog open. Cancel
    // closes without any check.
    connect(buttons, &QDialogButtonBox::accepted, this, &AutoSaveDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The values go in before any signal is connected, so refresh() never runs on a half-filled
    // form.
    on_->setChecked(s.on != 0);
    sequential_->setChecked(s.sequential != 0);
    immediate_->setChecked(s.immediate != 0);
    digits_->setCurrentIndex(s.digitsIndex);
    format_->setCurrentIndex(s.formatIndex);
    date_->setCurrentIndex(s.dateIndex);
    quality_->setCurrentIndex(s.qualityIndex);
    folder_->setText(QString::fromStdString(s.folder));
    prefix_->setText(QString::fromStdString(s.prefix));
    // The number is capped while still unsigned. Without that, 3000000000 would turn negative in
    // the cast to int and the box would raise it to 0.
    start_->setValue(int(std::min<uint32_t>(s.startNumber, app::kAutoSaveStartNumberMax)));
    space1_->setText(QString::fromStdString(s.space1));
    space2_->setText(QString::fromStdString(s.space2));

    for (QCheckBox* box : {on_, sequential_})
        connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
    for (QComboBox* box : {digits_, format_, date_})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { refresh(); });
    for (QLineEdit* edit : {prefix_, space1_, space2_})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (initialised_) refresh();
        });
    connect(start_, &QSpinBox::valueChanged, this, [this] {
        if (initialised_) refresh();
    });
    // Nothing has called refresh() up to this point, so this call sets the first example and the
    // first enabled states.
    refresh();
    initialised_ = true;
}

// Disabled widgets are read like the others, so switching automatic saving off does not lose the
// remaining values. The start number converts to unsigned without loss because its box begins at
// 0.
app::AutoSaveSettings AutoSaveDialog::Edited() const {
    app::AutoSaveSettings s;
    s.on = on_->isChecked();
    s.sequential = sequential_->isChecked();
    s.immediate = immediate_->isChecked();
    s.digitsIndex = digits_->currentIndex();
    s.formatIndex = format_->currentIndex();
    s.dateIndex = date_->currentIndex();
    s.qualityIndex = quality_->currentIndex();
    s.folder = folder_->text().toStdString();
    s.prefix = prefix_->text().toStdString();
    s.startNumber = uint32_t(start_->value());
    s.space1 = space1_->text().toStdString();
    s.space2 = space2_->text().toStdString();
    return s;
}

QString AutoSaveDialog::ExampleText() const { return example_->text(); }

// The example uses the time of this call, so a date in it is as of the last change and does not
// advance by itself. Enabling or disabling a widget emits none of the connected signals, so the
// method does not call itself again.
void AutoSaveDialog::refresh() {
    const app::AutoSaveSettings s = Edited();
    example_->setText(QString::fromStdString(app::BuildExampleText(s, app::LocalTimeNow())));
    const app::AutoSaveEnables e = app::AutoSaveEnableRules(s);
    // The main check box on_ is left out of this list; otherwise a user who cleared it could not
    // tick it again.
    for (QWidget* w : std::initializer_list<QWidget*>{sequential_, immediate_, digits_, format_, date_, folder_,
                                                      prefix_, example_, browse_})
        w->setEnabled(e.others);
    start_->setEnabled(e.startNumber);
    quality_->setEnabled(e.quality);
    space1_->setEnabled(e.space1);
    space2_->setEnabled(e.space2);
}

void AutoSaveDialog::browse() {
    const QString chosen = QFileDialog::getExistingDirectory(this, text(app::IDS_SELECT_FOLDER), folder_->text());
    // A cancelled folder dialog returns an empty string, and the folder already entered then
    // stays.
    if (!chosen.isEmpty()) folder_->setText(chosen);
}

// Checks the edited values against the current time and the folder probe. On a refusal it shows
// the message and returns before QDialog::accept(), so the dialog stays open with the user's input
// intact.
void AutoSaveDialog::accept() {
    const auto refusal = app::CheckAutoSaveSettings(Edited(), app::LocalTimeNow(), probeFolder);
    if (refusal) {
        showRefusal(QString::fromStdString(app::FormatManagerString(refusal->messageId, refusal->argument)));
        return;
    }
    QDialog::accept();
}

}  // namespace manager::program
