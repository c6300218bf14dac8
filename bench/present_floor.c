/* The floor scripts/measure-refresh sets the program's CPU use against: a window that shows a
 * 320 x 240 picture every 24 ms the way the program's display does (the window surface,
 * SDL_BlitScaled, SDL_UpdateWindowSurface, SDL_WaitEventTimeout in between) and does nothing
 * else. Absolute figures move with the machine; a ratio to this, measured in the same session,
 * says what the program adds. It runs until its window is closed. */
#include <SDL.h>
#include <stdint.h>
#include <stdio.h>

enum { kWidth = 320, kHeight = 240, kPeriodMs = 24 };

static uint32_t picture[kWidth * kHeight];

/* As the display presents a window's pixels: a surface over them, scaled onto the window's. */
static void Present(SDL_Window* window) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == NULL) {
        return;
    }
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(picture, kWidth, kHeight, 32,
                                                             kWidth * 4, SDL_PIXELFORMAT_RGB888);
    SDL_Rect scaled = {0, 0, kWidth, kHeight};
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_BlitScaled(source, NULL, target, &scaled);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(window);
}

/* Waits for input until the next picture is due; false once the window was closed. */
static int WaitUntil(Uint64 due) {
    Uint64 now = SDL_GetTicks64();
    SDL_Event event;
    int closed = 0;
    if (now < due && SDL_WaitEventTimeout(&event, (int)(due - now))) {
        closed = event.type == SDL_QUIT;
    }
    while (SDL_PollEvent(&event)) {
        closed |= event.type == SDL_QUIT;
    }
    return !closed;
}

int main(void) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "present_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_StopTextInput();
    SDL_Window* window =
        SDL_CreateWindow("Present floor", 475, 245, kWidth, kHeight, SDL_WINDOW_SHOWN);
    if (window == NULL) {
        fprintf(stderr, "present_floor: %s\n", SDL_GetError());
        return 1;
    }
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t level = 40 + (uint32_t)(x + y) * 160 / (kWidth + kHeight);
            picture[y * kWidth + x] = level << 16 | level << 8 | level;
        }
    }
    /* Presents missed while busy are dropped, as the program's timer drops its ticks. */
    Uint64 due = SDL_GetTicks64();
    do {
        Uint64 now = SDL_GetTicks64();
        if (now >= due) {
            Present(window);
            due += ((now - due) / kPeriodMs + 1) * kPeriodMs;
        }
    } while (WaitUntil(due));
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
