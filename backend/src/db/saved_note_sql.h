// The statement that indexes a note once its file is saved: a new row, or
// the row's title and modification time updated, its creation time kept.
// ?1 path, ?2 title, ?3 parent, ?4 modification time (seconds).
//
// Plain C, so that the save benchmark's baseline (bench/save_baseline.c)
// runs this very text and cannot drift from what save_file runs.
#pragma once

static const char kIndexSavedNoteSql[] =
    "INSERT INTO penmoornotes (path, title, is_dir, parent, accent_color, modified_at, "
    "created_at)\n"
    "VALUES (?1, ?2, 0, ?3, NULL, ?4, COALESCE(\n"
    "    (SELECT created_at FROM penmoornotes WHERE path = ?1),\n"
    "    ?4\n"
    "))\n"
    "ON CONFLICT(path) DO UPDATE SET\n"
    "    title       = excluded.title,\n"
    "    modified_at = excluded.modified_at";
