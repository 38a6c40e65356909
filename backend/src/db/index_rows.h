// The row-level vocabulary of the index table penmoornotes in one include:
// the record and its readers (note_node.h), a row's JSON (node_json.h),
// single-row lookups (row_lookups.h), the writes of the commands
// (row_writes.h) and the display-title cache (display_title.h). Every SQL
// text of the table's rows lives in db/.
#pragma once

#include "common/json.h"
#include "db/display_title.h"
#include "db/index_db.h"
#include "db/node_json.h"
#include "db/note_node.h"
#include "db/row_lookups.h"
#include "db/row_writes.h"
#include "db/sqlite.h"
#include "vault/paths.h"
