/*
 * Does the coordinate arithmetic for points and rectangles, plus clamping and a file test. Scaling
 * about a centre is done in double and passes through one rounding and saturating step, so large
 * results stop at the 32-bit limits. Scaling by position instead uses 64-bit integers and
 * truncates.
 */
#include "controller/support/geometry_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "platform/paths.h"

namespace controller {
namespace {

int32_t scaleAbout(int32_t value, double centre, int32_t source, int32_t target) {
    // Avoids dividing by zero when the source size is not known.
    if (source == 0) return value;
    // std::round rounds halves away from zero.
    return SaturateToInt32(std::round(centre + (value - centre) * static_cast<double>(target) / source));
}

template <class T>
int clampInto(T& value, T minimum, T maximum) {
    // NaN fails both comparisons, so a NaN real is left as it is and reported as unchanged.
    if (value < minimum) {
        value = minimum;
        return 1;
    }
    if (value > maximum) {
        value = maximum;
        return 1;
    }
    return 0;
}

}  // namespace

int32_t SaturateToInt32(double value) {
    // NaN has to be caught first, as it would fail both limit tests and reach the cast, which is
    // undefined for it and for values out of range.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int ClampToRange(int32_t& value, int32_t minimum, int32_t maximum) { return clampInto(value, minimum, maximum); }

int ClampToRangeReal(double& value, double minimum, double maximum) { return clampInto(value, minimum, maximum); }

PixelRect MakeInclusiveRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // A 640 x 480 area at 0, 0 becomes 0, 0, 639, 479. A zero width gives a right edge one less
    // than the left.
    return {left, top, right - 1, bottom - 1};
}

int32_t ScaleCoordinate(int32_t value, int32_t sourceExtent, int32_t targetExtent, int32_t origin) {
    if (sourceExtent <= 1) return origin;
    // Extents count positions, so the last index is one less: with origin 0, source 101 and target
    // 201, 50 gives 50 x 200 / 100 = 100 and the last position 100 gives 200. The product is
    // formed in 64 bits because it can exceed 32.
    const int64_t scaled = (static_cast<int64_t>(value) - origin) * (static_cast<int64_t>(targetExtent) - 1) /
                           (static_cast<int64_t>(sourceExtent) - 1);
    return static_cast<int32_t>(origin + scaled);
}

void ScalePointAboutCentre(PixelSize source, PixelSize target, std::optional<PixelSize> reference, PixelPoint& point) {
    // Dividing by 2.0 keeps the half of an odd size: a width of 5 has its centre at 2.5.
    const double centreX = reference ? reference->width / 2.0 : 0.0;
    const double centreY = reference ? reference->height / 2.0 : 0.0;
    point.x = scaleAbout(point.x, centreX, source.width, target.width);
    point.y = scaleAbout(point.y, centreY, source.height, target.height);
}

PixelRect ScaleRectAboutCentre(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight,
                               const PixelRect& reference, const PixelRect& rect) {
    // Widened before adding so the sum cannot overflow. For edges 0 and 639 the centre is 319.5;
    // halving 640 to 320 moves left 0 to 159.75, rounded to 160, and right 639 to 479.25, rounded
    // to 479, which is 320 pixels inclusive.
    const double centreX = (static_cast<double>(reference.left) + reference.right) / 2.0;
    const double centreY = (static_cast<double>(reference.top) + reference.bottom) / 2.0;
    return {scaleAbout(rect.left, centreX, sourceWidth, targetWidth),
            scaleAbout(rect.top, centreY, sourceHeight, targetHeight),
            scaleAbout(rect.right, centreX, sourceWidth, targetWidth),
            scaleAbout(rect.bottom, centreY, sourceHeight, targetHeight)};
}

int FileExists(const std::string& path) {
    const int fd = ::open(platform::nativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat info {};
    // A directory can be opened for reading too, so the type is checked on the open descriptor;
    // only a regular file counts.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular ? 1 : 0;
}

}  // namespace controller
