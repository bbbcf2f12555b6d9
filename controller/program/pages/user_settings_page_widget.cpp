/*
 * Builds the user settings tab, which saves and loads settings files and holds the options for
 * remembering settings, along with the dialog that picks the remembered items. The tab's buttons
 * ask for a path or open the dialog and pass the outcome to UserSettingsPage. The item dialog
 * edits its own MemoryItemsModel, and its result reaches the page only on OK. Both sides redraw
 * from their model: the tab in refreshValues, the dialog in refresh.
 */
#include "controller/program/pages/user_settings_page_widget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "controller/pages/page_strings.h"
#include "controller/support/string_table.h"

namespace controller::program {
using namespace pages;

namespace {
// Qt takes the pattern from the brackets, so the translated label must be followed by "(*.env)" in
// this form.
QString fileFilter() {
    return QString::fromStdString(LoadControllerString(IDS_PROFILE)) + "(*.env)";
}
}  // namespace

UserSettingsPageWidget::UserSettingsPageWidget(UserSettingsPage& page, QWidget* parent)
    : PageWidget(page, parent), page_(page) {
    // The file question sits in a callable member, and the save button calls whatever is assigned
    // there. An empty result means the user cancelled, and then nothing is saved.
    chooseSaveFile = [this]() -> std::optional<QString> {
        QFileDialog dialog(this, tr("Save"), {}, fileFilter());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Adds the suffix when the typed name has none: "lab" becomes "lab.env".
        dialog.setDefaultSuffix("env");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front();
    };
    chooseLoadFile = [this]() -> std::optional<QString> {
        QFileDialog dialog(this, tr("Load"), {}, fileFilter());
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix("env");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // In Qt's own dialog this turns off renaming, deleting and making folders, so choosing a
        // file to load cannot change the disk.
        dialog.setOption(QFileDialog::ReadOnly);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().front();
    };
    auto* grid = new QGridLayout(this);
    file_ = add(kFileNameEdit, new QLineEdit(this));
    file_->setReadOnly(true);
    grid->addWidget(file_, 0, 0, 1, 2);
    auto* save = add(kSaveButton, new QPushButton(tr("Save..."), this));
    auto* load = add(kLoadButton, new QPushButton(tr("Load..."), this));
    grid->addWidget(save, 0, 2);
    grid->addWidget(load, 0, 3);
    connect(save, &QPushButton::clicked, this, [this] {
        if (const auto path = chooseSaveFile()) {
            // Override cursors are stacked for the whole application, so each set needs its
            // restore. A return added between the two would leave the wait cursor standing.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            page_.SaveFile(path->toStdString());
            QApplication::restoreOverrideCursor();
        }
    });
    connect(load, &QPushButton::clicked, this, [this] {
        if (const auto path = chooseLoadFile()) page_.LoadFile(path->toStdString());
    });
    memorise_ = add(kMemoriseCheck, new QCheckBox(tr("Memorizes the last settings"), this));
    grid->addWidget(memorise_, 1, 0);
    // No refreshing_ test is needed here or for the selection check below: clicked comes from the
    // user, not from setChecked in refreshValues.
    connect(memorise_, &QCheckBox::clicked, this, [this](bool on) { page_.ClickMemorise(on); });
    auto* items = add(kItemsButton, new QPushButton(tr("Items..."), this));
    grid->addWidget(items, 1, 2);
    connect(items, &QPushButton::clicked, this, [this] { OpenItems(); });
    selection_ = add(kSelectionCheck, new QCheckBox(tr("Camera selection during start time."), this));
    grid->addWidget(selection_, 2, 0, 1, 2);
    connect(selection_, &QCheckBox::clicked, this, [this](bool on) { page_.ClickSelection(on); });
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3, 1);
}

// The dialog starts from the page's flags at this moment and returns them through TakeGroupFlags
// only when accepted. It deletes itself on closing, so the returned pointer must not be kept
// beyond that.
MemoryItemsDialog* UserSettingsPageWidget::OpenItems() {
    auto* dialog = new MemoryItemsDialog(page_.Flags(), page_.CameraName(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { page_.TakeGroupFlags(dialog->Result()); });
    dialog->open();
    return dialog;
}

void UserSettingsPageWidget::refreshValues() {
    file_->setText(QString::fromStdString(page_.LastFileName()));
    memorise_->setChecked(page_.Memorise());
    selection_->setChecked(page_.SelectionAtStart());
}

// ---- memory items ----

MemoryItemsDialog::MemoryItemsDialog(const GroupFlags& flags, const std::string& cameraName, QWidget* parent)
    : QDialog(parent), model_(flags, cameraName) {
    setObjectName("MemoryItemsDialog");
    setWindowTitle(tr("Memorizes the last settings"));
    auto* layout = new QVBoxLayout(this);
    auto* boxes = new QGridLayout;
    std::map<std::string, QVBoxLayout*> groups;
    int column = 0, row = 0;
    for (const MemoryItemsModel::Item& item : MemoryItemsModel::Items()) {
        // A reference to the map's slot, so that the layout made below is remembered for later
        // items naming the same box. The first item of a box finds null here and creates it.
        QVBoxLayout*& group = groups[item.box];
        if (group == nullptr) {
            auto* box = new QGroupBox(tr(item.box), this);
            group = new QVBoxLayout(box);
            boxes->addWidget(box, row, column);
            // Four boxes to a row: the fifth distinct box lands in row 1, column 0. Boxes follow
            // the order in which the items first name them.
            if (++column == 4) column = 0, ++row;
        }
        auto* check = new QCheckBox(tr(item.text), this);
        check->setObjectName(QString("c%1").arg(item.control));
        group->addWidget(check);
        // Keyed by control id, the key refresh uses to ask the model about each check box; a
        // repeated id would replace the earlier entry and leave that box out of refresh.
        checks_[item.control] = check;
        connect(check, &QCheckBox::clicked, this, [this, id = item.control](bool on) { model_.SetChecked(id, on); });
    }
    layout->addLayout(boxes);
    auto* actions = new QHBoxLayout;
    // The number serves both as the button's object name and as the choice in the click handler,
    // so the two places must change together.
    const std::pair<const char*, int> buttons[] = {{"Default", 1236}, {"Clear All", 1237}, {"Check All", 1238}};
    for (const auto& [text, id] : buttons) {
        auto* button = new QPushButton(tr(text), this);
        button->setObjectName(QString("c%1").arg(id));
        actions->addWidget(button);
        // The id is a structured binding, which lambdas could not capture by plain name before
        // C++20, hence the copy under the same name.
        connect(button, &QPushButton::clicked, this, [this, id = id] {
            if (id == 1236) model_.Default();
            else if (id == 1237) model_.ClearAll();
            else model_.CheckAll();
            // The buttons change only the model, so the check boxes have to be redrawn from it
            // afterwards.
            refresh();
        });
    }
    layout->addLayout(actions);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    refresh();
}

// Copies the model's state into the check boxes. It cannot feed back into SetChecked, because
// setChecked does not raise clicked.
void MemoryItemsDialog::refresh() {
    for (const auto& [id, check] : checks_) {
        check->setChecked(model_.Checked(id));
        check->setEnabled(model_.Enabled(id));
        check->setVisible(model_.Shown(id));
    }
}

}  // namespace controller::program
