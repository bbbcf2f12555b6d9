#pragma once
// What the settings pages' widgets share: every control is registered under its control id
// (its object name is "c<id>"), enabled from the page's enable states and shown where the page
// shows it; the tab's showing and hiding is the page's activation.
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "controller/pages/page_framework.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QSpinBox;
class QGroupBox;
class QGridLayout;

namespace controller::program {

// A line edit with an up-down beside it, as one number field: the edit keeps what was typed, the
// arrows step within their range.
struct NumberField {
    QLineEdit* edit = nullptr;
    QSpinBox* arrows = nullptr;
};

class PageWidget : public QWidget {
    Q_OBJECT
public:
    PageWidget(pages::SettingsPage& page, QWidget* parent);
    ~PageWidget() override;
    pages::SettingsPage& Page() { return page_; }
    // The control with that id (null when the page has none).
    QWidget* Control(int32_t id) const;
    // The widgets follow the page's values and states.
    void Refresh();
    // Called after each refresh (the window takes the values the camera manager reads).
    std::function<void()> refreshed;

protected:
    // Registers a control; `hidden` controls show only where the page shows them.
    template <class W>
    W* add(int32_t id, W* widget, bool hidden = false) {
        registerControl(id, widget, hidden);
        return widget;
    }
    void registerControl(int32_t id, QWidget* widget, bool hidden);
    // An edit with its up-down: stepping writes the edit's text (which reaches the page as typing
    // does); `edited` gets every text change, `finished` the loss of focus.
    NumberField addNumber(int32_t editId, int32_t spinId, int minimum, int maximum, int maxLength, QWidget* parent,
                          std::function<void(const std::string&)> edited, std::function<void()> finished,
                          bool hidden = false);
    // Checks the button at `index` of an exclusive group and clears the others (none for -1).
    static void checkOnly(std::initializer_list<QAbstractButton*> buttons, int index);
    // Sets a number field's text and arrows without their signals reaching the page.
    static void setNumber(const NumberField& field, const std::string& text);
    // The values of the page into the controls, without their signals.
    virtual void refreshValues() = 0;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // While set, the controls' signals do not reach the page (the widget writes them itself).
    bool refreshing_ = false;

private:
    void applyTooltips();
    pages::SettingsPage& page_;
    bool tipsApplied_ = false;
    std::map<int32_t, QWidget*> controls_;
    std::map<int32_t, bool> hiddenByDefault_;
};



}  // namespace controller::program
