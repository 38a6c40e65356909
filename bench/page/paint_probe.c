/* Screen probe of the page benchmarks: launches a command, records every
 * distinct frame its window shows on the X screen until the picture has
 * stayed the same for a while, and reports when the window first showed the
 * picture it settled on.
 *
 *   paint_probe [-t TIMEOUT_MS] [-s SETTLE_MS] [-e] [-m IDLE_MS] [-o FILE.pgm] [-v]
 *               COMMAND [ARGS...]
 *
 *   -t  give up after this long (default 30000)
 *   -s  the picture counts as settled once it has not changed for this long
 *       (default 1500)
 *   -e  hold the pointer at the window's left edge the whole time, moving it
 *       by one pixel every 20 ms, as a person waiting for the explorer would
 *   -m  after settling, wait this long more and report the memory of the
 *       command's processes (its own and every descendant's)
 *   -o  keep the settled picture (grey levels) for a look
 *   -v  list every frame on standard error (and keep each beside -o's)
 *
 * Prints one line: "content CONTENT_MS settled FIRST_MS last LAST_CHANGE_MS
 * frames N ink CELLS", plus " pss KIB rss KIB anon KIB procs N" with -m
 * (anon: the processes' anonymous memory, their heaps). FIRST_MS is
 * the time from the launch to the first frame that matches the settled one
 * (fewer than 0.1% of the picture's cells differ by more than 4 grey
 * levels); CONTENT_MS to the first frame that shows everything the settled
 * picture draws over its background; LAST_CHANGE_MS the time of the last
 * change; CELLS the settled picture's cells off its background. Frames are
 * compared as 2x2 cells of grey, so a frame costs 175 KB to keep. Needs a
 * bare X server (no window manager), where a new window sits at the
 * top-left corner, 1000 x 700.
 */
#define _DEFAULT_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { W = 1000, H = 700, CW = W / 2, CH = H / 2, MAX_FRAMES = 2000 };

typedef struct {
  double at;
  unsigned char* cells;
} Frame;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

static unsigned char* grab(Display* dpy, Window root) {
  XImage* img = XGetImage(dpy, root, 0, 0, W, H, AllPlanes, ZPixmap);
  if (img == NULL) return NULL;
  unsigned char* cells = malloc(CW * CH);
  for (int cy = 0; cy < CH; ++cy)
    for (int cx = 0; cx < CW; ++cx) {
      int sum = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          unsigned long p = XGetPixel(img, cx * 2 + dx, cy * 2 + dy);
          sum += (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10;
        }
      cells[cy * CW + cx] = (unsigned char)(sum / 4);
    }
  XDestroyImage(img);
  return cells;
}

static int cells_differing(const unsigned char* a, const unsigned char* b) {
  int n = 0;
  for (int i = 0; i < CW * CH; ++i) n += abs(a[i] - b[i]) > 4;
  return n;
}

/* The settled picture's most frequent grey: its background. */
static int background(const unsigned char* cells) {
  int histogram[256] = {0}, best = 0;
  for (int i = 0; i < CW * CH; ++i) ++histogram[cells[i]];
  for (int g = 1; g < 256; ++g)
    if (histogram[g] > histogram[best]) best = g;
  return best;
}

/* Whether `frame` shows everything the settled picture draws over its
 * background: fewer than 1% of the settled picture's ink cells are off in it
 * (what else the frame shows, such as a panel still sliding away, does not
 * count). */
static int covers(const unsigned char* frame, const unsigned char* settled, int bg) {
  int ink = 0, off = 0;
  for (int i = 0; i < CW * CH; ++i) {
    if (abs(settled[i] - bg) <= 4) continue;
    ++ink;
    off += abs(frame[i] - settled[i]) > 4;
  }
  return ink > 0 && off * 100 < ink;
}

static int blank(const unsigned char* cells) {
  for (int i = 0; i < CW * CH; ++i)
    if (cells[i] > 8) return 0;
  return 1;
}

/* --- memory of a process tree ------------------------------------------- */

static int parent_of(int pid) {
  char path[64], buf[512];
  snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = fopen(path, "r");
  if (f == NULL) return -1;
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  char* close = strrchr(buf, ')');
  if (close == NULL) return -1;
  char state;
  int ppid;
  if (sscanf(close + 2, "%c %d", &state, &ppid) != 2) return -1;
  return ppid;
}

static long rollup_kib(int pid, const char* key) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/smaps_rollup", pid);
  FILE* f = fopen(path, "r");
  if (f == NULL) return 0;
  long kib = 0;
  size_t len = strlen(key);
  while (fgets(line, sizeof line, f))
    if (strncmp(line, key, len) == 0) {
      kib = atol(line + len);
      break;
    }
  fclose(f);
  return kib;
}

/* Sums Pss, Rss and anonymous memory over `root` and every process descended
 * from it; with `verbose`, lists each process on standard error. */
static void tree_memory(int root, int verbose, long* pss, long* rss, long* anon, int* procs) {
  int pids[4096], parents[4096], n = 0;
  DIR* d = opendir("/proc");
  struct dirent* e;
  while (d && (e = readdir(d)) && n < 4096) {
    if (!isdigit((unsigned char)e->d_name[0])) continue;
    pids[n] = atoi(e->d_name);
    parents[n] = parent_of(pids[n]);
    ++n;
  }
  if (d) closedir(d);
  char in[4096] = {0};
  for (int i = 0; i < n; ++i) in[i] = pids[i] == root;
  for (int changed = 1; changed;) {
    changed = 0;
    for (int i = 0; i < n; ++i) {
      if (in[i]) continue;
      for (int j = 0; j < n; ++j)
        if (in[j] && parents[i] == pids[j]) {
          in[i] = 1;
          changed = 1;
          break;
        }
    }
  }
  *pss = *rss = *anon = 0;
  *procs = 0;
  for (int i = 0; i < n; ++i)
    if (in[i]) {
      long p = rollup_kib(pids[i], "Pss:"), r = rollup_kib(pids[i], "Rss:");
      long a = rollup_kib(pids[i], "Anonymous:");
      *pss += p;
      *rss += r;
      *anon += a;
      ++*procs;
      if (verbose) {
        char path[64], name[64] = "?";
        snprintf(path, sizeof path, "/proc/%d/comm", pids[i]);
        FILE* f = fopen(path, "r");
        if (f != NULL) {
          if (fgets(name, sizeof name, f)) name[strcspn(name, "\n")] = 0;
          fclose(f);
        }
        fprintf(stderr, "process %d %s: pss %ld KiB, rss %ld KiB, anon %ld KiB\n", pids[i], name, p,
                r, a);
      }
    }
}

static void save_pgm(const char* path, const unsigned char* cells) {
  FILE* f = fopen(path, "wb");
  if (f == NULL) return;
  fprintf(f, "P5\n%d %d\n255\n", CW, CH);
  fwrite(cells, 1, CW * CH, f);
  fclose(f);
}

int main(int argc, char** argv) {
  double timeout = 30000, settle = 1500, idle = -1;
  int edge = 0, verbose = 0;
  const char* keep = NULL;
  int opt;
  while ((opt = getopt(argc, argv, "+t:s:em:o:v")) != -1) {
    switch (opt) {
      case 't':
        timeout = atof(optarg);
        break;
      case 's':
        settle = atof(optarg);
        break;
      case 'e':
        edge = 1;
        break;
      case 'm':
        idle = atof(optarg);
        break;
      case 'o':
        keep = optarg;
        break;
      case 'v':
        verbose = 1;
        break;
      default:
        fprintf(stderr, "usage: paint_probe [-t MS] [-s MS] [-e] [-m MS] [-o FILE] COMMAND...\n");
        return 2;
    }
  }
  if (optind >= argc) {
    fprintf(stderr, "paint_probe: no command\n");
    return 2;
  }
  Display* dpy = XOpenDisplay(NULL);
  if (dpy == NULL) {
    fprintf(stderr, "paint_probe: cannot open display\n");
    return 1;
  }
  Window root = DefaultRootWindow(dpy);
  int screen = DefaultScreen(dpy);
  if (DisplayWidth(dpy, screen) < W || DisplayHeight(dpy, screen) < H) {
    fprintf(stderr, "paint_probe: the screen is smaller than %dx%d\n", W, H);
    return 1;
  }
  /* The previous run's window must be gone before this one is timed. */
  double wait_from = now_ms();
  for (;;) {
    unsigned char* c = grab(dpy, root);
    int empty = c != NULL && blank(c);
    free(c);
    if (empty) break;
    if (now_ms() - wait_from > 5000) {
      fprintf(stderr, "paint_probe: the screen is not empty before the launch\n");
      return 1;
    }
    usleep(20000);
  }
  if (edge) {
    XTestFakeMotionEvent(dpy, screen, 2, H / 2, CurrentTime);
    XFlush(dpy);
  }

  static Frame frames[MAX_FRAMES];
  int count = 0;
  double start = now_ms();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[optind], argv + optind);
    _exit(127);
  }
  double last_change = -1, last_jiggle = start;
  int jiggle = 0, failed = 0;
  const unsigned char* previous = NULL;
  for (;;) {
    double t = now_ms();
    if (t - start > timeout) {
      fprintf(stderr, "paint_probe: the picture did not settle within %.0f ms\n", timeout);
      failed = 1;
      break;
    }
    if (waitpid(child, NULL, WNOHANG) == child) {
      fprintf(stderr, "paint_probe: the command ended\n");
      child = -1;
      failed = 1;
      break;
    }
    if (edge && t - last_jiggle >= 20) {
      jiggle ^= 1;
      XTestFakeMotionEvent(dpy, screen, 2 + jiggle, H / 2, CurrentTime);
      XFlush(dpy);
      last_jiggle = t;
    }
    unsigned char* cells = grab(dpy, root);
    double at = now_ms();
    if (cells != NULL && (previous == NULL || memcmp(cells, previous, CW * CH) != 0)) {
      if (count == MAX_FRAMES) {
        fprintf(stderr, "paint_probe: more than %d frames\n", MAX_FRAMES);
        failed = 1;
        free(cells);
        break;
      }
      /* The frame was on screen at some moment between the two reads. */
      frames[count].at = (t + at) / 2 - start;
      frames[count].cells = cells;
      previous = cells;
      ++count;
      if (!blank(cells)) last_change = frames[count - 1].at;
    } else {
      free(cells);
    }
    if (last_change >= 0 && at - start - last_change >= settle) break;
    usleep(2000);
  }

  long pss = 0, rss = 0, anon = 0;
  int procs = 0;
  if (!failed && idle >= 0) {
    usleep((useconds_t)(idle * 1000));
    tree_memory(child, verbose, &pss, &rss, &anon, &procs);
  }
  if (child > 0) {
    kill(-child, SIGTERM);
    for (int i = 0; i < 300 && waitpid(child, NULL, WNOHANG) == 0; ++i) usleep(10000);
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);
  }
  XCloseDisplay(dpy);
  if (failed || count == 0) return 1;

  const unsigned char* settled = frames[count - 1].cells;
  int bg = background(settled);
  double content = -1, first = -1;
  for (int i = 0; i < count; ++i) {
    if (blank(frames[i].cells)) continue;
    if (content < 0 && covers(frames[i].cells, settled, bg)) content = frames[i].at;
    if (first < 0 && cells_differing(frames[i].cells, settled) * 1000 < CW * CH) {
      first = frames[i].at;
      if (content < 0) content = first;
      break;
    }
  }
  if (keep) save_pgm(keep, settled);
  if (verbose)
    for (int i = 0; i < count; ++i) {
      if (keep) {
        char name[4096];
        snprintf(name, sizeof name, "%s.%03d.pgm", keep, i);
        save_pgm(name, frames[i].cells);
      }
      fprintf(stderr, "frame %3d at %8.1f ms: %6d cells off the settled picture%s\n", i,
              frames[i].at, cells_differing(frames[i].cells, settled),
              blank(frames[i].cells) ? " (blank)" : "");
    }
  int ink = 0;
  for (int i = 0; i < CW * CH; ++i) ink += abs(settled[i] - bg) > 4;
  printf("content %.1f settled %.1f last %.1f frames %d ink %d", content, first, last_change, count,
         ink);
  if (idle >= 0) printf(" pss %ld rss %ld anon %ld procs %d", pss, rss, anon, procs);
  printf("\n");
  return 0;
}
