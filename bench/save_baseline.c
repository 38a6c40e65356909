/* The least a durable save can do: write the bytes to a temporary sibling,
 * fsync it and rename it over the target. Saves FILE COUNT times with the
 * bytes of SOURCE and prints each save's time in microseconds, one a line.
 *
 * usage: save_baseline SOURCE TARGET COUNT
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double now_us(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e6 + (double)ts.tv_nsec / 1e3;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: save_baseline SOURCE TARGET COUNT\n");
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
  for (int i = 0; i < count; ++i) {
    double t0 = now_us();
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, buf, (size_t)st.st_size) != st.st_size || fsync(fd) != 0 ||
        rename(tmp, argv[2]) != 0) {
      perror(argv[2]);
      return 1;
    }
    close(fd);
    printf("%.1f\n", now_us() - t0);
  }
  free(buf);
  return 0;
}
