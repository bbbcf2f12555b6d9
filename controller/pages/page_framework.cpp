/*
 * Keeps the settings pages by kind, walks them in fixed orders, and holds the control states each
 * page shows. The set owns its pages in the order they were added, but every walk looks kinds up
 * through inOrder, so the order of Add calls has no effect on it and a missing kind is skipped.
 * After a page updates its states, Changed lets its widget read them again.
 */
#include "controller/pages/page_framework.h"

#include <algorithm>
#include <array>

namespace controller::pages {
namespace {

// The sheet's tab order, then the cooling page.
constexpr std::array kSheetOrder{PageKind::Capture,   PageKind::Preview,    PageKind::Color,
                                 PageKind::Level,     PageKind::Scale,      PageKind::Timelapse,
                                 PageKind::Microscope, PageKind::ImageQuality, PageKind::UserSettings,
                                 PageKind::Cooling};
// Loaders and savers run in this order.
constexpr std::array kLoadOrder{PageKind::Capture,   PageKind::Color,   PageKind::Level,
                                PageKind::Scale,     PageKind::Microscope, PageKind::UserSettings,
                                PageKind::Timelapse, PageKind::Preview, PageKind::ImageQuality,
                                PageKind::Cooling};
// The view's refresh of all pages' control states.
constexpr std::array kRefreshOrder{PageKind::Capture, PageKind::Preview,   PageKind::Color,       PageKind::Level,
                                   PageKind::Scale,   PageKind::Timelapse, PageKind::ImageQuality};
// The view's apply of all settings.
constexpr std::array kApplyOrder{PageKind::Preview, PageKind::Color, PageKind::Level, PageKind::ImageQuality};

}  // namespace

int TabIndexOf(PageKind kind) {
    switch (kind) {
    case PageKind::Capture: return 0;
    case PageKind::Preview: return 1;
    case PageKind::Color: return 2;
    case PageKind::Level: return 3;
    case PageKind::Scale: return 4;
    case PageKind::Timelapse: return 5;
    case PageKind::Microscope: return 6;
    case PageKind::ImageQuality: return 7;
    case PageKind::UserSettings: return 8;
    case PageKind::Cooling: return -1;
    }
    return -1;
}

// Runs for every page made, so AddPageStrings has to tolerate repeated calls.
SettingsPage::SettingsPage(PageKind kind, IPageHost& host) : m_host(host), m_kind(kind) { AddPageStrings(); }

void SettingsPage::OnSetActive() {
    // Set first, because UpdateControlStates does nothing while the page is inactive.
    m_active = true;
    UpdateControlStates();
    Changed();
}

void SettingsPage::OnKillActive() { m_active = false; }

bool SettingsPage::IsEnabled(int32_t id) const {
    const auto found = m_enabled.find(id);
    return found == m_enabled.end() || found->second;
}

bool SettingsPage::IsShown(int32_t id) const {
    const auto found = m_shown.find(id);
    // The opposite default to IsEnabled: an id never passed to Show counts as hidden.
    return found != m_shown.end() && found->second;
}

void SettingsPage::ApplyTable(ControlTable table) {
    for (const ControlRow& row : table) {
        // The end row stops the loop even if the span goes on. Ids a table does not name keep
        // their earlier state, so a control disabled by one table stays disabled until another
        // names it.
        if (row.id == 0) break;
        m_enabled[row.id] = row.value != 0;
    }
}

// Replacing a page destroys the old one, and pointers to it handed out earlier become invalid;
// pointers to the other pages stay good when the vector grows.
SettingsPage* PageSet::Add(std::unique_ptr<SettingsPage> page) {
    if (!page) return nullptr;
    // One page of a kind: a second replaces the first.
    std::erase_if(m_pages, [&](const auto& held) { return held->Kind() == page->Kind(); });
    m_pages.push_back(std::move(page));
    return m_pages.back().get();
}

SettingsPage* PageSet::Find(PageKind kind) const {
    for (const auto& page : m_pages)
        if (page->Kind() == kind) return page.get();
    return nullptr;
}

// The list is complete before a walk begins, so nothing called during the walk may replace a page
// still waiting in it.
std::vector<SettingsPage*> PageSet::inOrder(std::span<const PageKind> order) const {
    std::vector<SettingsPage*> pages;
    for (PageKind kind : order)
        if (SettingsPage* page = Find(kind)) pages.push_back(page);
    return pages;
}

std::vector<SettingsPage*> PageSet::InSheetOrder() const { return inOrder(kSheetOrder); }

void PageSet::LoadAll() {
    // Each page is loaded and refreshed before the next one loads, so Level's update runs while
    // Preview still has its old values.
    for (SettingsPage* page : inOrder(kLoadOrder)) {
        page->LoadFromSettings();
        page->UpdateControlStates();
        page->Changed();
    }
}

void PageSet::SaveAll() {
    for (SettingsPage* page : inOrder(kLoadOrder)) page->SaveToSettings();
}

void PageSet::RefreshAll() {
    // Microscope, UserSettings and Cooling are not in kRefreshOrder and are passed over, even when
    // the set holds them.
    for (SettingsPage* page : inOrder(kRefreshOrder)) {
        page->UpdateControlStates();
        page->Changed();
    }
}

void PageSet::ApplyAll() {
    // A page of a kind outside kApplyOrder is not asked, even if it overrides ApplyToCamera.
    for (SettingsPage* page : inOrder(kApplyOrder)) page->ApplyToCamera();
}

}  // namespace controller::pages
