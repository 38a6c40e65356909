/* The least a durable save can do: write the bytes to a temporary sibling,
 * fsync it and rename it over the target. Saves FILE COUNT times with the
 * bytes of SOURCE and prints each save's time in microseconds, one a line.
 *
 * With a fourth argument "dirsync" the folder is fsynced after the rename
 * as well, so that the rename itself is durable.
 *
 * usage: save_baseline SOURCE TARGET COUNT [dirsync]
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e6 + (double)ts.tv_nsec / 1e3;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    fprintf(stderr, "usage: save_baseline SOURCE TARGET COUNT [dirsync]\n");
    return 2;
  }
  int src = open(argv[1], O_RDONLY);
  struct stat st;
  if (src < 0 || fstat(src, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  char* buf = malloc((size_t)st.st_size + 1);
  if (!buf || read(src, buf, (size_t)st.st_size) != st.st_size) {
    perror("read");
    return 1;
  }
  close(src);
  char tmp[4096];
  snprintf(tmp, sizeof tmp, "%s.tmp-bench", argv[2]);
  int count = atoi(argv[3]);
  int dirsync = argc == 5 && strcmp(argv[4], "dirsync") == 0;
  char folder[4096];
  snprintf(folder, sizeof folder, "%s", argv[2]);
  char* slash = strrchr(folder, '/');
  if (slash)
    *slash = '\0';
  else
    snprintf(folder, sizeof folder, ".");
  for (int i = 0; i < count; ++i) {
    double t0 = now_us();
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, buf, (size_t)st.st_size) != st.st_size || fsync(fd) != 0 ||
        rename(tmp, argv[2]) != 0) {
      perror(argv[2]);
      return 1;
    }
    close(fd);
    if (dirsync) {
      int dfd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd < 0 || fsync(dfd) != 0) {
        perror(folder);
        return 1;
      }
      close(dfd);
    }
    printf("%.1f\n", now_us() - t0);
  }
  free(buf);
  return 0;
}
