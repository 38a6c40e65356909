// The page's road to the native side and back, for the one web view.
//   - Scripts: the page API (and, when asked, the opener's link-click
//     script) injected at document start into the top frame of app pages.
//   - Calls: each page call is parsed, then a plugin call ("plugin:...")
//     goes to the router with its caller (the window's label, the page's
//     origin) and anything else to the command sink. Every call is answered
//     exactly once, on the main thread: an answer nobody gave turns into a
//     rejection. A large answer is held in the answer store and only its
//     token goes through the reply (see shell/answer_store.h). A call
//     asking for read_tree's tree columns (kTreeColumnsForm) is answered in
//     them, always held in the store, the reply naming the form.
//   - Events: delivered by script; held while the page has no API yet (at
//     most kMaxHeldEvents, the oldest dropped) and delivered once it reports
//     ready; dropped once the bridge is closed.
// A new document starts without the API and without listeners: the bridge
// drops the answers still held and calls `on_new_document`.
// Main thread only, except emit(), which any thread may call.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "common/json.h"
#include "main/dispatcher.h"
#include "shell/answer_store.h"
#include "shell/plugin_router.h"

namespace penmoor::shell {

// A page that never becomes ready must not grow the held events without bound.
inline constexpr std::size_t kMaxHeldEvents = 1024;

class PageBridge {
 public:
  // Answers whether it took the call; one not taken is answered with the
  // dispatcher's "not found" text.
  using CommandSink = std::function<bool(CommandCall call)>;

  PageBridge(const PluginRouter& router, std::string window_label, bool trace,
             std::shared_ptr<AnswerStore> answers, CommandSink commands,
             std::function<void()> on_new_document);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // A new content manager (the caller owns the reference) carrying the
  // scripts and the message handlers; for the view given to attach().
  WebKitUserContentManager* new_content_manager(bool opener_link_script);
  void attach(WebKitWebView* view);
  // The view is gone: events are held from now on.
  void detach() { view_ = nullptr; }
  // The application is quitting: events are dropped from now on.
  void close() { closed_ = true; }

  void emit(const std::string& event, const Json& payload);

 private:
  static gboolean on_invoke(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);
  static void on_page_ready(WebKitUserContentManager*, JSCValue*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self);
  void handle_call(const std::string& text, WebKitScriptMessageReply* reply, JSCContext* ctx);
  void run_script(const std::string& script);

  const PluginRouter& router_;
  std::string window_label_;
  bool trace_;
  std::shared_ptr<AnswerStore> answers_;
  CommandSink commands_;
  std::function<void()> on_new_document_;

  WebKitWebView* view_ = nullptr;
  bool page_ready_ = false;
  bool closed_ = false;
  std::deque<std::string> held_events_;
};

}  // namespace penmoor::shell
