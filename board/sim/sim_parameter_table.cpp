#include "board/sim/sim_parameter_table.h"

#include <algorithm>
#include <array>

namespace {

struct IdRange {
    tagE_PRMID first;
    tagE_PRMID last;
    uint32_t firstNumber;
};

constexpr std::array<IdRange, 20> kRanges{{
    {0, 10, 0},        {11, 21, 256},    {22, 28, 512},    {29, 35, 768},    {36, 40, 1024},
    {41, 43, 1280},    {48, 51, 1284},   {52, 52, 1289},   {53, 60, 1536},   {61, 70, 1792},
    {71, 75, 2048},    {76, 77, 2304},   {78, 86, 3840},   {87, 88, 3872},   {89, 89, 1290},
    {90, 90, 3853},    {91, 95, 3888},   {96, 97, 3859},   {98, 101, 3852},  {-1, -1, 0},
}};

constexpr std::array<tagE_PRMID, 14> kReadOnly{2, 5, 8, 9, 28, 35, 40, 68, 71, 72, 75, 77, 88, 94};
constexpr std::array<tagE_PRMID, 3> kWriteOnly{27, 34, 39};

uint32_t BaseNumber(tagE_PRMID id) {
    for (const IdRange& range : kRanges) {
        if (id >= range.first && id <= range.last && range.first >= 0) {
            return range.firstNumber + static_cast<uint32_t>(id - range.first);
        }
    }
    return kNoParameterNumber;
}

template <size_t N>
bool Contains(const std::array<tagE_PRMID, N>& ids, tagE_PRMID id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

uint32_t ParameterReadNumber(tagE_PRMID id) {
    if (id < 0 || id > kLastParameterId || IsToneTableId(id) || Contains(kWriteOnly, id)) return kNoParameterNumber;
    return BaseNumber(id);
}

uint32_t ParameterWriteNumber(tagE_PRMID id) {
    if (id < 0 || id > kLastParameterId || IsToneTableId(id) || Contains(kReadOnly, id)) return kNoParameterNumber;
    const uint32_t base = BaseNumber(id);
    return base == kNoParameterNumber ? base : base + 4096;
}
