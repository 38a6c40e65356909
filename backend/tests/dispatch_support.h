// Calls commands through the real dispatcher, as the page does: a name and
// a JSON argument object, answered once with JSON text or an error text.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json.h"
#include "main/dispatcher.h"

namespace penmoor::testing {

// An AppHandle without a window: tasks run on threads of their own, events
// and exit requests are recorded.
class FakeApp : public AppHandle {
 public:
  ~FakeApp() override { join(); }

  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard<std::mutex> lock(mu_);
    events_.emplace_back(event, payload);
  }
  void exit(int code) override {
    std::lock_guard<std::mutex> lock(mu_);
    exit_codes_.push_back(code);
  }
  bool has_webview_window() override { return webview_window; }
  bool has_main_window() override { return main_window; }
  void show_main_window() override { ++shows; }
  void focus_main_window() override { ++focuses; }
  void spawn(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mu_);
    ++spawned;
    threads_.emplace_back(std::move(task));
  }
  Status register_url_schemes() override { return scheme_status; }

  void join() {
    std::vector<std::thread> ts;
    {
      std::lock_guard<std::mutex> lock(mu_);
      ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
  }
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard<std::mutex> lock(mu_);
    return events_;
  }
  std::vector<int> exit_codes() {
    std::lock_guard<std::mutex> lock(mu_);
    return exit_codes_;
  }

  bool webview_window = true;
  bool main_window = true;
  std::atomic<int> shows{0};
  std::atomic<int> focuses{0};
  std::atomic<int> spawned{0};
  Status scheme_status;

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, Json>> events_;
  std::vector<int> exit_codes_;
  std::vector<std::thread> threads_;
};

// The raw answer: compact JSON text of the result (or the bytes of the
// form asked for), or the error text. A name the dispatcher does not take
// answers the shell's not-found text.
inline Result<std::string> call_raw(FakeApp& app, const std::string& name, Json args,
                                    AnswerForm form = AnswerForm::Json) {
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto fut = answer->get_future();
  CommandCall c{name, std::move(args),
                [answer](Result<std::string> r) { answer->set_value(std::move(r)); }, form};
  if (!invoke_handler(app, std::move(c))) return make_error(command_not_found_text(name));
  return fut.get();
}

// The answer parsed back into JSON.
inline Result<Json> call(FakeApp& app, const std::string& name, Json args = Json::object()) {
  auto r = call_raw(app, name, std::move(args));
  if (!r.ok()) return std::move(r).error();
  return parse_json(r.value());
}

// A call with a throwaway FakeApp, for tests that need no events.
inline Result<Json> call(const std::string& name, Json args = Json::object()) {
  FakeApp app;
  return call(app, name, std::move(args));
}

}  // namespace penmoor::testing
