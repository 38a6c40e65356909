#include "shell/single_instance_gtk.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace penmoor::shell {

namespace {

// An application id for D-Bus: the identifier, with the test instance name
// appended as a valid element.
std::string bus_application_id(const std::string& identifier, const std::string& instance) {
  if (instance.empty()) return identifier;
  std::string elem = "i";
  for (char c : instance)
    elem += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  return identifier + "." + elem.substr(0, 200);
}

}  // namespace

SingleInstance::SingleInstance(std::string identifier) : identifier_(std::move(identifier)) {
  if (const char* id = getenv("PENMOOR_INSTANCE_ID")) instance_ = id;
}

SingleInstance::Launch SingleInstance::claim(GRef<GtkApplication>& app, GApplicationFlags flags,
                                             const std::vector<std::string>& args,
                                             const std::function<void(GtkApplication*)>& connect,
                                             InstanceListener::OnArgs on_args) {
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus != nullptr && bus[0] != '\0') claim_on_bus(app, flags, connect);
  if (app) return Launch::Runs;
  auto socket =
      claim_instance(instance_.empty() ? identifier_ : instance_, args, std::move(on_args));
  if (!socket.ok()) {
    std::fprintf(stderr, "single instance: %s\n", socket.error().text.c_str());
  } else if (socket->handed_off) {
    return Launch::HandedOff;
  } else {
    listener_ = std::move(socket->listener);
  }
  return Launch::Runs;
}

void SingleInstance::claim_on_bus(GRef<GtkApplication>& app, GApplicationFlags flags,
                                  const std::function<void(GtkApplication*)>& connect) {
  // Probe the bus first: registering without one would quietly make a
  // non-unique primary, after its window already exists.
  GErrorPtr err;
  // GApplication takes the same shared connection; the probe's own
  // reference goes at once.
  if (GRef<GDBusConnection>(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, err.out()))) {
    const std::string app_id = bus_application_id(identifier_, instance_);
    app.reset(gtk_application_new(app_id.c_str(), flags));
    connect(app.get());
    // A failed registration happens before startup: nothing is built yet.
    if (!g_application_register(G_APPLICATION(app.get()), nullptr, err.out()))
      app.reset();
    else
      bus_name_ = app_id;
  }
  if (!app)
    std::fprintf(stderr, "single instance: session bus unusable (%s); using a socket\n",
                 message_of(err));
}

void SingleInstance::release(GApplication* app) {
  listener_.reset();
  if (bus_name_.empty() || app == nullptr) return;
  GDBusConnection* bus = g_application_get_dbus_connection(app);
  if (bus == nullptr) return;
  GErrorPtr err;
  GVariantRef reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", bus_name_.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
      nullptr, err.out()));
  if (err)
    std::fprintf(stderr, "restart: releasing %s: %s\n", bus_name_.c_str(), err.get()->message);
}

}  // namespace penmoor::shell
