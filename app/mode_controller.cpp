/*
 * Runs the program's two phases from CaptureCount measured against SampleCount: space presses
 * first store face samples from freshly grabbed frames, then one more press trains the face space,
 * and from then on each refresh shows the frame's distance from it. RefreshView grabs and draws a
 * frame on every paint, and picks its overlay from the same remaining count that OnSpaceKey uses.
 */
#include "app/mode_controller.h"

#include "app/camera_link.h"
#include "app/overlay.h"
#include "engine/face_patch.h"
#include "engine/face_space.h"

int CaptureCount = 0;

static int SamplesRemaining() {
    // The count reaches 0 once every sample is stored and -1 after training.
    return static_cast<int>(SampleCount) - CaptureCount;
}

void OnSpaceKey() {
    int remaining = SamplesRemaining();
    if (remaining > 0) {
        // The sample comes from a frame grabbed for this press, not the one last shown.
        GrabFrame();
        gsl_vector* sample = TakeFaceVector(LatestFrame);
        AddSample(CaptureCount, sample);
        gsl_vector_free(sample);
        CaptureCount += 1;
    } else if (remaining == 0) {
        TrainFaceSpace();
        // Counting past SampleCount makes remaining negative, so later presses do nothing and
        // refreshes switch to recognition.
        CaptureCount += 1;
    }
}

void RefreshView(HDC dc) {
    SetOverlayTextStyle(dc);
    GrabFrame();
    DrawCameraImage(dc);

    int remaining = SamplesRemaining();
    if (remaining > 0) {
        if (remaining == 1) {
            FormatText("Press space %d more time.", remaining);
        } else {
            FormatText("Press space %d more times.", remaining);
        }
        DrawOverlayText(dc, PlaceCentre);
        FormatText("Keep your face in the white rectangle.");
        DrawOverlayText(dc, PlaceBottomCentre);
        DrawPatchFrame(dc, 0.0);
    } else if (remaining == 0) {
        FormatText("Press space to start recognition.");
        DrawOverlayText(dc, PlaceCentre);
    } else {
        // The distance is that of the frame grabbed for this paint.
        double distance = DistanceFromFaceSpace(TakeFaceVector(LatestFrame));
        FormatText("%f", distance);
        DrawPatchFrame(dc, distance);
        DrawOverlayText(dc, PlaceBottomRight);
    }
}
