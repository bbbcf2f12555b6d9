/*
 * Turns camera names into a model and board index, and head ids into name prefixes, by searching
 * two small constant tables.
 */
#include "camera/api/camera_name.h"

#include <cstring>

namespace cam_api {

namespace {

constexpr CameraModel kModels[] = {
    {CameraModelKind::Vorn, "Vorn:", 5570560},
    {CameraModelKind::Kelo, "Kelomo:", 5570560},
    {CameraModelKind::Xalo, "Xalo:", 11141120},
    {CameraModelKind::Trel, "Trel:", 11162880},
};

struct HeadId {
    const char* id;
    const char* prefix;
};
constexpr HeadId kHeadIds[] = {
    {"W5912X", "Vorn:"},
    {"R8162X", "Kelomo:"},
    {"R5874X", "Xalo:"},
    {"R6147X", "Trel:"},
};

int32_t ParseBoardIndex(const char* digits) {
    if (*digits == '\0') return 0;
    int32_t number = 0;
    for (const char* c = digits; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return -1;
        number = number * 10 + (*c - '0');
        // Checking after each digit stops a long number before it can overflow: "12" gives 1, then
        // 12, and is refused.
        if (number > kHighestBoardNumber) return -1;
    }
    // Names count boards from 1 and indexes from 0: "10" gives 9, while "0" and "1" both give 0.
    return number == 0 ? 0 : number - 1;
}

}  // namespace

ParsedCameraName ParseCameraName(const char* name) {
    if (name == nullptr) return {nullptr, -1};
    for (const CameraModel& model : kModels) {
        const size_t length = std::strlen(model.prefix);
        if (std::strncmp(name, model.prefix, length) == 0) return {&model, ParseBoardIndex(name + length)};
    }
    return {nullptr, -1};
}

const char* PrefixOfHeadId(std::string_view headId) {
    for (const HeadId& head : kHeadIds) {
        if (headId == head.id) return head.prefix;
    }
    return nullptr;
}

// This depends on the order of kModels: the first row is the probe model.
const CameraModel& ProbeModel() { return kModels[0]; }

}  // namespace cam_api
