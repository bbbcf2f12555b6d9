#pragma once
// What the controller's settings pages share: control tables, the page base class with its
// active flag and enable states, what a page needs of the rest of the controller, and the page
// set that keeps the fixed orders in which pages are added, loaded, saved and refreshed.
//
// A page of another folder (the capture tab, the scale and microscope pages) joins with one
// call: derive from SettingsPage, answer its PageKind, and hand it to PageSet::Add.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "controller/app/settings_file.h"
#include "controller/core/abstract_camera_manager.h"

namespace controller::pages {

// One row of a control table: a control id and a value (enable flag or tooltip string id). A
// table ends with a row whose id is 0.
struct ControlRow {
    int32_t id;
    int32_t value;
};
using ControlTable = std::span<const ControlRow>;

enum class PageKind { Capture, Preview, Color, Level, UserSettings, Scale, Timelapse, Microscope, ImageQuality, Cooling };

// The frame's tab index 0-8 of a page (the tab flags of [TabVisible]); -1 for the cooling page,
// which has no flag.
int TabIndexOf(PageKind kind);

// What the capture tab tells the other pages. Until the capture tab takes its place, the
// stand-in below answers from the settings store.
class ICaptureLink {
public:
    virtual ~ICaptureLink() = default;
    virtual int ExposureMode() = 0;          // 0 automatic, 1 SFL, 2 manual
    virtual bool RawSizeChosen() = 0;
    virtual int CaptureSizeIndex() = 0;      // 0..6; 4 is 1360 x 1024
    // Clears the raw flag, sets the size index and sends the capture size.
    virtual void ChooseCaptureSize(int index) = 0;
    virtual int SensitivityMode() = 0;       // 0 normal
    virtual bool IsBinningAllowed(int sensitivity, int sizeIndex) = 0;
    virtual void SetSensitivityNormal() = 0;  // list to its first item, then sent
    virtual void ApplyManualExposureTime() = 0;
    // One capture's duration in ms and its class (0..6, see the time-lapse page).
    virtual int EstimateCaptureTime(double* milliseconds) = 0;
    virtual bool LiveViewOn() = 0;
    virtual void SetPreviewState(int on) = 0;
};

// What a page needs of the controller: the camera manager, the settings store, the view's and
// the frame's state, and the user (questions and notices). The window implements it; tests too.
class IPageHost {
public:
    virtual ~IPageHost() = default;
    virtual CAbstractCameraManager* Manager() = 0;  // null before the camera is open
    virtual app::SettingsStore& Store() = 0;
    virtual const app::SettingsCamera& Camera() = 0;
    virtual std::string CameraIniFile() = 0;      // the per-camera settings file
    virtual std::string StartSettingsFile() = 0;  // "ZephController.ini"
    virtual ICaptureLink& Capture() = 0;

    virtual bool AskYesNo(const std::string& text) = 0;
    virtual void ShowNotice(const std::string& text) = 0;  // an OK box (range notices)

    virtual bool LiveViewStopped() = 0;  // the view's state value 1
    virtual bool GrayscaleOn() = 0;      // the frame's grey output
    virtual bool ShuttingDown() = 0;
    virtual bool StartedForTwain() = 0;
    virtual bool CaptureInProgress() = 0;
    virtual int DisplayMode() = 0;  // 0 normal, 1 zoom, 2 full
    virtual void ResetDisplayMode() = 0;
    virtual int CaptureBitDepth() = 0;  // 8 or 16 monochrome, 24 or 48 colour
    virtual bool SetBitsPerChannel16(bool on) = 0;
    virtual void SetBalanceRegionTracker(int kind, bool on) = 0;  // 0 white, 1 black
    virtual void RunCalibrationWizard() = 0;
    virtual bool SecondCameraFound() = 0;
    // Where a recording is written (the disk-space check looks there).
    virtual std::string RecordFolder() = 0;
    // Free bytes for the user on the file system of `path`; nothing when unknown.
    virtual std::optional<uint64_t> FreeBytes(const std::string& path) = 0;
    // Every page's saver, then the store written into `path` (0 or a system error code).
    virtual uint32_t CollectAndSaveSettings(const std::string& path) = 0;
    // The file read into the store (every row), then every page's loader and the camera.
    virtual void LoadAndApplySettings(const std::string& path) = 0;
};

class SettingsPage {
public:
    SettingsPage(PageKind kind, IPageHost& host);
    virtual ~SettingsPage() = default;
    SettingsPage(const SettingsPage&) = delete;
    SettingsPage& operator=(const SettingsPage&) = delete;

    PageKind Kind() const { return m_kind; }
    int TabIndex() const { return TabIndexOf(m_kind); }
    virtual std::string Title() const = 0;

    virtual void LoadFromSettings() {}
    virtual void SaveToSettings() {}
    // Enable states from the page's tables; nothing while the page is not active.
    virtual void UpdateControlStates() {}
    // The page's values sent to the camera (the view's apply of all settings).
    virtual void ApplyToCamera() {}
    virtual void OnSetActive();
    virtual void OnKillActive();
    bool Active() const { return m_active; }

    // Enable state of a control; controls no table named are enabled.
    bool IsEnabled(int32_t id) const;
    const std::map<int32_t, bool>& EnableStates() const { return m_enabled; }
    // Tooltip string ids by control id.
    virtual ControlTable Tooltips() const { return {}; }
    // Controls the page shows for this model (those hidden in the dialog template by default).
    bool IsShown(int32_t id) const;

    // The widget's refresh after the page changed its values or states.
    std::function<void()> changed;
    void Changed() const {
        if (changed) changed();
    }

protected:
    void ApplyTable(ControlTable table);
    void SetEnabled(int32_t id, bool on) { m_enabled[id] = on; }
    void Show(int32_t id) { m_shown[id] = true; }
    CAbstractCameraManager* manager() { return m_host.Manager(); }
    app::SettingsStore& store() { return m_host.Store(); }
    const std::string& cameraName() { return m_host.Camera().name; }
    bool monochrome() { return m_host.Camera().monochrome; }

    IPageHost& m_host;
    bool m_active = false;

private:
    PageKind m_kind;
    std::map<int32_t, bool> m_enabled;
    std::map<int32_t, bool> m_shown;
};

// The pages of the settings sheet, kept in the fixed orders of the frame: added in one order,
// loaded and saved in another, refreshed in a third. Any page kind may be missing.
class PageSet {
public:
    SettingsPage* Add(std::unique_ptr<SettingsPage> page);
    SettingsPage* Find(PageKind kind) const;
    template <class Page>
    Page* Get(PageKind kind) const {
        return dynamic_cast<Page*>(Find(kind));
    }
    // In the order the pages are added to the sheet (the cooling page last).
    std::vector<SettingsPage*> InSheetOrder() const;
    void LoadAll();
    void SaveAll();
    void RefreshAll();
    // Every page's values sent to the camera: preview, colour, level, image quality.
    void ApplyAll();

private:
    std::vector<std::unique_ptr<SettingsPage>> m_pages;
    std::vector<SettingsPage*> inOrder(std::span<const PageKind> order) const;
};

// The controller's texts of the pages, added to the string table once.
void AddPageStrings();

}  // namespace controller::pages
