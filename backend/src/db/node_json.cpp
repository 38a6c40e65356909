/*
 * Turns a note row into JSON in two ways: as a library Json object (to_json), or as text appended
 * straight to a string. The text writer takes a NoteNodeView of string_views, and view_of lets an
 * owned NoteNode reuse it, so single nodes and arrays share one path. Both forms write the same
 * ten keys in the same order, give null for an absent optional, and write the title where
 * display_title is absent.
 */
#include "db/node_json.h"

#include <charconv>

namespace penmoor {

void to_json(Json& j, const NoteNode& n) {
  // Built in place with the keys appended in order: operator[] would search
  // the keys already there and grow the storage step by step, which for a
  // listing of 100k nodes costs about a fifth of its memory and time.
  j = Json::object();
  auto& o = j.get_ref<Json::object_t&>();
  // Exactly the ten keys emplaced below, so the storage is allocated once.
  o.reserve(10);
  auto opt = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
  o.emplace_back("id", n.id);
  o.emplace_back("path", n.path);
  o.emplace_back("title", n.title);
  o.emplace_back("is_dir", n.is_dir);
  o.emplace_back("parent", opt(n.parent));
  o.emplace_back("accent_color", opt(n.accent_color));
  o.emplace_back("display_title", n.display_title.value_or(n.title));
  o.emplace_back("modified_at", n.modified_at);
  o.emplace_back("created_at", n.created_at);
  o.emplace_back("sort_index", opt(n.sort_index));
}

void append_note_node_json(std::string& out, const NoteNodeView& n) {
  auto number = [&out](int64_t v) {
    // 24 bytes holds any int64_t in decimal; the longest, -9223372036854775808, is 20 characters.
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, static_cast<std::size_t>(end - buf));
  };
  auto opt_text = [&out](const std::optional<std::string_view>& v) {
    if (v)
      append_json_string(out, *v);
    else
      out += "null";
  };
  out += "{\"id\":";
  number(n.id);
  out += ",\"path\":";
  append_json_string(out, n.path);
  out += ",\"title\":";
  append_json_string(out, n.title);
  // The is_dir value and the next key go out in one literal, so there is one append per branch.
  out += n.is_dir ? ",\"is_dir\":true,\"parent\":" : ",\"is_dir\":false,\"parent\":";
  opt_text(n.parent);
  out += ",\"accent_color\":";
  opt_text(n.accent_color);
  out += ",\"display_title\":";
  append_json_string(out, n.display_title.value_or(n.title));
  out += ",\"modified_at\":";
  number(n.modified_at);
  out += ",\"created_at\":";
  number(n.created_at);
  out += ",\"sort_index\":";
  if (n.sort_index)
    number(*n.sort_index);
  else
    out += "null";
  out += '}';
}

// The views point into n's own strings, so the result is valid only while n lives and those
// strings are not changed.
NoteNodeView view_of(const NoteNode& n) {
  auto view = [](const std::optional<std::string>& v) {
    return v ? std::optional<std::string_view>(*v) : std::nullopt;
  };
  return NoteNodeView{n.id,
                      n.path,
                      n.title,
                      n.is_dir,
                      view(n.parent),
                      view(n.accent_color),
                      view(n.display_title),
                      n.modified_at,
                      n.created_at,
                      n.sort_index};
}

void append_note_node_json(std::string& out, const NoteNode& n) {
  append_note_node_json(out, view_of(n));
}

std::string serialize_note_node(const NoteNode& node) {
  std::string out;
  append_note_node_json(out, node);
  return out;
}

std::string serialize_note_nodes(const std::vector<NoteNode>& nodes) {
  // Elements are separated by commas with none trailing; an empty vector gives "[]".
  std::string out = "[";
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (i) out += ',';
    append_note_node_json(out, nodes[i]);
  }
  out += ']';
  return out;
}

}  // namespace penmoor
