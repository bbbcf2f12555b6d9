// The calls into the optional plug-in manager. The library is looked for in the camera library's
// own folder only; without it every call does nothing and the frame paths go on.
#include <algorithm>

#include "camera/imageproc/ip_types.h"
#include "camera/models/camera_zeph.h"
#include "camera/recorder/plugin.h"
#include "camera/recorder/plugin_api.h"

void CCameraZeph::PluginInit() {
    std::lock_guard lock(m_pluginMutex);
    if (m_plugin) return;
    auto plugin = std::make_unique<CPlugin>(".\\Plugins\\Plugvault.dll");
    if (plugin->IsLoaded()) m_plugin = std::move(plugin);
}

// Waits for a hook still running on the task thread; a frame after this finds no plug-in.
void CCameraZeph::PluginExit() {
    std::unique_ptr<CPlugin> leaving;
    {
        std::lock_guard lock(m_pluginMutex);
        leaving = std::move(m_plugin);
    }
    leaving.reset();
}

void CCameraZeph::PluginStillCall() {
    std::lock_guard lock(m_pluginMutex);
    if (!m_plugin) return;
    PLUGIN_IMAGE record{};
    PluginGetSIAImageInfo(&record);
    m_plugin->Hook(PLUGIN_HOOK_STILL, reinterpret_cast<PLUGIN_ARG>(&record), 0, 0);
}

void CCameraZeph::PluginLiveCall() {
    std::lock_guard lock(m_pluginMutex);
    if (!m_plugin) return;
    PLUGIN_IMAGE record{};
    PluginGetLVImageInfo(&record);
    m_plugin->Hook(PLUGIN_HOOK_LIVE, reinterpret_cast<PLUGIN_ARG>(&record), 0, 0);
}

void CCameraZeph::PluginSetCall(intptr_t a, intptr_t b, intptr_t c, intptr_t d) {
    std::lock_guard lock(m_pluginMutex);
    if (m_plugin) m_plugin->Set(a, b, c, d);
}

void CCameraZeph::PluginGetLVImageInfo(tagPLUGIN_IMAGE* record) const {
    *record = {};
    record->pixels = m_live.destination;
    record->width = m_live.deliveredWidth;
    record->height = m_live.deliveredHeight;
    const int32_t kind = LiveLutFrameKind();
    if (kind == kLutFrameMono16) {
        record->channels = 1;
        record->bytesPerChannel = 2;
        record->stride = 2 * m_live.deliveredWidth;
        record->bitsPerSample = 10;
    } else if (kind == kLutFramePacked30) {
        // One 32-bit word a pixel holding blue, green and red in three 10-bit fields: a single
        // 4-byte sample with 30 significant bits, so channels x bytes stays the pixel's size.
        record->channels = 1;
        record->bytesPerChannel = 4;
        record->stride = 4 * m_live.deliveredWidth;
        record->bitsPerSample = 30;
    } else {
        record->channels = 4;
        record->bytesPerChannel = 1;
        record->stride = 4 * m_live.deliveredWidth;
        record->bitsPerSample = 8;
    }
}

void CCameraZeph::PluginGetSIAImageInfo(tagPLUGIN_IMAGE* record) {
    *record = {};
    record->pixels = m_still.destination;
    int32_t width = m_still.destWidth, height = m_still.destHeight, preWidth = 0, preHeight = 0;
    GetSIACaptureImageSize(1, &width, &height, &preWidth, &preHeight);
    record->width = width;
    record->height = height;
    record->channels = 3;
    const bool sixteen = m_siaCCDImageType == 0 && m_siaBytesPerChannel == 2;
    record->bytesPerChannel = sixteen ? 2 : 1;
    record->stride = sixteen ? (6 * width + 3) / 4 * 4 : (3 * width + 3) / 4 * 4;
    record->bitsPerSample = sixteen ? 16 : 8;
}
