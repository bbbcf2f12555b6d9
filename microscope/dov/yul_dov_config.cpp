// The upright series' configuration tables: a main table "YulDov.ini" (slot 0) and one table of
// the autofocus unit (slot 1), label-column files read and written through CIniString. Values
// are found by their column label, so a table may hold any subset of labels in any order.
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>

#include "microscope/dov/yul_dov.h"
#include "microscope/plugin/ms_config.h"
#include "platform/paths.h"

using namespace msproto;

namespace {

// Every label of the tables, in id order; new tables get this label line.
const char* const kLabels[] = {
    "OB-Name", "OB-Mag", "OB-NA", "OB-Type", "Cube-Name", "Condenser-Name", "Filter1-Name", "Filter1-Type",
    "Filter1-Tras", "Filter2-Name", "Filter2-Type", "Filter2-Trans", "Filter3-Name", "Filter3-Type", "Filter3-Trans",
    "Pfcl-Status", "Pfcl-Pos", "Jog-Status", "Jog-Sense", "Aber-Pos", "Aber-OBMAG", "Aber-Step", "AF-LMT", "Focus-LMT",
    "SMPESC-Status", "SMPESC-Distance", "MORV-Data", "BRELL-Data", "DAS-Pulse", "DAS-Radius", "EAS-Pulse",
    "EAS-Radius", "Focus-Parameters", "BRELL-TopLens", "AF-SENSPRM", "AF-ADJPRM", "AF-OBNAME", "AF-OBMAG",
    "AF-OBATTRIBUTE", "AF-TBLDIABF-N", "AF-TBLDIABF-H", "AF-TBLDIABF-L", "AF-TBLEPIBF-N", "AF-TBLEPIBF-H",
    "AF-TBLEPIBF-L", "AF-TBLDIADF-N", "AF-TBLDIADF-H", "AF-TBLDIADF-L", "AF-TBLEPIDF-N", "AF-TBLEPIDF-H",
    "AF-TBLEPIDF-L", "AF-TBLDIADIC-N", "AF-TBLDIADIC-H", "AF-TBLDIADIC-L", "AF-TBLEPIDIC-N", "AF-TBLEPIDIC-H",
    "AF-TBLEPIDIC-L", "AF-TBLDIAKPO-N", "AF-TBLDIAKPO-H", "AF-TBLDIAKPO-L", "AF-TBLEPIKPO-N", "AF-TBLEPIKPO-H",
    "AF-TBLEPIKPO-L", "AF-TBLEPIFL-N", "AF-TBLEPIFL-H", "AF-TBLEPIFL-L",
};
constexpr int kLabelCount = sizeof kLabels / sizeof kLabels[0];
// A label's index here is its column in a newly created table, so the count is pinned to catch an
// entry added or lost by accident.
static_assert(kLabelCount == 66);

using msconfig::FileExists;
using msconfig::LabelColumn;
using msconfig::Lower;

// Result of Choose: the file to open and the m_tables slot it belongs to. Slot -1 means that the
// file name has not settled the slot.
struct Chosen {
    std::string path;  // native path
    int slot = -1;
};

// `name` may be a file or a folder. A known table name fixes the slot whatever the unit; when
// writing, another name containing "ini" takes its slot from the unit; anything else is treated as
// a folder and gets the unit's standard file name. YulDravel.ini is recognised, by name or as unit
// 12, for reading only.
tagYULRESULT Choose(int32_t unit, const char* name, bool writing, Chosen* out) {
    if (!name || !*name) return YUL_INVALID_ARG;
    // The folder parts keep their case; the platform edge matches a file name case-blind.
    const std::string stored = msconfig::StoredName(name);
    const std::string lower = Lower(stored);
    if (lower.find("yuldov.ini") != std::string::npos) out->slot = 0;
    else if (lower.find("yulsoplet.ini") != std::string::npos || lower.find("yulkimbra.ini") != std::string::npos ||
             (!writing && lower.find("yuldravel.ini") != std::string::npos))
        out->slot = 1;
    else if (writing && lower.find("ini") != std::string::npos) {
        if (unit == 0 || unit == 2 || unit == 3) out->slot = 0;
        else if (unit == 4 || unit == 5) out->slot = 1;
        else return YUL_INVALID_ARG;
    }
    if (out->slot >= 0) {
        out->path = platform::nativePath(stored);
        return YUL_SUCCESS;
    }
    const char* file = nullptr;
    if (unit == 0 || unit == 2 || unit == 3) file = "YulDov.ini";
    else if (unit == 4) file = "YulSOPLET.ini";
    else if (unit == 5) file = "YulKIMBRA.ini";
    else if (unit == 12 && !writing) file = "YulDRAVEL.ini";
    else return YUL_INVALID_ARG;
    // Units 0, 2 and 3 share the main table, and the autofocus units share slot 1. The stored
    // folder "cfg" with unit 4 gives "cfg\YulSOPLET.ini" in slot 1, before conversion to a native
    // path.
    out->slot = unit == 0 || unit == 2 || unit == 3 ? 0 : 1;
    std::string folder = stored;
    if (folder.back() != '\\' && folder.back() != '/') folder += '\\';
    out->path = platform::nativePath(folder + file);
    return YUL_SUCCESS;
}

// Reads and writes of labelled values over the loaded tables (slot order; later tables win).
// Each table's label line is mapped to its columns once.
class Labels {
public:
    // Borrows the slot array without owning it. Columns are remembered per slot, so an instance
    // must not outlive a change of table; InitData and SaveData each build a new one.
    explicit Labels(std::unique_ptr<CIniString>* tables) : m_tables(tables) {}
    // Calls `use` with each table's cell text of the label at the line; false when the line is
    // beyond a table that has the label (numbers then read as 0).
    void Read(const char* label, int32_t line, const std::function<void(const std::string&, bool)>& use) const {
        for (int s = 0; s < 2; ++s) {
            const CIniString* table = m_tables[s].get();
            if (!table) continue;
            const int32_t column = Column(s, label);
            // A table without the label is passed over and `use` is not called for it. If neither
            // table has the label, the caller's variable keeps its value, which is how a partial
            // table leaves the other settings alone.
            if (column < 0) continue;
            if (line >= table->GetNumberOfLines()) use(std::string(), false);
            else use(table->GetCellData(column, line), true);
        }
    }
    // `value` is both default and result: callers load the current setting into it first, and it
    // changes only if some table has the label.
    void Long(const char* label, int32_t line, int32_t& value) const {
        Read(label, line, [&](const std::string& text, bool) { value = static_cast<int32_t>(DecimalPrefix(text)); });
    }
    void LongLong(const char* label, int32_t line, int64_t& value) const {
        Read(label, line, [&](const std::string& text, bool) { value = DecimalPrefix(text); });
    }
    // Unlike the number readers, a line beyond the table leaves the text unchanged instead of
    // clearing it.
    void Text(const char* label, int32_t line, std::string& value) const {
        Read(label, line, [&](const std::string& text, bool inside) {
            if (inside) value = text;  // the device keeps 99 characters
        });
        if (value.size() > 99) value.resize(99);
    }
    // Writes the cell in each loaded table that has both the label and the line. It adds neither
    // columns nor lines, so a table keeps the subset of labels it came with.
    void Put(const char* label, int32_t line, const std::string& text) {
        for (int s = 0; s < 2; ++s) {
            CIniString* table = m_tables[s].get();
            if (!table) continue;
            const int32_t column = Column(s, label);
            if (column < 0 || line >= table->LineCount()) continue;
            table->SetCellData(column, line, text);
        }
    }

private:
    // A missing label is remembered as -1 too, so it is looked up once per table. The slot must
    // hold a table; Read and Put check that before calling.
    int32_t Column(int slot, const char* label) const {
        auto& columns = m_columns[slot];
        auto it = columns.find(label);
        if (it != columns.end()) return it->second;
        const int32_t column = LabelColumn(*m_tables[slot], label);
        columns.emplace(label, column);
        return column;
    }
    std::unique_ptr<CIniString>* m_tables;
    mutable std::unordered_map<std::string, int32_t> m_columns[2];
};

}  // namespace

// Loads the table chosen by unit and name into its slot, then refreshes the state from both slots.
// A missing file is refused before the slot is touched, so the earlier table stays.
tagYULRESULT CYulDov::ReadConfigurationData(int32_t unit, int32_t, const char* name) {
    Chosen chosen;
    const tagYULRESULT rule = Choose(unit, name, false, &chosen);
    if (rule != YUL_SUCCESS) return rule;
    if (!FileExists(chosen.path)) return YUL_INVALID_ARG;
    auto table = std::unique_ptr<CIniString>(new (std::nothrow) CIniString());
    if (!table) return YUL_NO_RESOURCES;
    table->SetIniFileForm(chosen.path.c_str(), 100, kStopRows);
    if (!table->ReadData()) {
        // A file that exists but can't be read empties the slot, yet the device state stays as it
        // was because InitData is not run.
        m_tables[chosen.slot].reset();
        return YUL_FAILED;
    }
    m_tables[chosen.slot] = std::move(table);
    // Marks the slot as filled by unit, so SaveConfigurationData passes over it.
    m_loadedByName[chosen.slot] = false;
    InitData();
    return YUL_SUCCESS;
}

// Slots are filled in loading order, whatever the file is called: the first file goes to slot 0
// and the second to slot 1, replacing a table that a read by unit had put there.
tagYULRESULT CYulDov::ReadConfigurationData(const char* file) {
    if (!file || !*file) return YUL_INVALID_ARG;
    if (m_namedTables >= 2) return YUL_FAILED;  // two slots only
    auto table = std::unique_ptr<CIniString>(new (std::nothrow) CIniString());
    if (!table) return YUL_NO_RESOURCES;
    table->SetIniFileForm(platform::nativePath(file).c_str(), 100, kStopRows);
    if (!table->ReadData()) return YUL_FAILED;
    // The slot is taken only after a successful read, so a failed load does not use up one of the
    // two.
    const int slot = m_namedTables++;
    m_tables[slot] = std::move(table);
    m_loadedByName[slot] = true;
    InitData();
    return YUL_SUCCESS;
}

// SaveData refreshes the cells of all loaded tables in memory, but only those loaded by name from
// this same path are written to disk. A path that matches none writes nothing and still gives
// success.
tagYULRESULT CYulDov::SaveConfigurationData(const char* file) {
    if (!file || !*file) return YUL_INVALID_ARG;
    SaveData();
    // The stored name was converted by nativePath when the table was loaded, so the argument needs
    // the same conversion before the two are compared.
    const std::string path = platform::nativePath(file);
    tagYULRESULT result = YUL_SUCCESS;
    for (int s = 0; s < m_namedTables; ++s) {
        if (!m_loadedByName[s] || !m_tables[s] || m_tables[s]->FileName() != path) continue;
        // A failed write does not end the loop; the other slot is still tried and the failure is
        // reported at the end.
        if (!m_tables[s]->WriteFile()) result = YUL_FAILED;
    }
    return result;
}

// Copies the loaded tables into the device state. Every read starts from the current value, so
// labels missing from both tables change nothing. The plain arrays are filled under m_dataMutex,
// while the atomic settings are handled between the two locked sections.
void CYulDov::InitData() {
    const Labels labels(m_tables);
    {
        std::lock_guard lock(m_dataMutex);
        for (int p = 0; p < kPositions; ++p) {
            labels.Text("OB-Name", p, m_objectiveName[p]);
            labels.Long("OB-Mag", p, m_magnification[p]);
            labels.Long("OB-NA", p, m_numericalAperture[p]);
            labels.Long("OB-Type", p, m_objectiveType[p]);
            labels.LongLong("Pfcl-Pos", p, m_parfocal[p]);
            int32_t jog = m_jogTable[0][p];
            labels.Long("Jog-Sense", p, jog);
            // One "Jog-Sense" column feeds both rows of the jog table, so loading makes them equal
            // again.
            m_jogTable[0][p] = m_jogTable[1][p] = jog;
            std::string series, suffix;
            // The identity is derived from the name and magnification, so both must already have
            // been read for this position.
            msoptics::DecodeLensName(m_objectiveName[p], &series, &suffix);
            m_identity[p] = msoptics::DecodeLensData(true, series, suffix, m_magnification[p]);
        }
        const char* names[3] = {"Filter1-Name", "Filter2-Name", "Filter3-Name"};
        const char* types[3] = {"Filter1-Type", "Filter2-Type", "Filter3-Type"};
        for (int w = 0; w < 3; ++w) {
            for (int f = 0; f < kNames; ++f) {
                labels.Text(names[w], f, m_filterName[w][f]);
                labels.Long(types[w], f, m_filterType[w][f]);
            }
        }
        for (int i = 0; i < kNames; ++i) {
            labels.Text("Cube-Name", i, m_cubeName[i]);
            labels.Text("Condenser-Name", i, m_condenserName[i]);
        }
        // Stop tables: a table without the labels keeps the rows it had.
        msoptics::StopRow rows[kStopRows];
        int count = 0;
        const CIniString* source = nullptr;
        for (auto& t : m_tables) {
            // The last table with both columns supplies the whole list. Rows are not merged across
            // tables, since a pulse from one and a radius from the other would not belong
            // together.
            if (t && LabelColumn(*t, "DAS-Pulse") >= 0 && LabelColumn(*t, "DAS-Radius") >= 0) source = t.get();
        }
        if (source) {
            const int32_t pc = LabelColumn(*source, "DAS-Pulse"), rc = LabelColumn(*source, "DAS-Radius");
            for (int32_t line = 0; line < source->GetNumberOfLines() && count < kStopRows; ++line) {
                const std::string pulse = source->GetCellData(pc, line);
                // The first empty pulse cell ends the list: pulses "10", "20", "" give two rows,
                // even if more lines follow. The count also stops at kStopRows, the size of the
                // array.
                if (pulse.empty()) break;
                rows[count++] = {static_cast<int32_t>(DecimalPrefix(pulse)),
                                 static_cast<int32_t>(DecimalPrefix(source->GetCellData(rc, line)))};
            }
            if (count >= 1) {
                std::memcpy(m_transmittedStop, rows, sizeof(msoptics::StopRow) * static_cast<size_t>(count));
                // Only `count` rows are copied, so entries beyond them may be left from a longer
                // table; m_transmittedRows marks where the valid ones end.
                m_transmittedRows = count;
            }
        }
        for (int i = 0; i < 2; ++i) {
            labels.Long("EAS-Pulse", i, m_reflectedStop[i].pulse);
            labels.Long("EAS-Radius", i, m_reflectedStop[i].radius);
            labels.Long("BRELL-Data", i, m_topLensFactor[i]);
        }
        labels.Long("BRELL-TopLens", 0, m_topLensType);
        labels.Long("MORV-Data", 0, m_reflectedFactor);
        for (int i = 0; i < 5; ++i) {
            labels.Long("AF-ADJPRM", i, m_sensorThreshold[i]);
            labels.Long("AF-SENSPRM", i, m_sensorParameter[i]);
        }
        for (int p = 0; p < kPositions; ++p) labels.Long("Aber-Pos", p, m_aberDefault[p]);
        for (int i = 0; i < 15; ++i) {
            // These rows reuse StopRow: `pulse` holds the magnification and `radius` the step, as
            // GetAberLensStepSize expects.
            labels.Long("Aber-OBMAG", i, m_aberSteps[i].pulse);
            labels.Long("Aber-Step", i, m_aberSteps[i].radius);
        }
    }
    // The readers need a plain reference, so each atomic goes through a local: load, let the
    // tables override, store. Without the load, a table lacking the label would reset the setting.
    int32_t value = m_parfocalStatus.load();
    labels.Long("Pfcl-Status", 0, value);
    m_parfocalStatus = value;
    value = m_jogStatus.load();
    labels.Long("Jog-Status", 0, value);
    m_jogStatus = value;
    value = m_escapeStatus.load();
    labels.Long("SMPESC-Status", 0, value);
    m_escapeStatus = value;
    int64_t wide = m_afNear.load();
    labels.LongLong("AF-LMT", 0, wide);
    m_afNear = wide;
    wide = m_afFar.load();
    labels.LongLong("AF-LMT", 1, wide);
    m_afFar = wide;
    wide = m_nearLimit.load();
    labels.LongLong("Focus-LMT", 0, wide);
    m_nearLimit = wide;
    wide = m_farLimit.load();
    labels.LongLong("Focus-LMT", 1, wide);
    m_farLimit = wide;
    wide = m_escapeDistance.load();
    labels.LongLong("SMPESC-Distance", 0, wide);
    m_escapeDistance = wide;

    // The autofocus lens rows.
    if (m_lensRows) {
        std::lock_guard lock(m_dataMutex);
        for (int row = 0; row < msoptics::kLensRows; ++row) {
            msoptics::AFLensRow& lens = m_lensRows[row];
            std::string lensName;
            // Name and magnification start empty for each row, so the identity is rebuilt from the
            // tables alone, whereas the value triples below keep their old numbers when a label is
            // missing.
            int32_t magnification = 0;
            labels.Text("AF-OBNAME", row, lensName);
            labels.Long("AF-OBMAG", row, magnification);
            std::string series, suffix;
            msoptics::DecodeLensName(lensName, &series, &suffix);
            lens.identity = msoptics::DecodeLensData(true, series, suffix, magnification);
            // Each entry names three columns and the observation they belong to, so the triple is
            // placed by `columns.observation` and not by its order in the list.
            for (const msoptics::AFColumns& columns : msoptics::kAFColumns) {
                msoptics::AFTriple& triple = lens.values[columns.observation];
                labels.Long(columns.n, row, triple.n);
                labels.Long(columns.h, row, triple.h);
                labels.Long(columns.l, row, triple.l);
            }
        }
    }
    // Runs last, when the position identities and the lens rows are both refreshed and m_dataMutex
    // is released. Positions count from 1 here, unlike the array indexes above.
    for (int32_t p = 1; p <= kPositions; ++p) SetAFTableData(p);
}

// Brings the tables up to date from the device state and writes the chosen slot to the chosen
// path. If the slot is empty a new table is made, and it stays loaded afterwards.
tagYULRESULT CYulDov::WriteConfigurationData(int32_t unit, int32_t, const char* name) {
    Chosen chosen;
    const tagYULRESULT rule = Choose(unit, name, true, &chosen);
    if (rule != YUL_SUCCESS) return rule;
    std::unique_ptr<CIniString>& slot = m_tables[chosen.slot];
    if (!slot) {
        // A new table carries every label, so that every value finds its column.
        slot.reset(new (std::nothrow) CIniString());
        if (!slot) return YUL_NO_RESOURCES;
        slot->SetIniFileForm(chosen.path.c_str(), 100, kStopRows);
        // Line -1 is the label line. The labels must be in place before SaveData runs, because Put
        // skips any value whose column it can't find.
        for (int i = 0; i < kLabelCount; ++i) slot->SetCellData(i, -1, kLabels[i]);
    }
    SaveData();

    // The table keeps its own file name; it is written to the chosen path.
    const std::string own = slot->FileName();
    // The path is swapped in for this one write and put back even if the write fails, so a table
    // loaded elsewhere keeps its own name, which SaveConfigurationData compares against.
    slot->SetFileName(chosen.path);
    const int written = slot->WriteFile();
    slot->SetFileName(own);
    // Success needs both a write reported as good and a file that is really there.
    return written && FileExists(chosen.path) ? YUL_SUCCESS : YUL_FAILED;
}

// Counterpart of InitData for the settings listed here. Stop rows, sensor parameters, aberration
// steps and autofocus lens rows are not put back, so their cells keep the text they were loaded
// with. Only memory changes; the callers write the files.
void CYulDov::SaveData() {
    Labels labels(m_tables);
    {
        std::lock_guard lock(m_dataMutex);
        for (int p = 0; p < kPositions; ++p) {
            labels.Put("OB-Name", p, m_objectiveName[p]);
            labels.Put("OB-Mag", p, std::to_string(m_magnification[p]));
            labels.Put("OB-NA", p, std::to_string(m_numericalAperture[p]));
            labels.Put("Pfcl-Pos", p, std::to_string(m_parfocal[p]));
            // Row 0 stands for both rows of the jog table, because the file has one column for
            // them.
            labels.Put("Jog-Sense", p, std::to_string(m_jogTable[0][p]));
            labels.Put("OB-Type", p, std::to_string(m_objectiveType[p]));
            labels.Put("Aber-Pos", p, std::to_string(m_aberDefault[p]));
        }
        for (int i = 0; i < kNames; ++i) labels.Put("Cube-Name", i, m_cubeName[i]);
        const char* names[3] = {"Filter1-Name", "Filter2-Name", "Filter3-Name"};
        const char* types[3] = {"Filter1-Type", "Filter2-Type", "Filter3-Type"};
        for (int f = 0; f < kNames; ++f) {
            for (int w = 0; w < 3; ++w) {
                labels.Put(names[w], f, m_filterName[w][f]);
                labels.Put(types[w], f, std::to_string(m_filterType[w][f]));
            }
        }
        for (int i = 0; i < kNames; ++i) labels.Put("Condenser-Name", i, m_condenserName[i]);
        labels.Put("BRELL-TopLens", 0, std::to_string(m_topLensType));
    }
    // The remaining values are atomics, so they are read one by one without the lock.
    labels.Put("Pfcl-Status", 0, std::to_string(m_parfocalStatus.load()));
    labels.Put("Jog-Status", 0, std::to_string(m_jogStatus.load()));
    labels.Put("AF-LMT", 0, std::to_string(m_afNear.load()));
    labels.Put("AF-LMT", 1, std::to_string(m_afFar.load()));
    labels.Put("Focus-LMT", 0, std::to_string(m_nearLimit.load()));
    labels.Put("Focus-LMT", 1, std::to_string(m_farLimit.load()));
    labels.Put("SMPESC-Status", 0, std::to_string(m_escapeStatus.load()));
    labels.Put("SMPESC-Distance", 0, std::to_string(m_escapeDistance.load()));
}
