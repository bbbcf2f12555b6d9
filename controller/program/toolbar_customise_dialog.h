#pragma once
// The toolbar customising dialog: the kit's buttons not on the toolbar on the left, the
// toolbar's buttons in order on the right, buttons to add, remove and move them, the text and
// icon options, and Reset to the model's defaults. A thin face over the customiser.
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QToolBar>

#include "controller/app/toolbar_customise.h"

namespace controller::program {

class ToolbarCustomiseDialog : public QDialog {
    Q_OBJECT
public:
    ToolbarCustomiseDialog(app::ToolbarCustomiser customiser, QWidget* parent = nullptr);
    const app::ToolbarCustomiser& Customiser() const { return customiser_; }

private:
    void refresh(int availableRow, int buttonRow);
    void add();
    void remove();
    void move(bool up);
    void reset();

    app::ToolbarCustomiser customiser_;
    QListWidget* available_ = nullptr;
    QListWidget* buttons_ = nullptr;
    QComboBox* textOption_ = nullptr;
    QComboBox* iconOption_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
};

// Puts the toolbar's stored buttons (0 a separator) in order after the toolbar's fixed buttons,
// in place of those arranged before; each id takes the first of `actions` whose "commandId"
// property names it, ids without an action are left out. Applies the text and icon options.
void ArrangeToolbarButtons(QToolBar* bar, const app::ToolbarState& state, const QList<QAction*>& actions);

}  // namespace controller::program
