// The synthetic camera's scene as functions of the time and of a point: where the face is, the
// colour of the background and of the face. The camera draws them (camera_synthetic.cpp).
#pragma once

#include <cstdint>

namespace morvala::drivers::synthetic_scene {

struct Colour {
    double red, green, blue;
};

// Where the face is at a given time: periods of 20 s across and 13 s down, so a session sees the
// face now well inside the square, now half out of it. The cubes make it linger in the middle,
// so that the first seconds, when a user takes the samples, find it in the square.
struct Pose {
    double centreX, centreY;  // screen pixels, top-left origin
    double halfWidth, halfHeight;
};
Pose PoseAt(uint64_t elapsedMs);

// The background at a screen pixel (top-left origin); it never moves. Its red is its level;
// green and blue lie these whole steps above it.
constexpr int kBackgroundGreenAbove = 12;
constexpr int kBackgroundBlueAbove = 35;
double BackgroundLevel(int x, int y);

// Whether a point relative to an ellipse's centre lies inside it: (x / rx)^2 + (y / ry)^2
// below 1. A point outside the ellipse's bounding box is outside without the divisions.
bool InsideEllipse(double x, double y, double radiusX, double radiusY);

// The face at a point in units of its half sizes relative to its centre: (u, v) inside the unit
// circle.
Colour FacePixel(double u, double v);

}  // namespace morvala::drivers::synthetic_scene
