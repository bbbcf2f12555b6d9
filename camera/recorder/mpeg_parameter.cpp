/*
 * Looks a setting number up in a table of key names and defaults and reads that key of section
 * [MPEG-1] from the settings file chosen at construction, so a changed file shows in the next
 * Read.
 */
#include "camera/recorder/mpeg_parameter.h"

#include "platform/paths.h"
#include "platform/profile.h"

namespace {

struct Key {
    const char* name;
    int32_t defaultValue;
};

constexpr const char* kSection = "MPEG-1";
constexpr Key kKeys[] = {
    {"CODEC_FLAGS", 1},
    {"CODEC_TYPE", 1},
    {"CODEC_ID", 1},
    {"CODEC_QMAX", 5},
    {"CODEC_GOP_SIZE", 1},
    {"CODEC_BIT_RATE_LOW", 5000000},
    {"CODEC_BIT_RATE_MID", 12000000},
    {"CODEC_BIT_RATE_HIGH", 30000000},
};

}  // namespace

std::string CMPEGParameter::DefaultSettingsFile() {
    return platform::moduleSettingsFolder(reinterpret_cast<const void*>(&CMPEGParameter::DefaultSettingsFile)) +
           "/Camstack.ini";
}

CMPEGParameter::CMPEGParameter() : m_file(DefaultSettingsFile()) {}

CMPEGParameter::CMPEGParameter(std::string settingsFile) : m_file(std::move(settingsFile)) {}

int CMPEGParameter::Read(int32_t setting, int32_t* value) const {
    if (setting < CodecFlags || setting > BitRateHigh || !value) return 0;
    // The table follows the selectors, which start at 1: CodecQmax is 4 and takes kKeys[3],
    // CODEC_QMAX with default 5.
    const Key& key = kKeys[setting - CodecFlags];
    *value = platform::profileInt(kSection, key.name, key.defaultValue, m_file);
    return 1;
}
