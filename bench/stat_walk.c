/* The least a reconcile of an unchanged vault can do: walk every folder
 * below ROOT (links not followed, the recovery folders .trash and
 * .snapshots not entered) and stat every entry with the call and the
 * fields the reconcile asks for (type, modification and birth time),
 * printing nothing but the count at the end.
 *
 * usage: stat_walk ROOT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long entries;

static int walk(int fd0) {
  DIR* d = fdopendir(fd0);
  if (!d) {
    perror("fdopendir");
    close(fd0);
    return 1;
  }
  struct dirent* de;
  while ((de = readdir(d)) != NULL) {
    const char* n = de->d_name;
    if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) continue;
    int is_dir = de->d_type == DT_DIR;
    if (is_dir && (strcmp(n, ".trash") == 0 || strcmp(n, ".snapshots") == 0)) continue;
    struct statx sx;
    if (statx(dirfd(d), n, 0, STATX_TYPE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
      perror(n);
      closedir(d);
      return 1;
    }
    ++entries;
    if (is_dir) {
      int fd = openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 || walk(fd) != 0) {
        if (fd < 0) perror(n);
        closedir(d);
        return 1;
      }
    }
  }
  closedir(d);
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: stat_walk ROOT\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  if (walk(fd) != 0) return 1;
  printf("%ld\n", entries);
  return 0;
}
