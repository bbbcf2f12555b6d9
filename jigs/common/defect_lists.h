#pragma once
// Helpers over the detected-defect lists of either family (a `count` array and `list(i)`).
#include <cstdint>
#include <string>

#include "jigs/common/jig_files.h"
#include "jigs/common/jig_frame.h"

namespace jigs {

// The first entry of list `list` at (x, y), or null.
template <typename Detected>
auto* firstAt(Detected& d, int list, int32_t x, int32_t y) {
    for (int32_t i = 0; i < d.count[list]; ++i) {
        auto& candidate = d.list(list)[i];
        if (candidate.x == x && candidate.y == y) return &candidate;
    }
    return static_cast<decltype(&d.list(list)[0])>(nullptr);
}

// Takes the emptied entries out of list `list`, keeping the order of the rest.
template <typename Detected>
void dropEmpty(Detected& d, int list) {
    int32_t kept = 0;
    for (int32_t i = 0; i < d.count[list]; ++i)
        if (!d.list(list)[i].empty()) d.list(list)[kept++] = d.list(list)[i];
    d.count[list] = kept;
}

// The after-defect check's steps in order, with their progress reports; the run's result file
// and pick-up list are removed on every path.
template <typename Detect, typename Read, typename Merge, typename Codes, typename Write>
int runAfterDefectCheck(const std::string& resultFile, const std::string& pickUpList, JIG_PROGRESS_FUNC progress,
                        int32_t user, Detect detect, Read read, Merge merge, Codes codes, Write write) {
    auto report = [&](int32_t percent, const char* text) {
        if (progress) progress(user, percent, text);
    };
    bool ok = detect();
    if (ok) {
        report(80, "Defect Check Step1");
        ok = read();
    }
    if (ok) {
        report(85, "Defect Check Step2");
        ok = merge();
    }
    if (ok) {
        codes();
        report(90, "Defect Check Step3");
        ok = write();
    }
    removeFile(resultFile);
    removeFile(pickUpList);
    return ok ? 1 : 0;
}

}  // namespace jigs
