#pragma once
// One page of a wizard: its title, message, which wizard buttons it offers and what happens on
// Next, Finish, Cancel and Back. The page widget is a thin face over this.
#include <cstdint>
#include <functional>
#include <string>

namespace controller::app {

// Wizard buttons a page offers (combined as bits).
inline constexpr int32_t kWizardBack = 1;
inline constexpr int32_t kWizardNext = 2;
inline constexpr int32_t kWizardFinish = 4;

// Results of the Next callback.
inline constexpr int32_t kStepGoOn = 0;
inline constexpr int32_t kStepStay = -1;

class StepCard {
public:
    using NextCallback = std::function<int32_t()>;                     // kStepGoOn or kStepStay
    using FinishCallback = std::function<int32_t(const std::string&)>;  // 0 stays on the page
    using PlainCallback = std::function<void()>;

    static constexpr int kInputMaxLength = 10;
    static constexpr const char* kInputLabel = "Actual size of the calibration sample: ";
    static constexpr const char* kInputUnit = "\xC2\xB5m";

    std::string title;
    std::string message;
    int32_t buttons = kWizardBack | kWizardNext;
    bool cancelEnabled = true;
    bool inputVisible = false;

    NextCallback onNext;
    FinishCallback onFinish;
    PlainCallback onCancel;
    PlainCallback onBack;

    bool Offers(int32_t button) const { return (buttons & button) != 0; }

    // Next: the callback's answer, kStepGoOn without one.
    int32_t Next() const { return onNext ? onNext() : kStepGoOn; }
    // Finish with the entered text (cut to the field's length): 0 stays; 1 without a callback.
    int32_t Finish(const std::string& entered) const {
        return onFinish ? onFinish(entered.substr(0, kInputMaxLength)) : 1;
    }
    void Cancel() const {
        if (onCancel) onCancel();
    }
    // Back always lets the wizard go back.
    int32_t Back() const {
        if (onBack) onBack();
        return 0;
    }
};

}  // namespace controller::app
