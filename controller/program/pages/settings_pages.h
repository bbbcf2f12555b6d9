#pragma once
// The camera settings pages in the main window: the pages of controller/pages, their widgets in
// the settings sheet, and the window's side of what the pages need (WindowPageHost).
#include <QWidget>

#include <memory>
#include <vector>

#include "controller/pages/page_factories.h"

namespace controller::program {

class MainWindow;
struct ControllerSession;
class PageWidget;

class WindowPageHost;

class SettingsPagesUi {
public:
    SettingsPagesUi(MainWindow& window, ControllerSession& session);
    ~SettingsPagesUi();

    // The widgets made and put into the sheet (the cooling tab last, when shown).
    void Install();
    // A page of another folder joins the sheet with its widget at its tab index.
    void AddPage(std::unique_ptr<pages::SettingsPage> page, PageWidget* widget);

    pages::PageSet& Pages() { return m_pages; }
    pages::IPageHost& Host();
    pages::ColorPage* Color() const { return m_pages.Get<pages::ColorPage>(pages::PageKind::Color); }
    pages::LevelPage* Level() const { return m_pages.Get<pages::LevelPage>(pages::PageKind::Level); }
    pages::PreviewPage* Preview() const { return m_pages.Get<pages::PreviewPage>(pages::PageKind::Preview); }
    pages::TimelapsePage* Timelapse() const { return m_pages.Get<pages::TimelapsePage>(pages::PageKind::Timelapse); }
    pages::ImageQualityPage* ImageQuality() const {
        return m_pages.Get<pages::ImageQualityPage>(pages::PageKind::ImageQuality);
    }
    pages::CoolingPage* Cooling() const { return m_pages.Get<pages::CoolingPage>(pages::PageKind::Cooling); }
    pages::UserSettingsPage* UserSettings() const {
        return m_pages.Get<pages::UserSettingsPage>(pages::PageKind::UserSettings);
    }
    PageWidget* WidgetOf(pages::PageKind kind) const;

    // The camera is ready: every page's values sent, the control states refreshed.
    void OnCameraReady();
    // Every live frame, on the user-interface thread while the frame is still held.
    void LiveFrame();
    // The pages' values that the camera manager reads at a capture.
    void SyncCaptureSettings();

private:
    MainWindow& m_window;
    ControllerSession& m_session;
    std::unique_ptr<WindowPageHost> m_host;
    std::unique_ptr<pages::StoreCaptureLink> m_capture;
    pages::PageSet m_pages;
    std::vector<PageWidget*> m_widgets;
};

}  // namespace controller::program
