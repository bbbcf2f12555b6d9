// The standalone setting of the colour models: a whole defect list from the caller's
// bright-time list and four dark frames, written into the camera in one block.
#include "jigs/vorn/vorn_setting.h"

#include <memory>
#include <vector>

#include "jigs/common/defect_lists.h"
#include "jigs/common/eeprom_layout.h"
#include "jigs/common/jig_files.h"
#include "jigs/common/region_check.h"
#include "jigs/common/standalone_setting.h"

namespace jigs::vorn {
namespace {

constexpr const char* kSection = "DARK_TIME_DEFECT_CHECK";

// The After group is not reported; buildFinalList() never fills it.
void writeCounts(const EepromList& list, const std::string& resultFile) {
    writeResult(kSection, "Bridht Defects_cnt", list.count[EepromList::Bright], resultFile);
    writeResult(kSection, "Dark Defects_cnt", list.count[EepromList::Dark], resultFile);
    writeResult(kSection, "LongTime1 Defects_cnt", list.count[EepromList::LongTime1], resultFile);
    writeResult(kSection, "LongTime2 Defects_cnt", list.count[EepromList::LongTime2], resultFile);
}

}  // namespace

// Settles places found both in the bright list and in the detection, so one pixel is not listed
// from both. An A detection displaces the bright entry; against B, C or D the bright entry stays
// and the detection is blanked.
void removeOverlaps(std::vector<Entry>& bright, Detected& d) {
    std::vector<Entry> kept;
    // Taken by value, because bFlag may change before the entry is kept.
    for (Entry b : bright) {
        if (firstAt(d, 0, b.x, b.y)) continue;  // the dark-time A takes the bright entry's place
        if (Entry* found = firstAt(d, 1, b.x, b.y)) {
            // The flag carries the B finding over to the bright entry, as the detection itself
            // goes.
            b.bFlag = 1;
            *found = Entry{};
        }
        if (Entry* found = firstAt(d, 2, b.x, b.y)) *found = Entry{};
        if (Entry* found = firstAt(d, 3, b.x, b.y)) *found = Entry{};
        kept.push_back(b);
    }
    bright.swap(kept);
    // buildFinalList() appends without testing for empty entries, so blanked detections must be
    // gone before it runs.
    for (int list = 0; list < Detected::kLists; ++list) dropEmpty(d, list);
}

// Starts from an empty list whatever out held before. On false, out is left filled up to its
// capacity.
bool buildFinalList(const std::vector<Entry>& bright, const Detected& d, EepromList& out) {
    out.count.fill(0);
    out.slots = 0;
    auto append = [&](const Entry& e, EepromList::Group g) {
        if (out.slots >= EepromList::kCapacity) return false;
        out.entries[out.slots] = e;
        out.group[out.slots++] = static_cast<uint8_t>(g);
        ++out.count[g];
        return true;
    };
    // Needed because list() is not const; the detections are not changed.
    auto& detected = const_cast<Detected&>(d);
    for (const Entry& b : bright)
        if (!append(b, EepromList::Bright)) return false;
    // A and B share the Dark group, where bFlag still tells them apart; C goes to LongTime1 and D
    // to LongTime2.
    const EepromList::Group groups[4] = {EepromList::Dark, EepromList::Dark, EepromList::LongTime1,
                                         EepromList::LongTime2};
    for (int list = 0; list < Detected::kLists; ++list)
        for (int32_t i = 0; i < d.count[list]; ++i)
            if (!append(detected.list(list)[i], groups[list])) return false;
    return true;
}

namespace {

// The colour steps of the shared standalone setting.
struct StandaloneSteps : StandaloneStepsBase<DarkTimeJig, Detected, EepromList> {
    using StandaloneStepsBase::StandaloneStepsBase;
    using Entry = vorn::Entry;
    static constexpr int32_t kCapacity = EepromList::kCapacity;
    static constexpr bool kColour = true;

    // prepareBlock() appends here without clearing, so it may run once per object.
    std::vector<Entry> stored;  // what the block holds, in order
    // The fifth count, the After group, stays 0: a standalone setting starts a new list.
    uint16_t counts[5] = {};
    std::vector<uint16_t> words;

    bool detect() {
        jig.detect(baseName, api, camera, frames, *d);
        return true;  // the colour detection always hands its lists back
    }
    void removeOverlaps(std::vector<Entry>& bright) { vorn::removeOverlaps(bright, *d); }
    bool buildFinalList(const std::vector<Entry>& bright) { return vorn::buildFinalList(bright, *d, *list); }
    // Item i describes slot i. keepUncut() relies on that, so the items must keep their order and
    // the list must not change in between.
    std::vector<RegionItem> regionItems() const {
        std::vector<RegionItem> items;
        for (int32_t i = 0; i < list->slots; ++i)
            items.push_back({list->entries[i].x, list->entries[i].y, list->group[i], list->entries[i].value});
        return items;
    }
    // Closes up in place. kept never passes i, so no slot is overwritten before it is read: with
    // slot 1 of 4 removed, slots 2 and 3 move to 1 and 2, and slots becomes 3.
    void keepUncut(const std::vector<RegionItem>& items) {
        int32_t kept = 0;
        for (int32_t i = 0; i < list->slots; ++i) {
            if (items[size_t(i)].removed) {
                --list->count[list->group[i]];
                continue;
            }
            list->entries[kept] = list->entries[i];
            list->group[kept++] = list->group[i];
        }
        list->slots = kept;
    }
    void regionFailed() {}
    void regionPassed(int32_t) {}
    // May blank B entries and lower their counts, leaving gaps in the list.
    void codes() { computeCorrectionCodes(*list); }
    // Fills stored, counts and words, which write() and finish() use, so it must run before both.
    // A block that does not fit is refused before anything is encoded.
    bool prepareBlock() {
        // Codes may have removed entries: the block holds what is left, in order.
        for (int32_t i = 0; i < list->slots; ++i)
            if (!list->entries[i].empty()) stored.push_back(list->entries[i]);
        const auto n = static_cast<int32_t>(stored.size());
        if (!eepromLayoutFits(jig.addresses.counts, 5, jig.addresses.entries, n)) return false;
        counts[0] = static_cast<uint16_t>(list->count[EepromList::Bright]);
        counts[1] = static_cast<uint16_t>(list->count[EepromList::Dark]);
        counts[2] = static_cast<uint16_t>(list->count[EepromList::LongTime1]);
        counts[3] = static_cast<uint16_t>(list->count[EepromList::LongTime2]);
        words.assign(size_t(2 * n), 0);
        // Entry i takes words 2i and 2i + 1, the same layout readList() expects.
        for (int32_t i = 0; i < n; ++i) encodeEntry(stored[size_t(i)], &words[size_t(2 * i)]);
        return true;
    }
    // Writes the counts first, then all entries in a single call, unlike writeList(), which goes
    // pair by pair.
    bool write() {
        const EepromAddresses& at = jig.addresses;
        bool written = api.setEeprom(camera, 1, at.counts, 5, counts) == 1;
        // With no entries left, the zero counts are the whole block, and their write alone decides
        // the result.
        if (words.empty()) return written;
        const auto wordCount = static_cast<uint32_t>(words.size());
        // written stands last so that the entries are sent even when the counts failed; either
        // failure makes the result false.
        written = api.setEeprom(camera, 1, at.entries, wordCount, words.data()) == 1 && written;
        // The read-back goes into a text file for inspection; it is not compared with words and
        // does not affect the result.
        std::vector<uint16_t> back(words.size(), 0);
        if (api.getEeprom(camera, 1, at.entries, wordCount, back.data()) == 1) {
            if (TextFile f = createTextFile("wReadMemoryData.txt"))
                for (size_t i = 0; i < stored.size(); ++i)
                    std::fprintf(f.get(), "%04d,%05u,%05u\n", int(i), back[2 * i], back[2 * i + 1]);
        }
        return written;
    }
    // Besides the encoded fields, the file records bFlag and value, which the EEPROM does not
    // hold.
    void finish() {
        if (TextFile f = createTextFile("StrPixelDefectList.txt")) {
            std::fprintf(f.get(), "%04d,%04d,%04d,%04d\n", counts[0], counts[1], counts[2], counts[3]);
            for (const Entry& e : stored)
                std::fprintf(f.get(), "%04d,%04d,%02d,%02d,%02d,%02d,%02d,%02d,%02d,%02d,%05d\n", e.x, e.y, e.bFlag,
                             e.d0, e.d1, e.d2, e.after, e.direction, e.directionFlag, e.sideFlag, e.value);
        }
        writeCounts(*list, resultFile);
    }
};

}  // namespace

// The shared runner sets the order of the steps; StandaloneSteps supplies the colour versions,
// working with the same settings file as the after-defect check.
int standaloneSetting(const JigCameraApi& api, const std::string& baseName, CAM_HANDLE camera,
                      const uint16_t* const frames[4], const int32_t* brightList) {
    return runStandaloneSetting<StandaloneSteps>(api, baseName, camera, frames, brightList, kSettingsFile);
}

}  // namespace jigs::vorn
