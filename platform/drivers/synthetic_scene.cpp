// The synthetic camera's scene: where the face is, and the colours of the background and the
// face.
#include "platform/drivers/synthetic_scene.h"

#include <algorithm>
#include <cmath>

#include "platform/drivers/camera.h"

namespace morvala::drivers::synthetic_scene {
namespace {

constexpr double kPi = 3.14159265358979323846;

Colour Scaled(Colour colour, double factor) {
    return {colour.red * factor, colour.green * factor, colour.blue * factor};
}

// The face's features, in units of its half sizes relative to its centre; false where none is.
bool Feature(double u, double v, Colour* colour) {
    for (double side : {-1.0, 1.0}) {
        double eyeU = u - side * 0.38;
        double eyeV = v + 0.12;
        if (InsideEllipse(eyeU, eyeV * 0.8, 0.06, 0.06)) {
            *colour = {45, 32, 25};  // iris
            return true;
        }
        if (InsideEllipse(eyeU, eyeV, 0.17, 0.08)) {
            *colour = {228, 226, 220};
            return true;
        }
        if (InsideEllipse(eyeU, v + 0.3 - 1.5 * eyeU * eyeU, 0.2, 0.035)) {
            *colour = {70, 48, 36};  // brow, arched
            return true;
        }
        if (InsideEllipse(u - side * 0.08, v - 0.22, 0.05, 0.025)) {
            *colour = {95, 55, 45};  // nostril
            return true;
        }
    }
    double mouthV = v - 0.45;
    if (InsideEllipse(u, mouthV, 0.28, 0.065)) {
        *colour = std::abs(mouthV) < 0.012 ? Colour{85, 30, 30} : Colour{165, 70, 70};
        return true;
    }
    return false;
}

}  // namespace

bool InsideEllipse(double x, double y, double radiusX, double radiusY) {
    // Beyond the box, x * x / (rx * rx) alone is 1.002 or more, whatever the rounding.
    constexpr double kBoxMargin = 1.001;
    return std::abs(x) < radiusX * kBoxMargin && std::abs(y) < radiusY * kBoxMargin &&
           (x * x) / (radiusX * radiusX) + (y * y) / (radiusY * radiusY) < 1.0;
}

Pose PoseAt(uint64_t elapsedMs) {
    double seconds = static_cast<double>(elapsedMs) / 1000.0;
    double across = std::sin(2.0 * kPi * seconds / 20.0);
    double down = std::sin(2.0 * kPi * seconds / 13.0);
    return {160.0 + 70.0 * across * across * across, 120.0 + 28.0 * down * down * down, 44.0, 56.0};
}

double BackgroundLevel(int x, int y) {
    return 60.0 + 70.0 * y / (kFrameHeight - 1) + 14.0 * std::sin((x + y) / 17.0);
}

Colour FacePixel(double u, double v) {
    // Lit from the upper left as if the face were an ellipsoid.
    double depth = std::sqrt(std::max(0.0, 1.0 - u * u - v * v));
    double light = std::max(0.0, -0.42 * u - 0.5 * v + 0.76 * depth);
    double shade = 0.3 + 0.75 * light;
    if (v < -0.6 + 0.15 * u * u) {
        return Scaled({75, 50, 35}, shade);  // hair
    }
    Colour colour;
    if (Feature(u, v, &colour)) {
        return Scaled(colour, 0.6 + 0.4 * shade);
    }
    // The shadowed side of the nose.
    if (u > 0.02 && u < 0.11 && v > -0.1 && v < 0.2) {
        shade *= 0.78;
    }
    return Scaled({230, 182, 150}, shade);
}

}  // namespace morvala::drivers::synthetic_scene
