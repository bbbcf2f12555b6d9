// The frame's switches: always on top, stop after capture, the settings sheet's tabs, the white
// and black balance items, the shutter-speed style; the one rule set that enables the frame's
// commands; and the frame notices from the camera's threads.
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

#include "controller/app/command_rules.h"
#include "controller/program/main_window.h"
#include "controller/program/pages/settings_pages.h"
#include "controller/support/controller_log.h"
#include "controller/support/string_table.h"

namespace controller::program {
namespace {

// The position in this list is the tab number: buildFrameToggles() reads it side by side with
// app::kTabNames, so both lists must keep the same order. The first entry keeps the numbers
// aligned, as the menu starts at 1.
constexpr const char* kTabTitles[app::kTabCount] = {"Capture", "Preview", "Color",     "Level",     "Scale",
                                                    "Time-lapse/Movie", "Microscope", "Image Quality", "User Settings"};

// The normal view's white- and black-balance regions (the trackers' standard places) on the image.
PixelRect RegionOnImage(const PixelRect& canvas, int32_t width, int32_t height) {
    // Scales from the 680 x 512 canvas to the image. Multiplying before the integer division keeps
    // the precision: on a 1360 x 1024 image, left 295 becomes 295 * 1360 / 680 = 590, whereas 1360
    // / 680 taken first would drop any fraction at other sizes.
    return {canvas.left * width / 680, canvas.top * height / 512, canvas.right * width / 680, canvas.bottom * height / 512};
}

}  // namespace

// Qt flips the tick of a checkable action on every click, before the handler runs. The tick alone
// is therefore not the state: each handler changes the stored value and then ends in
// refreshChecks().
void MainWindow::buildFrameToggles(QMenu* image) {
    auto addBalance = [this](QMenu* menu, bool white, std::initializer_list<std::tuple<const char*, const char*, int>> items) {
        for (const auto& [text, name, mode] : items) {
            // The mode is copied into the lambda because the loop's binding is gone by the time of
            // the click; the explicit "mode = mode" is needed as C++17 cannot capture a structured
            // binding directly.
            QAction* action = menu->addAction(tr(text), this, [this, white, mode = mode] { chooseBalance(white, mode); });
            action->setObjectName(name);
            action->setCheckable(true);
            action->setData(mode);
        }
    };
    addBalance(image->addMenu(tr("&White Balance")), true,
               {{"&Off", "WhiteOff", 0}, {"One &Push", "WhiteOnePush", 3}, {"One &Touch", "WhiteOneTouch", 4}});
    addBalance(image->addMenu(tr("&Black Balance")), false,
               {{"&Off", "BlackOff", 0}, {"One &Push", "BlackOnePush", 3}, {"One&Touch", "BlackOneTouch", 4}});
    image->addSeparator();

    QMenu* style = image->addMenu(tr("Shutter Speed &Style"));
    const std::tuple<const char*, const char*, int> styles[] = {{"&Fraction/Integer", "ShutterFraction", 1},
                                                                {"&Decimal/Integer", "ShutterDecimal", 0}};
    for (const auto& [text, name, value] : styles) {
        QAction* action = style->addAction(tr(text), this, [this, value = value] {
            shutterSpeedStyle_ = value;
            refreshChecks();
        });
        action->setObjectName(name);
        action->setCheckable(true);
        action->setData(value);
    }

    QAction* top = image->addAction(tr("&Always on top"), this, [this] {
        // The store keeps this switch as a number: any nonzero value counts as on and turns to 0,
        // and 0 turns to 1.
        session_.store.alwaysOnTop = session_.store.alwaysOnTop ? 0 : 1;
        applyAlwaysOnTop();
        refreshChecks();
    });
    top->setObjectName("AlwaysOnTop");
    top->setCheckable(true);
    QAction* stop = image->addAction(tr("Stop after capture"), this, [this] {
        session_.store.stopAfterCapture = session_.store.stopAfterCapture ? 0 : 1;
        // The camera manager works from captureSettings, not from the store (main() hands it the
        // address), so both must change together.
        session_.captureSettings.stopAfterCapture = session_.store.stopAfterCapture;
        refreshChecks();
    });
    stop->setObjectName("StopAfterCapture");
    stop->setCheckable(true);

    QMenu* tabs = image->addMenu(tr("Show/Hide &Tabs"));
    // Starts at 1 because the capture tab cannot be hidden; SetSettingsPage() holds to the same
    // rule.
    for (int index = 1; index < app::kTabCount; ++index) {
        QAction* action = tabs->addAction(tr(kTabTitles[index]), this, [this, index] { toggleTab(index); });
        action->setObjectName(QString("Tab") + app::kTabNames[index]);
        action->setCheckable(true);
        action->setData(index);
    }
    // Brings the stored choice into the capture settings at start, before the item has ever been
    // clicked.
    session_.captureSettings.stopAfterCapture = session_.store.stopAfterCapture;
}

void MainWindow::applyAlwaysOnTop() {
    // Must be read before the flag changes, since afterwards it would be false. A window not shown
    // yet stays hidden.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, session_.store.alwaysOnTop != 0);
    if (visible) show();  // changing the flags hides the window
}

// Registers a page under its tab number, whether or not its tab is switched on. A page whose tab
// is hidden is still remembered with its title, so toggleTab() can bring it in later.
void MainWindow::SetSettingsPage(int index, QWidget* page, const QString& title) {
    if (index < 0 || index >= app::kTabCount) return;
    // A page registered again replaces the one before it in the sheet.
    if (QWidget* before = pages_[size_t(index)]; before != nullptr && before != page && sheet_->indexOf(before) >= 0)
        sheet_->removeTab(sheet_->indexOf(before));
    pages_[size_t(index)] = page;
    pageTitles_[size_t(index)] = title;
    // A stored 0 never hides the capture tab.
    if (index == 0 || session_.store.tabVisible[size_t(index)] != 0) showPage(index);
}

void MainWindow::showPage(int index) {
    QWidget* page = pages_[size_t(index)];
    // Without a registered page there is nothing to insert yet; the tab flag stays set, and
    // SetSettingsPage() shows the page when it arrives. The second test prevents inserting a page
    // twice.
    if (page == nullptr || sheet_->indexOf(page) >= 0) return;
    // Hidden tabs take no place in the sheet, so a tab number is not a sheet position. The insert
    // position is worked out from which tabs are present now.
    std::array<int32_t, app::kTabCount> inSheet{};
    for (int i = 0; i < app::kTabCount; ++i)
        inSheet[size_t(i)] = pages_[size_t(i)] != nullptr && sheet_->indexOf(pages_[size_t(i)]) >= 0;
    sheet_->insertTab(app::TabInsertPosition(inSheet, index), page, pageTitles_[size_t(index)]);
}

void MainWindow::toggleTab(int index) {
    int32_t& flag = session_.store.tabVisible[size_t(index)];
    QWidget* page = pages_[size_t(index)];
    flag = flag != 0 ? 0 : 1;
    if (flag != 0) {
        showPage(index);
    } else if (page != nullptr && sheet_->indexOf(page) >= 0) {
        // Keeps the active position, not the active page. With five tabs and position 2 active, 2
        // is selected again after the removal; with position 4 active only four tabs remain, 4 < 4
        // fails, and the sheet's own choice stands.
        const int active = sheet_->currentIndex();
        sheet_->removeTab(sheet_->indexOf(page));
        if (active < sheet_->count()) sheet_->setCurrentIndex(active);
    }
    refreshChecks();
}

// Handles a click on a balance item. The modes are first read back from the colour page, which may
// have changed them since; the rule in app::ChooseBalanceMode() then gives the new mode, or
// nothing when the click changes nothing. Without a colour page no mode changes, and only the
// ticks are refreshed.
void MainWindow::chooseBalance(bool white, int32_t chosen) {
    pages::ColorPage* colour = settingsPages_ ? settingsPages_->Color() : nullptr;
    if (colour != nullptr) {
        whiteBalanceMode_ = colour->WhiteMode();
        blackBalanceMode_ = colour->BlackMode();
    }
    int32_t& mode = white ? whiteBalanceMode_ : blackBalanceMode_;
    const std::optional<int32_t> next = app::ChooseBalanceMode(mode, chosen);
    if (next && colour != nullptr) {
        // The colour page keeps the modes and sends them.
        if (white) colour->SetWhiteModeFromMenu(*next);
        else colour->SetBlackModeFromMenu(*next);
    }
    refreshChecks();
}

void MainWindow::selectStandardBalanceRegion(int kind) {
    pages::ColorPage* colour = settingsPages_ ? settingsPages_->Color() : nullptr;
    // Null before the camera is ready and after shutdown, so the size query below is reached only
    // with a usable manager.
    CCameraManager* manager = cameraReady_ && !shutDownDone_ ? session_.manager.get() : nullptr;
    int32_t width = 0, height = 0;
    if (colour == nullptr || manager == nullptr || !manager->GetStillImageSize(&width, &height)) return;
    // Still waiting for its region: the user may have left one-touch meanwhile.
    if ((kind == 0 ? colour->WhiteMode() : colour->BlackMode()) != pages::kBalanceOneTouch) return;
    // Both are 30 x 30 squares in canvas coordinates, white for kind 0 and black for any other
    // kind. They are scaled by the still image's size, not the live picture's.
    const PixelRect canvas = kind == 0 ? PixelRect{295, 181, 325, 211} : PixelRect{355, 211, 385, 241};
    const PixelRect r = RegionOnImage(canvas, width, height);
    colour->OnBalanceRegionSelected(kind, r.left, r.top, r.right, r.bottom);
    refreshChecks();
}

void MainWindow::RefreshCommandEnabling() {
    // Works on a copy, so the camera name and the running capture are read fresh at each call and
    // commandState_ stays untouched.
    app::CommandContext context = commandState_;
    context.cameraName = session_.cameraName;
    context.captureInProgress = session_.manager && session_.manager->IsCaptureRunning();
    for (QAction* action : findChildren<QAction*>()) {
        // An action without the property reads as 0 and is skipped, as are ids outside the frame's
        // rule set; their enabled state stays as it was.
        const int id = action->property("commandId").toInt();
        if (id == 0) continue;
        if (app::IsFrameCommand(id)) action->setEnabled(app::FrameCommandEnabled(id, context));
    }
}

void MainWindow::PostFrameNotice(int code, int32_t value) {
    // Queued even when called on the window's own thread: the caller never waits for the handling,
    // and the widgets are touched only on the user-interface thread.
    QMetaObject::invokeMethod(this, [this, code, value] { handleFrameNotice(code, value); }, Qt::QueuedConnection);
}

void MainWindow::handleFrameNotice(int code, int32_t value) {
    WriteLog(4, "frame notice " + std::to_string(code) + " " + std::to_string(value));
    CCameraManager* manager = cameraReady_ && !shutDownDone_ ? session_.manager.get() : nullptr;
    switch (code) {
    case kNoticeWhiteBalanceDone:
        // The page hears of the end on failure too, but only while the camera is usable. The
        // failure message below does not depend on that.
        if (manager != nullptr && settingsPages_ && settingsPages_->Color()) settingsPages_->Color()->OnWhiteBalanceCalibrated();
        if (value != 0) showNotice(tr("Failed to set white balance."));
        break;
    case kNoticeBlackBalanceDone:
        if (manager != nullptr && settingsPages_ && settingsPages_->Color()) settingsPages_->Color()->OnBlackBalanceCalibrated();
        if (value != 0) showNotice(tr("Failed to set black balance."));
        break;
    case kNoticeOneTimeAeDone:
        // The camera ended the one-time AE (0 done, else its error): the progress dialog goes
        // without asking the camera to stop what has already ended.
        if (value != 0) WriteLog(2, "One push AE ended with error " + std::to_string(value));
        if (oneTimeAe_) oneTimeAe_->accept();
        break;
    case kNoticeMark:
        messageShowing_ = value != 0;
        break;
    // External trigger input, background exposure and still-exposure end belong to the capture
    // page; they are logged above until it exists.
    default: break;
    }
}

OneTimeDialog* MainWindow::ShowOneTimeAeProgress() {
    // One dialog at a time: a second call gets the open one. The dialog deletes itself on closing,
    // so this test relies on oneTimeAe_ reading null from then on.
    if (oneTimeAe_) return oneTimeAe_;
    oneTimeAe_ = new OneTimeDialog(
        [this] {
            // Looked up when the callback runs, not when the dialog is made, because the camera
            // may have been shut down in between.
            CCameraManager* manager = cameraReady_ && !shutDownDone_ ? session_.manager.get() : nullptr;
            if (manager != nullptr && !manager->StopOneTimeAE()) WriteLog(1, "Failed to stop one push AE.");
        },
        this);
    oneTimeAe_->setAttribute(Qt::WA_DeleteOnClose);
    oneTimeAe_->open();
    return oneTimeAe_;
}

}  // namespace controller::program
