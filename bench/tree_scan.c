/* The floor of read_tree's columns: one SELECT of the columns a listing
 * needs, in the table's own order (no sorting, no walk of the tree), each
 * row copied into the page's columns (numbers as doubles, every text
 * referenced by its length into one string area, is_dir as a byte) and the
 * columns laid out one after another in one buffer, as the page's form is.
 * Times it after opening the index, REPEAT times, printing the seconds of
 * each read and the buffer's bytes.
 *   tree_scan DB [REPEAT] */
#include <math.h>
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct buf {
  char* p;
  size_t n, cap;
};

static void put(struct buf* b, const void* d, size_t n) {
  if (b->n + n > b->cap) {
    size_t cap = b->cap ? b->cap : 1 << 16;
    while (cap < b->n + n) cap *= 2;
    b->p = realloc(b->p, cap);
    if (!b->p) exit(1);
    b->cap = cap;
  }
  memcpy(b->p + b->n, d, n);
  b->n += n;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* Column k of the statement: its text appended to the string area, its
 * length (or -1 for a null) to the column of references. */
static void text(sqlite3_stmt* st, int k, struct buf* ref, struct buf* area) {
  int32_t len = -1;
  if (sqlite3_column_type(st, k) != SQLITE_NULL) {
    const unsigned char* t = sqlite3_column_text(st, k);
    len = sqlite3_column_bytes(st, k);
    put(area, t, (size_t)len);
  }
  put(ref, &len, sizeof len);
}

static size_t scan(sqlite3* db) {
  sqlite3_stmt* st;
  const char* sql =
      "SELECT id, path, title, is_dir, parent, accent_color, "
      "COALESCE(display_title, title), modified_at, created_at, sort_index FROM penmoornotes";
  if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK) exit(1);
  struct buf num[4] = {{0}}, ref[5] = {{0}}, dir = {0}, area = {0}, out = {0};
  uint32_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int at[4] = {0, 7, 8, 9};
    for (int k = 0; k < 4; ++k) {
      double v = sqlite3_column_type(st, at[k]) == SQLITE_NULL
                     ? NAN
                     : (double)sqlite3_column_int64(st, at[k]);
      put(&num[k], &v, sizeof v);
    }
    text(st, 4, &ref[0], &area);
    text(st, 1, &ref[1], &area);
    text(st, 2, &ref[2], &area);
    text(st, 6, &ref[3], &area);
    text(st, 5, &ref[4], &area);
    uint8_t d = (uint8_t)sqlite3_column_int(st, 3);
    put(&dir, &d, 1);
    ++rows;
  }
  sqlite3_finalize(st);
  char header[32] = {'P', 'M', 'T', 'C'};
  memcpy(header + 8, &rows, sizeof rows);
  put(&out, header, sizeof header);
  for (int k = 0; k < 4; ++k) put(&out, num[k].p, num[k].n), free(num[k].p);
  for (int k = 0; k < 5; ++k) put(&out, ref[k].p, ref[k].n), free(ref[k].p);
  put(&out, dir.p, dir.n);
  put(&out, area.p, area.n);
  free(dir.p);
  free(area.p);
  free(out.p);
  return out.n;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: tree_scan DB [REPEAT]\n");
    return 2;
  }
  const int repeat = argc > 2 ? atoi(argv[2]) : 1;
  sqlite3* db;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return 1;
  for (int i = 0; i < repeat; ++i) {
    double t0 = now();
    size_t n = scan(db);
    printf("%.6f %zu\n", now() - t0, n);
  }
  sqlite3_close(db);
  return 0;
}
