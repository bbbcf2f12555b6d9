/*
 * Maps board names to head models and back; the prefix match minds case, so "vorn" gives Trel, and
 * a name shorter than the prefix simply fails to match.
 */
#include "board/sim/sim_model.h"

SimModel SimModelFromBoardName(std::string_view board) {
    if (board.substr(0, 4) == "Vorn") return SimModel::Vorn;
    if (board.substr(0, 6) == "Kelomo") return SimModel::Kelomo;
    if (board.substr(0, 4) == "Xalo") return SimModel::Xalo;
    return SimModel::Trel;
}

const char* SimModelName(SimModel model) {
    switch (model) {
    case SimModel::Vorn: return "Vorn";
    case SimModel::Kelomo: return "Kelomo";
    case SimModel::Xalo: return "Xalo";
    case SimModel::Trel: return "Trel";
    }
    return "Trel";
}
