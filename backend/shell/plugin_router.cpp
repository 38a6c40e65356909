/*
 * Sends a page's plugin call to its handler: after parsing and the grants check, a registered GUI
 * command runs at once, and any other call is looked up in the host and queued on a lane.
 */
#include "shell/plugin_router.h"

#include "plugins/plugin_call.h"

namespace penmoor::shell {

void PluginRouter::add_gui(const std::string& plugin, const std::string& command, GuiCommand fn) {
  // The key has the same form as a call name, so dispatch finds it with the name unchanged.
  gui_["plugin:" + plugin + "|" + command] = std::move(fn);
}

void PluginRouter::dispatch(std::string_view name, const Json& args, const CallContext& caller,
                            PluginAnswer answer) const {
  auto call = parse_plugin_call(name);
  if (!call) return answer(make_error("invalid plugin command name " + std::string(name)));
  if (auto st = check_plugin_call(host_.grants(), name, caller); !st.ok())
    return answer(std::move(st).error());
  if (auto gui = gui_.find(name); gui != gui_.end()) return gui->second(args, caller, answer);
  auto fn = host_.route(name, caller);
  if (!fn.ok()) return answer(std::move(fn).error());
  // The plugin part of the name picks the lane: plugins marked blocking go to the blocking lane,
  // all others to the ordered one.
  const Lane& lane = blocking_plugins_.count(call->plugin) != 0 ? blocking_ : ordered_;
  lane([fn = std::move(fn).value(), args, caller, answer = std::move(answer)] {
    answer(fn(args, caller));
  });
}

}  // namespace penmoor::shell
