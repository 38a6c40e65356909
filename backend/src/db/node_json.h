// The JSON of an index row, as the commands answer it.
#pragma once

#include <string>
#include <vector>

#include "common/json.h"
#include "db/note_node.h"

namespace penmoor {

// The node's texts as a view; it lasts as long as the node.
NoteNodeView view_of(const NoteNode& node);

// The ten keys in order; absent optionals are null, and display_title is
// the title a listing shows (never null). Found by nlohmann ADL, so
// `Json j = node;` and `Json j = std::vector<NoteNode>{...};` work too.
void to_json(Json& j, const NoteNode& node);
// Compact JSON text of one node / of a list of nodes in the given order.
std::string serialize_note_node(const NoteNode& node);
// Appends the node's compact JSON, byte for byte what the JSON writer gives.
void append_note_node_json(std::string& out, const NoteNode& node);
void append_note_node_json(std::string& out, const NoteNodeView& node);
std::string serialize_note_nodes(const std::vector<NoteNode>& nodes);

}  // namespace penmoor
