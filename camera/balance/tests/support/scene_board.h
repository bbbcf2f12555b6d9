#pragma once
// A camera in front of a scene, for the balancing tests: it renders a small colour frame under a
// coloured light, a dark frame with per-channel black levels and a striped target behind a
// focusing blur, applies the gains and offsets written to it like a camera head does, and
// answers the averages and the focus measure over the regions written to it.
#include <cstdint>
#include <mutex>

#include "camera/core/cam_types.h"
#include "camera/core/tests/support/fake_board.h"

namespace balance_test {

class SceneBoard : public camera_test::FakeBoard {
public:
    // The scene covers the sensor (1360 x 1024) at a tenth of its resolution.
    static constexpr int kWidth = 136;
    static constexpr int kHeight = 102;

    SceneBoard();

    void SetLight(double red, double green, double blue);
    void SetBlackLevels(int red, int green, int blue);
    void SetPresentBlackLevel(int level);
    // The focusing blur: a Gaussian of this width in scene pixels (0: sharp).
    void SetBlur(double sigma);

    // Averages of what the camera delivers (after its gains and offsets) over a region given in
    // scene pixels (null: the whole scene).
    tagCAM_AREA_AVE_EX LitOutputAverages() const;
    tagCAM_AREA_AVE_EX DarkOutputAverages() const;
    int32_t FocusMeasure() const;

    using FakeBoard::GetCameraParam;
    tagYULRESULT GetCameraParam(tagE_PRMID id, uint16_t* out, int32_t* bytes) override;

private:
    struct Box {
        int x0, y0, x1, y1;  // scene pixels, exclusive ends
    };
    Box RegionOf(int32_t parameter) const;
    double Lit(int x, int y, int channel) const;
    double Dark(int x, int y, int channel) const;
    double Gain(int channel) const;
    double Offset(int channel) const;
    tagCAM_AREA_AVE_EX Average(const Box& box, bool dark, bool output) const;
    int32_t Focus(const Box& box) const;
    static void Answer(uint16_t* out, int32_t* bytes, int a, int b, int c);

    mutable std::mutex m_sceneMutex;
    double m_light[3] = {1.0, 1.0, 1.0};
    int m_black[3] = {8, 8, 8};
    int m_presentBlack = 8;
    double m_blur = 0;
};

}  // namespace balance_test
