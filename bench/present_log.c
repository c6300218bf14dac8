/* Preloaded into the program or the floor by scripts/measure-refresh: writes a line for every
 * present to the file MORVALA_PRESENT_LOG names, so refreshes can be counted from outside:
 * the wall-clock time (seconds since the epoch, so that a script can set it beside its own
 * clock), 1 when the window's top row shows a picture, 0 while it is black (no text or square is
 * drawn there, so it is black until the first camera picture is shown), and the CPU time the
 * process has used so far, which a busy machine does not stretch as it stretches the wall
 * clock. */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int TopRowShowsAPicture(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (surface == NULL || surface->format->BytesPerPixel != 4) {
        return 0;
    }
    const SDL_PixelFormat* format = surface->format;
    Uint32 colour = format->Rmask | format->Gmask | format->Bmask;
    const Uint32* row = surface->pixels;
    for (int x = 0; x < surface->w; ++x) {
        if (row[x] & colour) {
            return 1;
        }
    }
    return 0;
}

int SDL_UpdateWindowSurface(SDL_Window* window) {
    static int (*present)(SDL_Window*);
    static FILE* log;
    if (present == NULL) {
        present = (int (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface");
        const char* path = getenv("MORVALA_PRESENT_LOG");
        log = path != NULL ? fopen(path, "w") : NULL;
    }
    if (log != NULL) {
        struct timespec now, used;
        clock_gettime(CLOCK_REALTIME, &now);
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
        fprintf(log, "%lld.%09ld %d %lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec,
                TopRowShowsAPicture(window), (long long)used.tv_sec, used.tv_nsec);
        fflush(log);
    }
    return present(window);
}
