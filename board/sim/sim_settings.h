#pragma once
// The [Simulator] section of "Camstack.ini", which a tester edits while the system runs. The
// capture thread reads the whole section once per cycle (one file read) and works from that
// snapshot; construction and the one-shot request keys write single values back.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

inline constexpr const char* kSimulatorSection = "Simulator";

class CSimulatorSettings {
public:
    explicit CSimulatorSettings(std::string file) : m_file(std::move(file)) {}

    const std::string& File() const { return m_file; }

    std::string ReadText(const char* key, const char* defaultValue) const;
    // False when the file could not be written (a read-only folder, a missing folder).
    bool Write(const char* key, const std::string& value) const;

    // The section as read at one moment; keys match without regard to case.
    class Snapshot {
    public:
        std::string Text(const char* key, const char* defaultValue) const;

    private:
        friend class CSimulatorSettings;
        struct LessIgnoringCase {
            bool operator()(const std::string& a, const std::string& b) const;
        };
        std::map<std::string, std::string, LessIgnoringCase> m_values;
    };
    Snapshot Read() const;

private:
    std::string m_file;
};

// A leading optional sign and digits, as the settings functions read integers; false when the
// text holds none (the value is then unreadable).
bool ParseSettingInteger(std::string_view text, int32_t& value);

// Remembers which unreadable values were already reported, so that a value read every cycle is
// reported once, not 66 times a second.
class CSettingComplaints {
public:
    // True the first time this key holds this text.
    bool FirstTime(const std::string& key, const std::string& text);
    // The key holds a good value again: a later bad one is reported anew.
    void Forget(const std::string& key);

private:
    std::map<std::string, std::string> m_reported;
};
