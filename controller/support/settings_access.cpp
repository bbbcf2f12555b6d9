/*
 * Passes INI and registry access to the platform layer and turns its answers into the controller's
 * return values. INI writes answer 0 or an error code and report nothing, so the caller decides
 * what to tell the user. The registry calls answer 1 or 0 and report their own failures through
 * ReportMessage.
 */
#include "controller/support/settings_access.h"

#include "controller/support/reports.h"
#include "controller/support/string_ids.h"
#include "platform/errors.h"
#include "platform/profile.h"

namespace controller {

int32_t ReadIniInt(const std::string& section, const std::string& key, int32_t defaultValue, const std::string& file) {
    return platform::profileInt(section, key, defaultValue, file);
}

std::string ReadIniString(const std::string& section, const std::string& key, const std::string& defaultValue,
                          const std::string& file) {
    return platform::profileString(section, key, defaultValue, file);
}

uint32_t WriteIniString(const std::string& section, const std::string& key, const std::string& value,
                        const std::string& file) {
    // Cleared first, so that a code left by an earlier call is not taken for the cause of this
    // failure.
    platform::setLastError(platform::kErrorSuccess);
    if (platform::writeProfileString(section.c_str(), key.c_str(), value.c_str(), file)) return 0;
    const uint32_t error = platform::lastError();
    // A failed write that set no code still answers non-zero, because 0 means success.
    return error != platform::kErrorSuccess ? error : platform::kErrorGenFailure;
}

std::string OnOffText(int flag) { return flag ? "ON" : "OFF"; }

int ReadRegistryValue(platform::RegistryRoot root, const std::string& subKey, const std::string& valueName,
                      std::string& destination) {
    const auto value = platform::registryGetString(root, subKey, valueName);
    // The longest accepted value is 254 bytes, one less than the buffer, for the terminator. On
    // failure destination keeps its old content.
    if (!value || value->size() >= kRegistryValueBufferSize) {
        ReportMessage(1, IDS_REGISTRY_READ_FAILED, 0);
        return 0;
    }
    destination = *value;
    return 1;
}

int WriteRegistryString(platform::RegistryRoot root, const std::string& subKey, const std::string& valueName,
                        const std::string& text) {
    if (!platform::registrySetString(root, subKey, valueName, text)) {
        ReportMessage(1, IDS_REGISTRY_WRITE_FAILED, kShowBox);
        return 0;
    }
    return 1;
}

}  // namespace controller
