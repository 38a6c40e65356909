// The process entry point: assembles the shell, builds the compiled-in
// context on its own thread with a large stack, then runs the event loop.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "main/dispatcher.h"
#include "main/lifecycle.h"
#include "shell/app.h"
#include "system/system.h"

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

#ifdef PENMOOR_UPDATE_TEST_PROGRAM
// The update test program (built in the test tree, never installed): its
// feed host, public key and the CA of the feed's throw-away certificate come
// from the test that runs it, so the update flow can run against a loopback
// feed. The application itself only ever has the compiled-in settings.
penmoor::BuildSettings update_settings() {
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v != nullptr ? v : "");
  };
  return {env("PENMOOR_TEST_UPDATE_HOST"), env("PENMOOR_TEST_UPDATE_PUBKEY"),
          env("PENMOOR_TEST_UPDATE_CA")};
}
#else
penmoor::BuildSettings update_settings() { return penmoor::compiled_build_settings(); }
#endif

[[noreturn]] void end_process(int code) {
  // Worker tasks and detached threads may still run: skip static
  // destructors they could be using, but hand over everything printed.
  std::fflush(nullptr);
  std::_Exit(code);
}

// The context is built where its (possibly deep) construction cannot hit
// the main thread's stack limit, and the main thread waits for it.
std::optional<penmoor::AppContext> build_context_on_thread() {
  std::optional<penmoor::AppContext> context;
  bool ran = penmoor::sys::current().run_on_large_stack(kContextStack, "penmoor-context", [&] {
    try {
      context = penmoor::build_context(update_settings());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "context thread failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "context thread failed\n");
    }
  });
  if (!ran) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    end_process(101);
  }
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("Current OS: linux\n");

  std::vector<std::string> args(argv, argv + argc);
  penmoor::shell::Builder builder(args);
  builder.single_instance(penmoor::handle_launch_args)
      .deep_link()
      .setup(penmoor::setup_app)
      .invoke_handler(penmoor::invoke_handler)
      .plugin("updater")
      .plugin("opener", penmoor::Json{{"handle_links", true}})
      .plugin("process")
      .plugin("store")
      .plugin("dialog")
      .plugin("clipboard-manager");

  std::optional<penmoor::AppContext> context = build_context_on_thread();
  if (!context) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    end_process(101);
  }

  auto app = builder.build(std::move(*context));
  if (!app.ok()) {
    std::fprintf(stderr, "error while building the application: %s\n", app.error().text.c_str());
    end_process(101);
  }
  end_process(app.value()->run(penmoor::on_run_event));
}
