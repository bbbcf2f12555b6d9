#pragma once
// Encoder settings of MPEG-1 recordings: section [MPEG-1] of "Camstack.ini" in the camera
// library's folder.
#include <cstdint>
#include <string>

class CMPEGParameter {
public:
    // Setting selectors, in the order of the keys.
    enum Setting : int32_t {
        CodecFlags = 1,
        CodecType = 2,
        CodecId = 3,
        CodecQmax = 4,
        CodecGopSize = 5,
        BitRateLow = 6,
        BitRateMid = 7,
        BitRateHigh = 8,
    };

    // The settings file next to the camera library.
    CMPEGParameter();
    // Another settings file (tests).
    explicit CMPEGParameter(std::string settingsFile);

    // 1 with the value, or 0 for a setting it does not know (nothing read).
    int Read(int32_t setting, int32_t* value) const;

    const std::string& SettingsFile() const { return m_file; }
    // "Camstack.ini" in the folder of the camera library.
    static std::string DefaultSettingsFile();

private:
    std::string m_file;
};
