/*
 * Edits a toolbar's buttons and options in a dialog, and arranges a real toolbar from a stored
 * state. In the dialog, the handlers that change the button list ask customiser_ first and then
 * call refresh, which rebuilds both lists from it and selects the given rows. Changes hold in the
 * customiser as soon as they are made; Close only accepts, and the caller reads the outcome
 * through Customiser(). ArrangeToolbarButtons works apart from the dialog: a named separator marks
 * where the stored buttons begin, and each run replaces what follows it.
 */
#include "controller/program/toolbar_customise_dialog.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace controller::program {
namespace {
// Object name of the separator that starts the stored part; later arrangements find it again by
// this name.
constexpr const char* kStoredButtonsMark = "StoredButtonsStart";
constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 24;

// The id travels in the item's user data, so add() never has to work back from the shown name. The
// item has no owner until a list takes it in addItem.
QListWidgetItem* ButtonItem(uint32_t id) {
    auto* item = new QListWidgetItem(QString::fromStdString(app::ToolbarButtonName(id)));
    item->setData(Qt::UserRole, id);
    return item;
}
}  // namespace

ToolbarCustomiseDialog::ToolbarCustomiseDialog(app::ToolbarCustomiser customiser, QWidget* parent)
    : QDialog(parent), customiser_(std::move(customiser)) {
    setObjectName("ToolbarCustomise");
    setWindowTitle(tr("Customize Toolbar"));
    available_ = new QListWidget(this);
    available_->setObjectName("AvailableButtons");
    buttons_ = new QListWidget(this);
    buttons_->setObjectName("ToolbarButtons");
    add_ = new QPushButton(tr("&Add ->"), this);
    add_->setObjectName("AddButton");
    remove_ = new QPushButton(tr("<- &Remove"), this);
    remove_->setObjectName("RemoveButton");
    up_ = new QPushButton(tr("Move &Up"), this);
    up_->setObjectName("MoveUpButton");
    down_ = new QPushButton(tr("Move &Down"), this);
    down_->setObjectName("MoveDownButton");
    auto* reset = new QPushButton(tr("R&eset"), this);
    reset->setObjectName("ResetButton");
    auto* close = new QPushButton(tr("&Close"), this);
    close->setObjectName("CloseButton");
    close->setDefault(true);
    textOption_ = new QComboBox(this);
    textOption_->setObjectName("TextOptions");
    // The row number is itself the option value passed to SetTextOption and read from
    // TextOption(), so the order of these entries must not change. The icon entries below follow
    // the same rule.
    textOption_->addItems({tr("Show text labels"), tr("Selective text on right"), tr("No text labels")});
    iconOption_ = new QComboBox(this);
    iconOption_->setObjectName("IconOptions");
    iconOption_->addItems({tr("Small icons"), tr("Large icons")});

    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(tr("A&vailable toolbar buttons:"), this));
    left->addWidget(available_);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    middle->addWidget(add_);
    middle->addWidget(remove_);
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(new QLabel(tr("&Toolbar buttons:"), this));
    right->addWidget(buttons_);
    auto* side = new QVBoxLayout;
    side->addWidget(close);
    side->addWidget(reset);
    side->addSpacing(12);
    side->addWidget(up_);
    side->addWidget(down_);
    side->addStretch(1);
    auto* lists = new QHBoxLayout;
    lists->addLayout(left, 1);
    lists->addLayout(middle);
    lists->addLayout(right, 1);
    lists->addLayout(side);
    auto* options = new QHBoxLayout;
    options->addWidget(new QLabel(tr("Te&xt options:"), this));
    options->addWidget(textOption_);
    options->addWidget(new QLabel(tr("Ico&n options:"), this));
    options->addWidget(iconOption_);
    options->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(options);

    connect(add_, &QPushButton::clicked, this, [this] { add(); });
    connect(remove_, &QPushButton::clicked, this, [this] { remove(); });
    connect(up_, &QPushButton::clicked, this, [this] { move(true); });
    connect(down_, &QPushButton::clicked, this, [this] { move(false); });
    // The local button pointer hides the method's name here, hence the explicit this.
    connect(reset, &QPushButton::clicked, this, [this] { this->reset(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(available_, &QListWidget::itemDoubleClicked, this, [this] { add(); });
    connect(buttons_, &QListWidget::itemDoubleClicked, this, [this] { remove(); });
    // A new selection only changes which buttons make sense. A full refresh would rebuild the very
    // list that is reporting the change.
    connect(available_, &QListWidget::currentRowChanged, this, [this] { refresh(-2, -2); });
    connect(buttons_, &QListWidget::currentRowChanged, this, [this] { refresh(-2, -2); });
    connect(textOption_, &QComboBox::currentIndexChanged, this, [this](int i) { customiser_.SetTextOption(i); });
    connect(iconOption_, &QComboBox::currentIndexChanged, this, [this](int i) { customiser_.SetIconOption(i); });
    refresh(0, 0);
}

// Rows -2 keep the lists and only refresh the buttons' states.
void ToolbarCustomiseDialog::refresh(int availableRow, int buttonRow) {
    if (availableRow != -2) {
        // Clearing and filling would otherwise report row changes and run a nested refresh on
        // half-filled lists.
        const QSignalBlocker blockAvailable(available_), blockButtons(buttons_);
        available_->clear();
        for (const uint32_t id : customiser_.Available()) available_->addItem(ButtonItem(id));
        buttons_->clear();
        for (const uint32_t id : customiser_.Buttons()) buttons_->addItem(ButtonItem(id));
        // A row past the end falls back to the last one: removing row 4 of five leaves four items,
        // and min(4, 3) selects row 3. An empty list gives -1, which means no selection.
        available_->setCurrentRow(std::min(availableRow, available_->count() - 1));
        buttons_->setCurrentRow(std::min(buttonRow, buttons_->count() - 1));
        // The boxes are being set from the customiser, so their signals are blocked to keep the
        // values from being written back.
        const QSignalBlocker blockText(textOption_), blockIcon(iconOption_);
        textOption_->setCurrentIndex(customiser_.TextOption());
        iconOption_->setCurrentIndex(customiser_.IconOption());
    }
    const int row = buttons_->currentRow();
    add_->setEnabled(available_->currentRow() >= 0);
    remove_->setEnabled(row >= 0);
    up_->setEnabled(row > 0);
    // With three buttons, rows 0 and 1 can move down and row 2 cannot; with no selection, row is
    // -1 and the first test fails.
    down_->setEnabled(row >= 0 && row + 1 < buttons_->count());
}

void ToolbarCustomiseDialog::add() {
    QListWidgetItem* item = available_->currentItem();
    if (item == nullptr) return;
    // The new button goes before the selected one, or to the end when none is selected.
    const int at = buttons_->currentRow() >= 0 ? buttons_->currentRow() : buttons_->count();
    // When the customiser refuses the button nothing has changed, so the lists and their
    // selections stay as they are.
    if (!customiser_.Insert(item->data(Qt::UserRole).toUInt(), size_t(at))) return;
    // The new button now has row `at` and becomes the selected one, so another Add goes in front
    // of it.
    refresh(available_->currentRow(), at);
}

void ToolbarCustomiseDialog::remove() {
    const int row = buttons_->currentRow();
    if (row < 0 || !customiser_.Remove(size_t(row))) return;
    // Keeping the row number selects the button that moved up into the gap, so repeated Remove
    // works down the list.
    refresh(available_->currentRow(), row);
}

void ToolbarCustomiseDialog::move(bool up) {
    const int row = buttons_->currentRow();
    if (row < 0) return;
    if (up ? !customiser_.MoveUp(size_t(row)) : !customiser_.MoveDown(size_t(row))) return;
    // The selection follows the moved button: one moved up from row 3 is selected again at row 2.
    refresh(available_->currentRow(), up ? row - 1 : row + 1);
}

void ToolbarCustomiseDialog::reset() {
    customiser_.Reset();
    refresh(0, 0);
}

// May be called again and again on the same bar, since the mark tells the fixed buttons from the
// stored ones. The fixed buttons must already be on the bar at the first call, because anything
// found after the mark is taken off.
void ArrangeToolbarButtons(QToolBar* bar, const app::ToolbarState& state, const QList<QAction*>& actions) {
    // The commands first: the separators among `actions` may be deleted below.
    std::vector<std::pair<uint32_t, QAction*>> commands;
    // An action without the property reads as 0 and is skipped; 0 in the stored list means a
    // separator, so it can never name a command.
    for (QAction* action : actions)
        if (!action->isSeparator() && action->property("commandId").toUInt() != 0)
            commands.emplace_back(action->property("commandId").toUInt(), action);
    QAction* mark = nullptr;
    for (QAction* action : bar->actions())
        if (action->objectName() == kStoredButtonsMark) mark = action;
    // First arrangement of this bar: the mark goes after everything present now, which thereby
    // becomes the fixed part.
    if (mark == nullptr) {
        mark = bar->addSeparator();
        mark->setObjectName(kStoredButtonsMark);
    }
    // What an earlier arrangement put after the mark goes; separators made for it are deleted.
    const QList<QAction*> shown = bar->actions();
    // The loop walks a copy of the action list, so removing actions from the bar does not shift
    // the indexes.
    for (qsizetype i = shown.indexOf(mark) + 1; i < shown.size(); ++i) {
        bar->removeAction(shown[i]);
        // removeAction only detaches an action. Separators from addSeparator belong to the bar and
        // would pile up with each arrangement, while the command actions must live on to be added
        // again.
        if (shown[i]->isSeparator() && shown[i]->parent() == bar) delete shown[i];
    }
    for (const uint32_t id : state.buttons) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        for (const auto& [commandId, action] : commands) {
            if (commandId == id) {
                // A widget holds an action only once, so an id listed twice ends up at its later
                // place.
                bar->addAction(action);
                break;
            }
        }
    }
    switch (state.textOption) {
    case app::kToolbarTextBelow: bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon); break;
    case app::kToolbarTextRight: bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon); break;
    default: bar->setToolButtonStyle(Qt::ToolButtonIconOnly); break;
    }
    const int icon = state.iconOption == app::kToolbarIconLarge ? kLargeIcon : kSmallIcon;
    bar->setIconSize(QSize(icon, icon));
}

}  // namespace controller::program
