/*
 * Adds the event plugin's four GUI commands to the router and keeps the page's listener table. The
 * table maps an id to an event name: listen fills it, unlisten trims it, and listening() scans it
 * when the shell decides whether to emit a window event. Every command checks the event name with
 * the same validator before acting. emit and emit_to hand the name and the payload (null when the
 * "payload" key is absent) to the shell's emit callback. Ids count up from 1, and forget_listeners
 * clears the map without resetting the counter.
 */
#include "shell/event_plugin.h"

#include <cctype>
#include <cstring>

namespace penmoor::shell {

namespace {

// Letters, digits and "-/:_": what event names are made of ("app://exit-requested").
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("-/:_", c) == nullptr)
      return false;
  return true;
}

}  // namespace

// A linear scan of every registration. Several listeners of one name count once, and any one of
// them is enough.
bool EventPlugin::listening(std::string_view event) const {
  for (const auto& [id, name] : listeners_)
    if (name == event) return true;
  return false;
}

void EventPlugin::add_to(PluginRouter& router) {
  auto event_arg = [](const PluginArgs& a) -> Result<std::string> {
    TRY_ASSIGN(std::string event, a.str("event"));
    if (!valid_event_name(event))
      return make_error("invalid event name " + to_json_text(Json(lossy_utf8(event))) +
                        ": only letters, digits, '-', '/', ':' and '_' are allowed");
    return event;
  };
  auto payload_arg = [](const Json& args) {
    auto it = args.find("payload");
    return it == args.end() ? Json(nullptr) : *it;
  };
  router.add_gui("event", "listen",
                 [this, event_arg](const Json& args, const CallContext&, PluginAnswer answer) {
                   auto event = event_arg(PluginArgs("plugin:event|listen", args));
                   if (!event.ok()) return answer(std::move(event).error());
                   // Every listen gets a fresh id, even for a name already listened to. Two
                   // listens of one event give two ids and need two unlistens before listening()
                   // turns false.
                   const int64_t id = next_listener_id_++;
                   listeners_[id] = std::move(event).value();
                   answer(Json(id));
                 });
  router.add_gui("event", "unlisten",
                 [this, event_arg](const Json& args, const CallContext&, PluginAnswer answer) {
                   PluginArgs a("plugin:event|unlisten", args);
                   auto event = event_arg(a);
                   if (!event.ok()) return answer(std::move(event).error());
                   auto id = a.integer("eventId");
                   if (!id.ok()) return answer(std::move(id).error());
                   // A registration is removed only when both the id and the name match. An
                   // unknown id or a mismatched name is still answered with null, so repeating an
                   // unlisten does no harm.
                   if (auto it = listeners_.find(*id);
                       it != listeners_.end() && it->second == *event)
                     listeners_.erase(it);
                   answer(Json(nullptr));
                 });
  router.add_gui(
      "event", "emit",
      [this, event_arg, payload_arg](const Json& args, const CallContext&, PluginAnswer answer) {
        auto event = event_arg(PluginArgs("plugin:event|emit", args));
        if (!event.ok()) return answer(std::move(event).error());
        emit_(*event, payload_arg(args));
        answer(Json(nullptr));
      });
  router.add_gui(
      "event", "emit_to",
      [this, event_arg, payload_arg](const Json& args, const CallContext&, PluginAnswer answer) {
        PluginArgs a("plugin:event|emit_to", args);
        auto event = event_arg(a);
        if (!event.ok()) return answer(std::move(event).error());
        // The target may be a bare label string or an object with a string "label". Any other
        // shape fails with "expected a window label".
        auto target = a.any("target");
        if (!target.ok()) return answer(std::move(target).error());
        const Json& t = **target;
        std::string label;
        if (t.is_string()) {
          label = t.get<std::string>();
        } else if (t.is_object() && t.contains("label") && t["label"].is_string()) {
          label = t["label"].get<std::string>();
        } else {
          return answer(a.fail("target", "expected a window label"));
        }
        // Only the one window's page listens; another label reaches no one.
        if (label == window_label_) emit_(*event, payload_arg(args));
        answer(Json(nullptr));
      });
}

}  // namespace penmoor::shell
