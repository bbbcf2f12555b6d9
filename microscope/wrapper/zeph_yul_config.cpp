// Where the series' basic microscope software keeps its configuration.
#include <string>

#include "microscope/wrapper/zeph_yul.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace {

struct Series {
    const char* folderName;  // under "C:\Program Files" and "SOFTWARE\ArventoMicro"
    const char* iniFile;
    const char* program;
};

// The entries are function statics, so the returned reference stays valid for the rest of the
// program.
const Series& SeriesOf(bool inverted) {
    static const Series upright{"Korb-Rask", "Korb.ini", "Korb.exe"};
    static const Series invertedSeries{"Tarn-Rask", "Tarn.ini", "Tarn.exe"};
    return inverted ? invertedSeries : upright;
}

}  // namespace

bool CZephYul::ReadRegistry(bool localMachine, const std::string& key, const std::string& valueName,
                            std::string& out) {
    const auto root = localMachine ? platform::RegistryRoot::LocalMachine : platform::RegistryRoot::CurrentUser;
    std::optional<std::string> value = platform::registryGetString(root, key, valueName);
    // A missing value leaves the output untouched, so callers must supply their own fallback.
    if (!value) return false;
    out = *value;
    return true;
}

std::string CZephYul::ConfigurationFolder(bool inverted, bool withDataPath) {
    const Series& series = SeriesOf(inverted);
    // Each series falls back to its own folder.
    const std::string fixedFolder = std::string("C:\\Program Files\\") + series.folderName;
    std::string dataPath;
    // With "D:\Data" as DataPath, the upright series reads IniPath from "D:\Data\Korb.ini" and
    // falls back to the fixed folder. A missing or empty DataPath drops through to the program's
    // registered path.
    if (withDataPath &&
        ReadRegistry(true, std::string("SOFTWARE\\ArventoMicro\\") + series.folderName, "DataPath", dataPath) &&
        !dataPath.empty()) {
        // The separator is added only when needed. Calling back() is valid because the condition
        // above rules out an empty path.
        const std::string iniFile = dataPath + (dataPath.back() == '\\' ? "" : "\\") + series.iniFile;
        return platform::profileString("System", "IniPath", fixedFolder, iniFile);
    }
    std::string folder;
    if (!ReadRegistry(true, std::string("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + series.program,
                      "Path", folder)) {
        folder = fixedFolder;
    }
    // Applies to both the registered path and the fixed folder, for example "C:\Program
    // Files\Tarn-Rask\List". A folder found through DataPath has already been returned without it.
    if (inverted) folder += "\\List";
    return folder;
}

tagYULRESULT CZephYul::ZephYulReadConfigurationData(int inverted, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    const std::string folder = ConfigurationFolder(inverted != 0, true);
    const tagYULRESULT result = m_api->yulReadConfigurationData(m_device, 0, 0, folder.c_str());
    if (trace) *trace = "yulReadConfigurationData( Obj, 0, 0, " + folder + " )";
    return result;
}

tagYULRESULT CZephYul::ZephYulWriteConfigurationData(int inverted, std::string* trace) {
    if (!Api()) return YUL_NOT_SUPPORTED;
    // Writing skips the DataPath lookup, so the folder may differ from the one
    // ZephYulReadConfigurationData used.
    const std::string folder = ConfigurationFolder(inverted != 0, false);
    const tagYULRESULT result = m_api->yulWriteConfigurationData(m_device, 0, 0, folder.c_str());
    if (trace) *trace = "yulWriteConfigurationData( Obj, 0, 0, " + folder + " )";
    return result;
}
