// The inverted series' configuration: the INI file "QIRDef.cfg" (objectives, names, focus,
// parfocal and jog settings; focus values in the microscope's steps) and the table file of the
// drift-compensation unit, "YulQUORN.ini", whose autofocus columns fill the lens rows.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "microscope/plugin/ms_config.h"
#include "microscope/qir/yul_qir.h"
#include "platform/paths.h"
#include "platform/profile.h"

using namespace msproto;

namespace {

constexpr char kMainFile[] = "QIRDef.cfg";
constexpr char kTableFile[] = "YulQUORN.ini";

// The native path of a stored name: a file when it names one (".ini", ".cfg"), else a folder.
tagYULRESULT BuildPath(int32_t unit, const char* name, bool reading, std::string* path) {
    // A null or empty name is refused here, which also lets the callers use name freely once this
    // function has succeeded.
    if (!name || !*name) return YUL_INVALID_ARG;
    const std::string stored = msconfig::StoredName(name);
    const std::string lower = msconfig::Lower(stored);
    // The test runs on the lowered copy and accepts the extension anywhere in the name, while the
    // path is built from the stored spelling, so the case survives on file systems that
    // distinguish it.
    if (lower.find(".ini") != std::string::npos || lower.find(".cfg") != std::string::npos) {
        *path = platform::nativePath(stored);
        return YUL_SUCCESS;
    }
    std::string folder = stored;
    // The separator is added only when missing: for reading with unit 9, both "cfg" and "cfg\"
    // lead to YulQUORN.ini inside that folder. When writing, the same unit leads to QIRDef.cfg.
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    *path = platform::nativePath(folder + (reading && unit == 9 ? kTableFile : kMainFile));
    return YUL_SUCCESS;
}

std::string Key(const char* base, int n) { return std::string(base) + std::to_string(n); }

// Parsing stops at the first character that is not part of a decimal integer, so "12abc" gives 12,
// "2.5" gives 2 and an empty cell gives 0.
int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Inverse of the scaling done on reading: a stored 1300 is written as "1.300", which reads back as
// 1300.
std::string Thousandths(int32_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", value / 1000.0);
    return buffer;
}

}  // namespace

// Loads the lens table row by row and then sets the autofocus data of the positions from it. A
// failure to allocate or read returns before any lens row is touched.
tagYULRESULT CYulQirCore::ReadAFData(const std::string& path) {
    auto table = std::unique_ptr<CIniString>(new (std::nothrow) CIniString());
    if (!table) return YUL_NO_RESOURCES;
    table->SetIniFileForm(path.c_str(), 100, 483);
    if (!table->ReadData()) return YUL_FAILED;
    // A label that is not found gives a negative column, which the row loop treats as an empty
    // name, a magnification of 0 or a value left at its default.
    const int32_t nameColumn = msconfig::LabelColumn(*table, "AF-OBNAME");
    const int32_t magColumn = msconfig::LabelColumn(*table, "AF-OBMAG");
    // The value columns of the nine observation methods, mapped once.
    int32_t valueColumns[9][3];
    for (int c = 0; c < 9; ++c) {
        const msoptics::AFColumns& columns = msoptics::kAFColumns[c];
        valueColumns[c][0] = msconfig::LabelColumn(*table, columns.n);
        valueColumns[c][1] = msconfig::LabelColumn(*table, columns.h);
        valueColumns[c][2] = msconfig::LabelColumn(*table, columns.l);
    }
    // Runs over the full lens table and not just the lines of the file, so rows past the end of a
    // shorter file are reset to a default lens instead of keeping data from an earlier load.
    for (int row = 0; row < msoptics::kLensRows; ++row) {
        msoptics::AFLensRow lens;
        if (row < table->GetNumberOfLines()) {
            const std::string lensName = nameColumn >= 0 ? table->GetCellData(nameColumn, row) : std::string();
            const int32_t magnification =
                magColumn >= 0 ? static_cast<int32_t>(Number(table->GetCellData(magColumn, row))) : 0;
            std::string series, suffix;
            msoptics::DecodeLensName(lensName, &series, &suffix);
            lens.identity = msoptics::DecodeLensData(false, series, suffix, magnification);
            for (int c = 0; c < 9; ++c) {
                // The slot is chosen by the observation stored in the column description, not by
                // c, so the order of kAFColumns need not match the order of the values.
                msoptics::AFTriple& triple = lens.values[msoptics::kAFColumns[c].observation];
                int32_t* fields[3] = {&triple.n, &triple.h, &triple.l};
                for (int i = 0; i < 3; ++i) {
                    if (valueColumns[c][i] >= 0)
                        *fields[i] = static_cast<int32_t>(Number(table->GetCellData(valueColumns[c][i], row)));
                }
            }
        }
        {
            // The lock is held for one row at a time, after the parsing, so other users of the
            // data wait briefly but may see a table that is partly replaced.
            std::lock_guard lock(m_dataMutex);
            if (m_lensRows) m_lensRows[row] = lens;
        }
    }
    // Must follow the row loop, and runs with m_dataMutex released.
    for (int32_t p = 1; p <= 7; ++p) SetAFTableData(p);
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::ReadConfigurationData(int32_t unit, int32_t, const char* name) {
    std::string path;
    const tagYULRESULT rule = BuildPath(unit, name, true, &path);
    if (rule != YUL_SUCCESS) return rule;
    if (!msconfig::FileExists(path)) return YUL_INVALID_ARG;
    // Unit 9 selects the table reader even when the name points to another file; the table's own
    // file name selects it for any unit.
    if (unit == 9 || msconfig::Lower(name).find("yulquorn.ini") != std::string::npos) return ReadAFData(path);

    auto text = [&](const char* section, const std::string& key, const char* fallback) {
        std::string value = platform::profileString(section, key, fallback, path);
        if (value.size() > static_cast<size_t>(kNameLength)) value.resize(kNameLength);  // the device's 99
        return value;
    };
    // Anything but an exact "0" turns the escape on, a missing key included. The jog and parfocal
    // switches below work the other way round and need an exact "1".
    m_escapeStatus = text("Objective", "FocusEscape", "1") != "0" ? 1 : 0;
    {
        std::lock_guard lock(m_dataMutex);
        for (int n = 1; n <= kPositions; ++n) {
            // A missing name clears the stored one, whereas a missing magnification or aperture
            // further down keeps its former value.
            m_objectiveName[n - 1] = text("Objective", Key("Name", n), "");
            const std::string mag = text("Objective", Key("Mag", n), "");
            const std::string na = text("Objective", Key("NA", n), "");
            // Kept in thousandths, so "40" becomes 40000; the cast drops any further decimals.
            if (!mag.empty()) m_magnification[n - 1] = static_cast<int32_t>(std::strtod(mag.c_str(), nullptr) * 1000.0);
            if (!na.empty()) m_numericalAperture[n - 1] = static_cast<int32_t>(std::strtod(na.c_str(), nullptr) * 1000.0);
        }
        for (int n = 1; n <= kNames; ++n) {
            m_cubeName[n - 1] = text("Mirror", Key("Name", n), "");
            m_condenserName[n - 1] = text("Condenser", Key("Name", n), "");
        }
        for (int n = 1; n <= kNames; ++n) {
            // The first index ties a slot to its section: 0 EPI_filter, 1 DIA_filter, 2 Filter.
            // The writer must use the same order.
            m_filterName[0][n - 1] = text("EPI_filter", Key("Name", n), "");
            m_filterName[1][n - 1] = text("DIA_filter", Key("Name", n), "");
            m_filterName[2][n - 1] = text("Filter", Key("Name", n), "");
        }
    }
    m_jogStatus = text("Jog", "Valid", "0") == "1" ? 1 : 0;
    m_movement[0] = platform::profileInt("DeviceParam", "FocusStartSPD", 70000, path);
    m_movement[1] = platform::profileInt("DeviceParam", "FocusDriveSPD", 300000, path);
    m_movement[2] = platform::profileInt("DeviceParam", "FocusAccele", 250, path);
    m_parfocalStatus = text("Focus_ADJ", "Status", "0") == "1" ? 1 : 0;
    {
        std::lock_guard lock(m_dataMutex);
        for (int n = 1; n <= kPositions; ++n) m_parfocal[n - 1] = Number(text("Focus_ADJ", Key("Obj", n), "0"));
        for (int n = 1; n <= kPositions; ++n) {
            const int64_t step = Number(text("Jog", Key("Obj", n), "10"));
            // Steps outside 1 to 10 fall back to 10: "11", "0" and text that is not a number all
            // give 10.
            m_jogTable[0][n - 1] = step >= 1 && step <= 10 ? static_cast<int32_t>(step) : 10;
        }
    }
    const int32_t near = platform::profileInt("DeviceParam", "FocusNearLimit", 0, path);
    const int32_t far = platform::profileInt("DeviceParam", "FocusFarLimit", 2000, path);
    // Zero means no limit was given. Without either key the near limit therefore stays as it was,
    // while the far limit becomes 2000 through its default.
    if (near != 0) m_nearLimit = near;
    if (far != 0) m_farLimit = far;
    // Has to come after the names and magnifications are read, since the lens identity is decoded
    // from both. The inner block ends the lock before SetAFTableData is called.
    for (int32_t p = 1; p <= kPositions; ++p) {
        {
            std::lock_guard lock(m_dataMutex);
            std::string series, suffix;
            msoptics::DecodeLensName(m_objectiveName[p - 1], &series, &suffix);
            m_identity[p - 1] = msoptics::DecodeLensData(false, series, suffix, m_magnification[p - 1]);
        }
        SetAFTableData(p);
    }
    return YUL_SUCCESS;
}

tagYULRESULT CYulQirCore::WriteConfigurationData(int32_t unit, int32_t, const char* name) {
    std::string path;
    const tagYULRESULT rule = BuildPath(unit, name, false, &path);
    if (rule != YUL_SUCCESS) return rule;
    // The drift-compensation table is a label-column file: INI keys would corrupt it.
    if (msconfig::Lower(name).find("yulquorn.ini") != std::string::npos) return YUL_INVALID_ARG;
    bool written = true;
    auto put = [&](const char* section, const std::string& key, const std::string& value) {
        // The write stands left of the && so that it is still carried out after an earlier one has
        // failed; the flag then stays false to the end.
        written = platform::writeProfileString(section, key.c_str(), value.c_str(), path) && written;
    };
    uint64_t version = 0;
    QueryFileVersion("YulQir.dll", &version);
    char versionText[32];
    std::snprintf(versionText, sizeof versionText, "%02u.%02u.%02u.%02u", static_cast<unsigned>(version >> 48 & 0xFFFF),
                  static_cast<unsigned>(version >> 32 & 0xFFFF), static_cast<unsigned>(version >> 16 & 0xFFFF),
                  static_cast<unsigned>(version & 0xFFFF));
    put("File", "DllVersion", versionText);
    const int64_t far = m_farLimit.load(), near = m_nearLimit.load();
    put("DeviceParam", "FocusFarLimit", std::to_string(far <= 0 ? 100 : far));
    put("DeviceParam", "FocusNearLimit", std::to_string(near <= 0 ? 3000000 : near));
    put("DeviceParam", "FocusStartSPD", std::to_string(m_movement[0].load()));
    put("DeviceParam", "FocusDriveSPD", std::to_string(m_movement[1].load()));
    put("DeviceParam", "FocusAccele", std::to_string(m_movement[2].load()));
    put("Objective", "FocusEscape", m_escapeStatus.load() != 0 ? "1" : "0");
    {
        std::lock_guard lock(m_dataMutex);
        for (int n = 1; n <= kPositions; ++n) {
            put("Objective", Key("Name", n), m_objectiveName[n - 1]);
            put("Objective", Key("Mag", n), Thousandths(m_magnification[n - 1]));
            put("Objective", Key("NA", n), Thousandths(m_numericalAperture[n - 1]));
        }
        for (int n = 1; n <= kNames; ++n) put("Mirror", Key("Name", n), m_cubeName[n - 1]);
        for (int n = 1; n <= kNames; ++n) put("Condenser", Key("Name", n), m_condenserName[n - 1]);
        for (int n = 1; n <= kNames; ++n) {
            put("EPI_filter", Key("Name", n), m_filterName[0][n - 1]);
            put("DIA_filter", Key("Name", n), m_filterName[1][n - 1]);
            put("Filter", Key("Name", n), m_filterName[2][n - 1]);
        }
    }
    put("Focus_ADJ", "Status", m_parfocalStatus.load() == 1 ? "1" : "0");
    {
        std::lock_guard lock(m_dataMutex);
        for (int n = 1; n <= kPositions; ++n) put("Focus_ADJ", Key("Obj", n), std::to_string(m_parfocal[n - 1]));
    }
    put("Jog", "Valid", m_jogStatus.load() == 1 ? "1" : "0");
    {
        std::lock_guard lock(m_dataMutex);
        for (int n = 1; n <= kPositions; ++n) {
            // A reference, so a step outside the range is corrected in the device's table as well
            // as in the file, and memory and file agree afterwards.
            int32_t& step = m_jogTable[0][n - 1];
            if (step < 1 || step > 10) step = 10;
            put("Jog", Key("Obj", n), std::to_string(step));
        }
    }
    // Success needs each write to have succeeded and the file to be there at the end.
    return written && msconfig::FileExists(path) ? YUL_SUCCESS : YUL_FAILED;
}
