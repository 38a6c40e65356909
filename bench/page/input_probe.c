/* Input probe of the page benchmarks: sends real input through the X server
 * (the XTEST extension, as a keyboard or a mouse would) and times how long
 * the screen takes to show a change in a region of the window.
 *
 *   input_probe key KEYSYM[,KEYSYM...] X Y W H COUNT GAP_MS
 *   input_probe click PX PY X Y W H
 *   input_probe wheel PX PY BUTTON COUNT GAP_MS
 *
 * `key`: COUNT presses (press and release), GAP_MS apart, of the keys named
 * in turn (so "a,BackSpace" types and takes back), to the window that has
 * the keyboard focus. `click`: the pointer to (PX, PY), then
 * one press and release of the left button. Before each input the region
 * (X, Y, W, H on the screen) must have stayed unchanged for 100 ms; it is
 * read then, the input goes out, and the region is read again and again
 * until any pixel differs. Prints one line per input: the milliseconds from
 * the input's sending to the first read that saw the change (the change
 * happened at some moment between that read and the one before it, at most
 * about a millisecond apart), or "-1" when nothing changed within 20 s.
 * `wheel`: the pointer to (PX, PY), then COUNT clicks of the wheel, GAP_MS
 * apart (BUTTON 5 turns it down, 4 up: each click a press and release of
 * that button, as a wheel mouse sends them); prints the milliseconds from
 * the first click to the last.
 */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

typedef struct {
  Display* dpy;
  Window root;
  int x, y, w, h;
} Area;

static char* grab(const Area* r, size_t* len) {
  XImage* img = XGetImage(r->dpy, r->root, r->x, r->y, r->w, r->h, AllPlanes, ZPixmap);
  if (img == NULL) return NULL;
  *len = (size_t)img->bytes_per_line * img->height;
  char* copy = malloc(*len);
  memcpy(copy, img->data, *len);
  XDestroyImage(img);
  return copy;
}

/* The region once it has stayed the same for `quiet` ms (bounded). */
static char* settled(const Area* r, double quiet, size_t* len) {
  char* last = grab(r, len);
  double since = now_ms(), start = since;
  while (now_ms() - since < quiet && now_ms() - start < 3000) {
    usleep(5000);
    size_t n;
    char* cur = grab(r, &n);
    if (cur == NULL) continue;
    if (last == NULL || n != *len || memcmp(cur, last, n) != 0) {
      free(last);
      last = cur;
      *len = n;
      since = now_ms();
    } else {
      free(cur);
    }
  }
  return last;
}

static double await_change(const Area* r, const char* before, size_t len, double sent) {
  while (now_ms() - sent < 20000) {
    size_t n;
    char* cur = grab(r, &n);
    double at = now_ms();
    int changed = cur != NULL && (n != len || memcmp(cur, before, n) != 0);
    free(cur);
    if (changed) return at - sent;
  }
  return -1;
}

int main(int argc, char** argv) {
  int is_key = argc == 9 && strcmp(argv[1], "key") == 0;
  int is_click = argc == 8 && strcmp(argv[1], "click") == 0;
  int is_wheel = argc == 7 && strcmp(argv[1], "wheel") == 0;
  if (!is_key && !is_click && !is_wheel) {
    fprintf(stderr,
            "usage: input_probe key KEYSYM[,KEYSYM...] X Y W H COUNT GAP_MS\n"
            "       input_probe click PX PY X Y W H\n"
            "       input_probe wheel PX PY BUTTON COUNT GAP_MS\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "input_probe: cannot open display\n");
    return 1;
  }
  int screen = DefaultScreen(dpy);
  if (is_wheel) {
    unsigned int button = (unsigned int)atoi(argv[4]);
    int count = atoi(argv[5]);
    double gap = atof(argv[6]);
    XTestFakeMotionEvent(dpy, screen, atoi(argv[2]), atoi(argv[3]), CurrentTime);
    XFlush(dpy);
    usleep(200000);
    double start = now_ms();
    for (int i = 0; i < count; ++i) {
      double due = start + i * gap;
      double wait = due - now_ms();
      if (wait > 0) usleep((useconds_t)(wait * 1000));
      XTestFakeButtonEvent(dpy, button, True, CurrentTime);
      XTestFakeButtonEvent(dpy, button, False, CurrentTime);
      XFlush(dpy);
    }
    printf("%.2f\n", now_ms() - start);
    XCloseDisplay(dpy);
    return 0;
  }
  int first = is_key ? 3 : 4;
  Area r = {dpy,
            DefaultRootWindow(dpy),
            atoi(argv[first]),
            atoi(argv[first + 1]),
            atoi(argv[first + 2]),
            atoi(argv[first + 3])};
  if (is_key) {
    KeyCode codes[16];
    int keys = 0;
    for (char* name = strtok(argv[2], ","); name != NULL && keys < 16; name = strtok(NULL, ",")) {
      codes[keys] = XKeysymToKeycode(dpy, XStringToKeysym(name));
      if (codes[keys++] == 0) {
        fprintf(stderr, "input_probe: no key for %s\n", name);
        return 1;
      }
    }
    int count = atoi(argv[7]);
    double gap = atof(argv[8]);
    for (int i = 0; i < count; ++i) {
      size_t len = 0;
      char* before = settled(&r, 100, &len);
      double sent = now_ms();
      XTestFakeKeyEvent(dpy, codes[i % keys], True, CurrentTime);
      XTestFakeKeyEvent(dpy, codes[i % keys], False, CurrentTime);
      XFlush(dpy);
      printf("%.2f\n", await_change(&r, before, len, sent));
      fflush(stdout);
      free(before);
      double wait = gap - (now_ms() - sent);
      if (wait > 0) usleep((useconds_t)(wait * 1000));
    }
  } else {
    XTestFakeMotionEvent(dpy, screen, atoi(argv[2]), atoi(argv[3]), CurrentTime);
    XFlush(dpy);
    size_t len = 0;
    char* before = settled(&r, 300, &len);
    double sent = now_ms();
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XFlush(dpy);
    printf("%.2f\n", await_change(&r, before, len, sent));
    free(before);
  }
  XCloseDisplay(dpy);
  return 0;
}
