/*
 * Remembers one aperture-stop level per revolver position and sends the matching one when the
 * objective or the top lens changes. A null event loads the table from the settings file and
 * applies it; later, level changes flow back into the slot of the current position, and
 * SaveSettings writes the table out. The slot is looked up on the device each time, not cached.
 * Without a table the unit still works with a single level, m_level.
 */
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "microscope/wrapper/units.h"
#include "platform/profile.h"

namespace ZephYul::Unit {
namespace {

constexpr const char* kSection = "APERTURE_STOP";

std::string KeyOf(int32_t position) { return "AS_OF_REVOLVER_POS_" + std::to_string(position); }

}  // namespace

// One slot more than there are positions lets the revolver position, which starts at 1, index the
// table directly: 6 positions give slots 0 to 6. If the allocation fails, m_positions drops to 0
// and the table stays null, which the other methods test for. The upper bound keeps the inclusive
// loop from overflowing its counter.
CApertureStop::CApertureStop(CMicroscopeContext* context, int32_t target)
    : CMicroscopeUnit(context), m_target(target), m_positions(context->RevolverPositions()) {
    if (m_positions > 0 && m_positions < std::numeric_limits<int32_t>::max()) {
        m_table.reset(new (std::nothrow) std::atomic<int32_t>[static_cast<size_t>(m_positions) + 1]);
        if (!m_table) m_positions = 0;
        for (int32_t i = 0; m_table && i <= m_positions; ++i) m_table[i] = m_default;
    } else {
        m_positions = 0;
    }
}

void CApertureStop::Subscribe(CCallbackDispatcher* dispatcher) {
    dispatcher->Register(kReplyApertureStop, this);
    dispatcher->Register(kReplyRevolver, this);
    dispatcher->Register(kReplyTopLens, this);
}

int32_t CApertureStop::LevelForPosition(int32_t position) const {
    if (!m_table || position < 0 || position > m_positions) return m_default;
    return m_table[position];
}

// Returns -1 when there is no table, the read fails or the position is outside it; callers must
// test this before indexing.
int32_t CApertureStop::CurrentSlot() {
    if (!m_table) return -1;
    int32_t position = 0;
    if (Api().yulGetRevolverPosition(Device(), &position) != YUL_SUCCESS) return -1;
    return position >= 0 && position <= m_positions ? position : -1;
}

void CApertureStop::StoreForCurrent(int32_t level) {
    const int32_t slot = CurrentSlot();
    if (slot >= 0) m_table[slot] = level;
}

bool CApertureStop::SetLevel(int32_t level, bool sync) {
    if (Api().yulSetASLevel(Device(), !sync, m_target, level) != YUL_SUCCESS) return false;
    // An asynchronous success only means that the command was taken. The level is then recorded
    // when the aperture-stop reply arrives and OnEvent calls Refresh.
    if (sync) {
        m_level = level;
        StoreForCurrent(level);
    }
    return true;
}

void CApertureStop::Refresh() {
    int32_t level = 0;
    if (Api().yulGetASLevel(Device(), m_target, &level) == YUL_SUCCESS) Store(m_level, level);
    StoreForCurrent(m_level);
}

// A position without an entry takes the level the device has now, or m_default if that cannot be
// read. Slot 0 is not part of the file.
void CApertureStop::LoadTable() {
    if (!m_table) return;
    int32_t current = 0;
    const int32_t fallback = Api().yulGetASLevel(Device(), m_target, &current) == YUL_SUCCESS ? current : m_default;
    const std::string defaultText = std::to_string(fallback);
    for (int32_t position = 1; position <= m_positions; ++position) {
        std::string text = platform::profileString(kSection, KeyOf(position), defaultText, m_context->settingsFile);
        text.resize(std::min<size_t>(text.size(), 15));
        long value = 0;
        // Text that is no number leaves the slot as it was. So does 3000000000, where long is wide
        // enough to hold it, instead of wrapping on the cast.
        if (std::sscanf(text.c_str(), "%ld", &value) == 1 && value >= std::numeric_limits<int32_t>::min() &&
            value <= std::numeric_limits<int32_t>::max()) {
            m_table[position] = static_cast<int32_t>(value);
        }
    }
}

void CApertureStop::ApplyForObjective() {
    const int32_t slot = CurrentSlot();
    const int32_t level = slot >= 0 ? m_table[slot].load() : m_level.load();
    if (Api().yulSetASLevel(Device(), 0, m_target, level) == YUL_SUCCESS) {
        m_level = level;
        StoreForCurrent(level);
    }
    int32_t minimum = 0;
    int32_t maximum = 0;
    if (Api().yulGetASRange(Device(), m_target, &minimum, &maximum) == YUL_SUCCESS) {
        m_minimum = minimum;
        m_maximum = maximum;
    }
    // Reads the level back last, so the slot ends up with what the device reports and not merely
    // what was requested.
    Refresh();
}

void CApertureStop::OnEvent(const tagEVENT_RECORD* record) {
    if (!record) {
        // The table has to be loaded first; otherwise the default levels would be sent to the
        // device and then serve as the fallback for missing entries.
        LoadTable();
        ApplyForObjective();
    } else if (record->item == kReplyRevolver || record->item == kReplyTopLens) {
        ApplyForObjective();
    } else if (record->item == kReplyApertureStop) {
        Refresh();
    }
    NotifyObservers();
}

bool CApertureStop::SaveSettings() {
    if (!m_table || m_positions < 1) return true;
    std::vector<std::pair<std::string, std::string>> levels;
    levels.reserve(static_cast<size_t>(m_positions));
    for (int32_t position = 1; position <= m_positions; ++position) {
        levels.emplace_back(KeyOf(position), std::to_string(m_table[position].load()));
    }
    // One replacement of the file for all objectives.
    if (platform::writeProfileStrings(kSection, levels, m_context->settingsFile)) return true;
    std::fprintf(stderr, "ZephYul: the aperture-stop levels could not be written to %s\n",
                 m_context->settingsFile.c_str());
    return false;
}

}  // namespace ZephYul::Unit
