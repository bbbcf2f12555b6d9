#pragma once
// Customising the main toolbar: which of the kit's buttons it shows, in which order, with which
// text and icon options; Reset brings back the model's default list. The dialog is a thin face
// over this; the result is stored like the toolbar's own state.
#include <cstdint>
#include <string>
#include <vector>

#include "controller/app/toolbar_state.h"

namespace controller::app {

// Text options: labels under the buttons, labels on the right, no labels. Icon options: small,
// large.
inline constexpr int32_t kToolbarTextBelow = 0;
inline constexpr int32_t kToolbarTextRight = 1;
inline constexpr int32_t kToolbarTextNone = 2;
inline constexpr int32_t kToolbarIconSmall = 0;
inline constexpr int32_t kToolbarIconLarge = 1;
inline constexpr int32_t kToolbarDefaultText = kToolbarTextNone;
inline constexpr int32_t kToolbarDefaultIcon = kToolbarIconSmall;

// The name a button goes by in the toolbar's tips and the customising dialog; "Separator" for 0,
// the hexadecimal id for an id the kit does not know.
std::string ToolbarButtonName(uint32_t id);

class ToolbarCustomiser {
public:
    // `kitButtons`: every button the toolbar can show (separators need not be listed).
    ToolbarCustomiser(std::string cameraName, ToolbarState current, std::vector<uint32_t> kitButtons);

    // The kit's buttons not on the toolbar, in the kit's order, then a separator (always
    // available).
    std::vector<uint32_t> Available() const;
    const std::vector<uint32_t>& Buttons() const { return state_.buttons; }

    // Puts a button before `position` (the end when past it). False for an id the kit has not or
    // a button already shown (separators may repeat).
    bool Insert(uint32_t id, size_t position);
    bool Remove(size_t position);
    bool MoveUp(size_t position);
    bool MoveDown(size_t position);
    // The model's default list and the default options.
    void Reset();

    int32_t TextOption() const { return state_.textOption; }
    int32_t IconOption() const { return state_.iconOption; }
    // Out-of-range values are refused (false).
    bool SetTextOption(int32_t option);
    bool SetIconOption(int32_t option);

    const ToolbarState& State() const { return state_; }

private:
    bool inKit(uint32_t id) const;
    bool shown(uint32_t id) const;

    std::string cameraName_;
    ToolbarState state_;
    std::vector<uint32_t> kit_;
};

}  // namespace controller::app
