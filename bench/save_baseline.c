/* The least a durable save_file can do, driven the way the benchmark drives
 * penmoor-cli --batch: one request line in on stdin, one answer line out.
 * For every line {"cmd":"save_file","args":{"path":P,...}} it
 *
 *   1. writes the bytes of SOURCE to a temporary sibling of P, fsyncs it,
 *      renames it over P and fsyncs the folder (so the rename is durable),
 *   2. opens a fresh connection to the index (as every command does: the
 *      same flags, busy timeout and pragmas), runs the same UPSERT of P's
 *      row that save_file runs, and closes the connection,
 *
 * then answers {"ok":null}. With "--files-only" it skips step 2.
 *
 * usage: save_baseline SOURCE INDEX_DB [--files-only] < requests
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "db/saved_note_sql.h" /* the UPSERT save_file runs */

/* The "path" string of a request line (no escapes in the benchmark's
 * paths but \" and \\, which are undone). */
static int request_path(const char* line, char* out, size_t cap) {
  const char* p = strstr(line, "\"path\":");
  if (!p) return -1;
  p += 7;
  while (*p == ' ') ++p;
  if (*p++ != '"') return -1;
  size_t n = 0;
  for (; *p && *p != '"'; ++p) {
    if (*p == '\\' && p[1]) ++p;
    if (n + 1 >= cap) return -1;
    out[n++] = *p;
  }
  out[n] = '\0';
  return *p == '"' ? 0 : -1;
}

static int save_file(const char* path, const char* bytes, size_t size) {
  char tmp[8300], folder[8192];
  snprintf(folder, sizeof folder, "%s", path);
  char* slash = strrchr(folder, '/');
  if (!slash) return -1;
  *slash = '\0';
  snprintf(tmp, sizeof tmp, "%s/.%s.tmp-bench", folder, slash + 1);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (write(fd, bytes, size) != (ssize_t)size || fsync(fd) != 0 || rename(tmp, path) != 0) {
    close(fd);
    return -1;
  }
  close(fd);
  int dfd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || fsync(dfd) != 0) return -1;
  close(dfd);
  return 0;
}

static int index_row(const char* db_path, const char* path) {
  sqlite3* db = NULL;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(db_path, &db, flags, NULL) != SQLITE_OK) return -1;
  sqlite3_busy_timeout(db, 5000);
  int rc =
      sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", NULL, NULL, NULL);
  char title[8192], parent[8192];
  const char* name = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
  snprintf(title, sizeof title, "%s", name);
  char* dot = strrchr(title, '.');
  if (dot && dot != title) *dot = '\0';
  snprintf(parent, sizeof parent, "%s", path);
  *strrchr(parent, '/') = '\0';
  sqlite3_stmt* st = NULL;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, kIndexSavedNoteSql, -1, &st, NULL);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, path, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, title, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, parent, -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, (sqlite3_int64)time(NULL));
    rc = sqlite3_step(st) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  sqlite3_finalize(st);
  if (sqlite3_close(db) != SQLITE_OK) rc = SQLITE_ERROR;
  return rc == SQLITE_OK ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: save_baseline SOURCE INDEX_DB [--files-only] < requests\n");
    return 2;
  }
  int files_only = argc == 4 && strcmp(argv[3], "--files-only") == 0;
  int src = open(argv[1], O_RDONLY);
  struct stat st;
  if (src < 0 || fstat(src, &st) != 0) {
    perror(argv[1]);
    return 1;
  }
  char* bytes = malloc((size_t)st.st_size + 1);
  if (!bytes || read(src, bytes, (size_t)st.st_size) != st.st_size) {
    perror("read");
    return 1;
  }
  close(src);
  size_t cap = 1 << 20;
  char* line = malloc(cap);
  char path[8192];
  ssize_t n;
  while ((n = getline(&line, &cap, stdin)) > 0) {
    if (request_path(line, path, sizeof path) != 0) {
      printf("{\"err\":\"no path\"}\n");
    } else if (save_file(path, bytes, (size_t)st.st_size) != 0) {
      printf("{\"err\":\"write failed\"}\n");
    } else if (!files_only && index_row(argv[2], path) != 0) {
      printf("{\"err\":\"index failed\"}\n");
    } else {
      printf("{\"ok\":null}\n");
    }
    fflush(stdout);
  }
  free(line);
  free(bytes);
  return 0;
}
