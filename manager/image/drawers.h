#pragma once
// How an image view paints its image: as it is, or through the level bar's current levels
// (only the visible part, scaled to the screen in the same pass as the table lookup).
#include "manager/image/image.h"
#include "manager/image/level_lut.h"

namespace manager {

// The values of the level-adjust bar that the drawer and the level command use: black level,
// white level and gamma per channel (0 all, 1 red, 2 green, 3 blue) and the bar's bit depth.
// The bar window implements it; tests implement it too.
class AdjustBarValues {
public:
    virtual ~AdjustBarValues() = default;
    virtual double GetBlackLevel(int channel) const = 0;
    virtual double GetWhiteLevel(int channel) const = 0;
    virtual double GetGamma(int channel) const = 0;
    virtual void SetBlackLevel(int channel, double value) = 0;
    virtual void SetWhiteLevel(int channel, double value) = 0;
    virtual void SetGamma(int channel, double value) = 0;
    virtual void ResetAllChannels() = 0;
    virtual int GetBitDepth() const = 0;
};

void FillLevelParams(const AdjustBarValues& bar, LEVEL_PARAM params[4]);

class CImageDrawer {
public:
    virtual bool Draw(CImage* image, QPainter* painter, const RECT* source, const RECT* sourceClip,
                      const RECT* destination, const RECT* destinationClip) = 0;
    // A new image of the visible part passed through the levels; the caller owns it.
    virtual CImage* CreateAdjustedImage(CImage* image, const RECT* destination, const RECT* clip) = 0;
    virtual ~CImageDrawer() = default;
};

class CNormalImageDrawer : public CImageDrawer {
public:
    bool Draw(CImage* image, QPainter* painter, const RECT* source, const RECT* sourceClip, const RECT* destination,
              const RECT* destinationClip) override;
    CImage* CreateAdjustedImage(CImage*, const RECT*, const RECT*) override { return nullptr; }
};

class CLevelAdjustingImageDrawer : public CImageDrawer {
public:
    void SetAdjustBar(AdjustBarValues* bar) { bar_ = bar; }
    bool Draw(CImage* image, QPainter* painter, const RECT* source, const RECT* sourceClip, const RECT* destination,
              const RECT* destinationClip) override;
    CImage* CreateAdjustedImage(CImage* image, const RECT* destination, const RECT* clip) override;

private:
    AdjustBarValues* bar_ = nullptr;
};

}  // namespace manager
