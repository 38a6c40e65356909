/* The least a reconcile of an unchanged vault can do: walk every folder
 * below ROOT (links not followed, the recovery folders .trash and
 * .snapshots not entered) and stat every entry with the call and the
 * fields the reconcile asks for (type, modification and birth time),
 * printing nothing but the count at the end. With -j N the folders are
 * listed on N threads, each taking the newest folder found: the floor of a
 * walk on the machine's cores.
 *
 * usage: stat_walk [-j N] ROOT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static long entries;

/* One listed entry: -1 a failure, 0 passed over or a file, else the open
 * subfolder's descriptor + 1. */
static int visit(DIR* d, const struct dirent* de, long* count) {
  const char* n = de->d_name;
  if (strcmp(n, ".") == 0 || strcmp(n, "..") == 0) return 0;
  int is_dir = de->d_type == DT_DIR;
  if (is_dir && (strcmp(n, ".trash") == 0 || strcmp(n, ".snapshots") == 0)) return 0;
  struct statx sx;
  if (statx(dirfd(d), n, 0, STATX_TYPE | STATX_MTIME | STATX_BTIME, &sx) != 0) {
    perror(n);
    return -1;
  }
  ++*count;
  if (!is_dir) return 0;
  int fd = openat(dirfd(d), n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) perror(n);
  return fd < 0 ? -1 : fd + 1;
}

static int walk(int fd0) {
  DIR* d = fdopendir(fd0);
  if (!d) {
    perror("fdopendir");
    close(fd0);
    return 1;
  }
  struct dirent* de;
  while ((de = readdir(d)) != NULL) {
    int sub = visit(d, de, &entries);
    if (sub < 0 || (sub > 0 && walk(sub - 1) != 0)) {
      closedir(d);
      return 1;
    }
  }
  closedir(d);
  return 0;
}

/* The walk on several threads: a stack of open folders. */
static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t more = PTHREAD_COND_INITIALIZER;
static int* stack;
static size_t depth, room, busy;
static int failed;

static void push(int fd) {
  pthread_mutex_lock(&mu);
  if (depth == room) {
    room = room ? room * 2 : 1024;
    stack = realloc(stack, room * sizeof *stack);
  }
  stack[depth++] = fd;
  pthread_cond_signal(&more);
  pthread_mutex_unlock(&mu);
}

static void list_one(int fd0, long* count) {
  DIR* d = fdopendir(fd0);
  if (!d) {
    close(fd0);
    failed = 1;
    return;
  }
  struct dirent* de;
  while ((de = readdir(d)) != NULL) {
    int sub = visit(d, de, count);
    if (sub < 0) failed = 1;
    if (sub > 0) push(sub - 1);
  }
  closedir(d);
}

static void* worker(void* arg) {
  long count = 0;
  (void)arg;
  for (;;) {
    pthread_mutex_lock(&mu);
    while (depth == 0 && busy > 0) pthread_cond_wait(&more, &mu);
    if (depth == 0) {
      pthread_cond_broadcast(&more);
      entries += count;
      pthread_mutex_unlock(&mu);
      return NULL;
    }
    int fd = stack[--depth];
    ++busy;
    pthread_mutex_unlock(&mu);
    list_one(fd, &count);
    pthread_mutex_lock(&mu);
    if (--busy == 0 && depth == 0) pthread_cond_broadcast(&more);
    pthread_mutex_unlock(&mu);
  }
}

int main(int argc, char** argv) {
  int threads = 1;
  if (argc == 4 && strcmp(argv[1], "-j") == 0) {
    threads = atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || threads < 1 || threads > 256) {
    fprintf(stderr, "usage: stat_walk [-j N] ROOT\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  if (threads == 1) {
    if (walk(fd) != 0) return 1;
  } else {
    pthread_t t[256];
    push(fd);
    for (int i = 0; i < threads; ++i) pthread_create(&t[i], NULL, worker, NULL);
    for (int i = 0; i < threads; ++i) pthread_join(t[i], NULL);
    if (failed) return 1;
  }
  printf("%ld\n", entries);
  return 0;
}
