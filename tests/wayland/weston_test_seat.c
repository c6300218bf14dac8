/* A weston module for the tests: a seat with a keyboard and a pointer, driven through a pair of
 * named pipes, as weston's headless backend has no input devices of its own. Each line written
 * to $MORVALA_WESTON_CONTROL is one request; one line answers it on $MORVALA_WESTON_REPLIES:
 *   key CODE      press and release the key with this evdev code      -> ok
 *   click X Y     move the pointer to X, Y on the desktop and click    -> ok
 *   where TITLE   where the window titled TITLE shows its content       -> X Y WIDTH HEIGHT or none
 * Loaded with weston --modules=/path/to/this.so. */
#include <fcntl.h>
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* libweston exports these to its backends without declaring them in its public headers. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* compositor,
                      const char* name);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
int weston_seat_init_pointer(struct weston_seat* seat);
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);
void notify_motion_absolute(struct weston_seat* seat, const struct timespec* time, double x,
                            double y);
void notify_button(struct weston_seat* seat, const struct timespec* time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat* seat);

struct test_seat {
    struct weston_compositor* compositor;
    struct weston_seat seat;
    int control;
    int replies;
    char pending[4096];
    size_t pending_length;
};

static void reply(struct test_seat* test, const char* line) {
    char text[256];
    int length = snprintf(text, sizeof text, "%s\n", line);
    if (write(test->replies, text, (size_t)length) != length) {
        weston_log("test seat: a reply was lost\n");
    }
}

static void press_key(struct test_seat* test, uint32_t key) {
    struct timespec now;
    weston_compositor_get_time(&now);
    notify_key(&test->seat, &now, key, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
    weston_compositor_get_time(&now);
    notify_key(&test->seat, &now, key, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
}

static void click(struct test_seat* test, double x, double y) {
    struct timespec now;
    weston_compositor_get_time(&now);
    notify_motion_absolute(&test->seat, &now, x, y);
    notify_pointer_frame(&test->seat);
    notify_button(&test->seat, &now, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    notify_pointer_frame(&test->seat);
    weston_compositor_get_time(&now);
    notify_button(&test->seat, &now, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    notify_pointer_frame(&test->seat);
}

static void where(struct test_seat* test, const char* title) {
    struct weston_view* view;
    wl_list_for_each(view, &test->compositor->view_list, link) {
        struct weston_desktop_surface* window = weston_surface_get_desktop_surface(view->surface);
        const char* its_title = window ? weston_desktop_surface_get_title(window) : NULL;
        if (its_title != NULL && strcmp(its_title, title) == 0) {
            char answer[128];
            snprintf(answer, sizeof answer, "%d %d %d %d", (int)view->geometry.x,
                     (int)view->geometry.y, view->surface->width, view->surface->height);
            reply(test, answer);
            return;
        }
    }
    reply(test, "none");
}

static void obey(struct test_seat* test, char* line) {
    unsigned key;
    double x, y;
    if (sscanf(line, "key %u", &key) == 1) {
        press_key(test, key);
        reply(test, "ok");
    } else if (sscanf(line, "click %lf %lf", &x, &y) == 2) {
        click(test, x, y);
        reply(test, "ok");
    } else if (strncmp(line, "where ", 6) == 0) {
        where(test, line + 6);
    } else {
        reply(test, "unknown request");
    }
}

static int on_control(int fd, uint32_t mask, void* data) {
    struct test_seat* test = data;
    (void)mask;
    ssize_t got = read(fd, test->pending + test->pending_length,
                       sizeof test->pending - 1 - test->pending_length);
    if (got <= 0) {
        return 0;
    }
    test->pending_length += (size_t)got;
    test->pending[test->pending_length] = '\0';
    char* line = test->pending;
    char* end;
    while ((end = strchr(line, '\n')) != NULL) {
        *end = '\0';
        obey(test, line);
        line = end + 1;
    }
    test->pending_length -= (size_t)(line - test->pending);
    memmove(test->pending, line, test->pending_length);
    return 0;
}

/* Opened for reading and writing, so that neither end waits for the other to appear. */
static int open_pipe(const char* variable) {
    const char* path = getenv(variable);
    int fd = path ? open(path, O_RDWR | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) {
        weston_log("test seat: %s does not name a named pipe\n", variable);
    }
    return fd;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
    (void)argc;
    (void)argv;
    struct test_seat* test = calloc(1, sizeof *test);
    if (test == NULL) {
        return -1;
    }
    test->compositor = compositor;
    test->control = open_pipe("MORVALA_WESTON_CONTROL");
    test->replies = open_pipe("MORVALA_WESTON_REPLIES");
    if (test->control < 0 || test->replies < 0) {
        return -1;
    }
    weston_seat_init(&test->seat, compositor, "test-seat");
    weston_seat_init_pointer(&test->seat);
    if (weston_seat_init_keyboard(&test->seat, NULL) < 0) {
        return -1;
    }
    wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), test->control,
                         WL_EVENT_READABLE, on_control, test);
    return 0;
}
