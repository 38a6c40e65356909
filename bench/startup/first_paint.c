/* Start-up probe: launches a command and reports the milliseconds until its
 * window shows page content on the X screen, then ends it.
 *
 *   first_paint TIMEOUT_MS COMMAND [ARGS...]
 *
 * "Page content" is the first frame in which the window's centre is painted
 * white (the page background, not the black root nor the grey GTK window)
 * and the text line at the page's top left has dark pixels. Both pages
 * compared by the benchmark put a line of text there. Needs a bare X server
 * (no window manager), where a new window sits at the top-left corner.
 */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static int luminance(XImage* img, int x, int y) {
  unsigned long p = XGetPixel(img, x, y);
  int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  return (r * 3 + g * 6 + b) / 10;
}

static int painted(Display* dpy, Window root) {
  XImage* centre = XGetImage(dpy, root, 500, 350, 1, 1, AllPlanes, ZPixmap);
  if (centre == NULL) return 0;
  int white = luminance(centre, 0, 0) >= 250;
  XDestroyImage(centre);
  if (!white) return 0;
  XImage* text = XGetImage(dpy, root, 0, 0, 400, 60, AllPlanes, ZPixmap);
  if (text == NULL) return 0;
  int dark = 0;
  for (int y = 0; y < 60 && !dark; ++y)
    for (int x = 0; x < 400 && !dark; ++x) dark = luminance(text, x, y) < 100;
  XDestroyImage(text);
  return dark;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: first_paint TIMEOUT_MS COMMAND [ARGS...]\n");
    return 2;
  }
  double timeout = atof(argv[1]);
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "first_paint: cannot open display\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  /* The previous run's window must be gone before this one is timed. */
  double settle = now_ms();
  while (painted(dpy, root) && now_ms() - settle < 5000) usleep(10000);

  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  double elapsed = -1;
  while (now_ms() - start < timeout) {
    if (painted(dpy, root)) {
      elapsed = now_ms() - start;
      break;
    }
    if (waitpid(child, NULL, WNOHANG) == child) {
      child = -1;
      break;
    }
    usleep(2000);
  }
  if (child > 0) {
    kill(-child, SIGTERM);
    for (int i = 0; i < 200 && waitpid(child, NULL, WNOHANG) == 0; ++i) usleep(10000);
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);
  }
  XCloseDisplay(dpy);
  if (elapsed < 0) {
    fprintf(stderr, "first_paint: no page content within %.0f ms\n", timeout);
    return 1;
  }
  printf("%.1f\n", elapsed);
  return 0;
}
