/*
 * Provides the common base of the settings tabs: a registry of controls by id and the cycle that
 * keeps them in step with their page. Showing the tab activates the page and refreshes the
 * controls, hiding it deactivates the page, and the page's changed callback triggers a refresh in
 * between. Derived tabs fill in their values in refreshValues().
 */
#include "controller/program/pages/page_widget.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>

#include "controller/support/string_table.h"

namespace controller::program {

PageWidget::PageWidget(pages::SettingsPage& page, QWidget* parent) : QWidget(parent), page_(page) {
    page_.changed = [this] { Refresh(); };
}

// The callback captures this widget, so it must not outlast it.
PageWidget::~PageWidget() { page_.changed = nullptr; }

QWidget* PageWidget::Control(int32_t id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

void PageWidget::registerControl(int32_t id, QWidget* widget, bool hidden) {
    widget->setObjectName(QString("c%1").arg(id));
    widget->setProperty("controlId", id);
    controls_[id] = widget;
    hiddenByDefault_[id] = hidden;
    if (hidden) widget->setVisible(false);
}

// The arrows write into the edit, and the edit reports to the page: stepping to 12 sets the text
// to "12", which calls edited with "12". Typed text does not move the arrows; setNumber() brings
// them into line.
NumberField PageWidget::addNumber(int32_t editId, int32_t spinId, int minimum, int maximum, int maxLength,
                                  QWidget* parent, std::function<void(const std::string&)> edited,
                                  std::function<void()> finished, bool hidden) {
    NumberField field{add(editId, new QLineEdit(parent), hidden), add(spinId, new QSpinBox(parent), hidden)};
    field.edit->setMaxLength(maxLength);
    field.edit->setFixedWidth(44);
    field.arrows->setRange(minimum, maximum);
    field.arrows->setFixedWidth(18);
    field.arrows->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    QLineEdit* edit = field.edit;
    connect(field.arrows, &QSpinBox::valueChanged, this, [edit](int value) { edit->setText(QString::number(value)); });
    connect(edit, &QLineEdit::textChanged, this, [this, edited](const QString& text) {
        if (!refreshing_ && edited) edited(text.toStdString());
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, finished] {
        if (!refreshing_ && finished) finished();
    });
    return field;
}

void PageWidget::setNumber(const NumberField& field, const std::string& text) {
    // Without the blockers, setting the arrows would overwrite the edit's text with the plain
    // number, and both changes would set off the handlers.
    const QSignalBlocker blockEdit(field.edit), blockArrows(field.arrows);
    if (field.edit->text().toStdString() != text) field.edit->setText(QString::fromStdString(text));
    bool ok = false;
    // Group commas are dropped before parsing, so "1,200" sets the arrows to 1200 while the edit
    // keeps the comma. Text that is not a number leaves the arrows as they were.
    const int value = QString::fromStdString(text).remove(',').toInt(&ok);
    if (ok) field.arrows->setValue(value);
}

void PageWidget::checkOnly(std::initializer_list<QAbstractButton*> buttons, int index) {
    int i = 0;
    for (QAbstractButton* button : buttons) {
        // An auto-exclusive button that is checked cannot simply be unchecked, so exclusivity is
        // lifted while the states are set. An index that matches no button, such as -1, leaves all
        // of them unchecked.
        button->setAutoExclusive(false);
        button->setChecked(i++ == index);
        button->setAutoExclusive(true);
    }
}

void PageWidget::applyTooltips() {
    for (const pages::ControlRow& row : page_.Tooltips()) {
        // An id of 0 marks the end of the table.
        if (row.id == 0) break;
        if (QWidget* control = Control(row.id))
            control->setToolTip(QString::fromStdString(LoadControllerString(uint32_t(row.value))));
    }
}

void PageWidget::Refresh() {
    refreshing_ = true;
    refreshValues();
    for (const auto& [id, widget] : controls_) {
        widget->setEnabled(page_.IsEnabled(id));
        // Visibility is managed only for controls registered as hidden; the others are left as
        // they are.
        if (hiddenByDefault_[id]) widget->setVisible(page_.IsShown(id));
    }
    // Cleared before the refreshed callback, so input handlers work normally again while it runs.
    refreshing_ = false;
    if (refreshed) refreshed();
}

void PageWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. The tab was not switched then, so the page is not activated again; hideEvent()
    // makes the same distinction.
    if (event->spontaneous()) return;
    if (!tipsApplied_) applyTooltips();
    tipsApplied_ = true;
    page_.OnSetActive();
    Refresh();
}

void PageWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) page_.OnKillActive();
}

}  // namespace controller::program
