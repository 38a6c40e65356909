/*
 * Carries page calls from the web view to native code and events back to the page.
 * new_content_manager injects the page API scripts and registers two message handlers: on_invoke
 * parses each call, wraps its reply in a shared PendingReply and sends it to the plugin router or
 * the command sink, and on_page_ready releases held events. PendingReply answers once, possibly
 * from another thread; it keeps a large answer in the answer store and always delivers its reply
 * on the main thread. emit turns an event into a script that is held until the page reports ready,
 * and each load start resets readiness and clears the answer store.
 */
#include "shell/page_bridge_gtk.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include "plugins/permission_check.h"
#include "shell/asset_scheme_gtk.h"
#include "shell/glib_ref.h"
#include "shell/ipc_message.h"
#include "shell/main_loop_gtk.h"
#include "shell/page_api.h"

namespace penmoor::shell {

namespace {

// One pending answer to the page. Answered at most once, always on the main
// thread; an answer nobody gave is turned into a rejection rather than a
// promise that never settles. A large answer is framed and kept in the
// answer store on the answering thread, and only its token goes through the
// reply (see shell/answer_store.h); so is every answer in the tree columns,
// which the page fetches whatever their size.
class PendingReply {
 public:
  // Takes its own references on the reply and the JS context so they outlive the signal handler;
  // the main-thread task in finish releases both.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* ctx, std::string cmd, bool trace,
               std::shared_ptr<AnswerStore> answers, AnswerForm form)
      : reply_(webkit_script_message_reply_ref(reply)),
        ctx_(JSC_CONTEXT(g_object_ref(ctx))),
        cmd_(std::move(cmd)),
        trace_(trace),
        answers_(std::move(answers)),
        form_(form) {}
  // Runs when the last holder of this reply (the responder copies) drops it; a call nobody
  // answered is then rejected instead of hanging.
  ~PendingReply() {
    if (!answered_.exchange(true))
      finish(make_error("command " + cmd_ + " gave no answer"), std::nullopt);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(Result<std::string> result) {
    // The exchange lets only the first answer through, even when answers race from several threads
    // or against the destructor.
    if (answered_.exchange(true)) return;
    took_ms_ =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
            .count();
    if (result.ok() && form_ == AnswerForm::TreeColumns) {
      auto kept = bytes_answer(std::move(result).value(), AnswerStore::kMaxPieces,
                               AnswerStore::kPieceBytes);
      // The piece count is read before `kept` is moved into the store; the token is only known
      // after put.
      Ticket ticket{"", false, kept->piece_ends.size(), kTreeColumnsForm};
      ticket.token = answers_->put(std::move(kept));
      return finish(std::string(), std::move(ticket));
    }
    // If frame_answer yields nothing, the answer falls through and goes as plain text.
    if (result.ok() && result.value().size() >= AnswerStore::kStreamMinBytes) {
      if (auto framed = frame_answer(result.value(), AnswerStore::kPartBytes,
                                     AnswerStore::kMaxPieces, AnswerStore::kPieceBytes)) {
        Ticket ticket{"", framed->parts, framed->piece_ends.size()};
        ticket.token = answers_->put(std::move(framed));
        return finish(std::string(), std::move(ticket));
      }
    }
    finish(std::move(result), std::nullopt);
  }

 private:
  // What the reply carries for an answer kept to be fetched.
  struct Ticket {
    std::string token;
    bool parts = false;
    std::size_t pieces = 1;
    const char* form = nullptr;  // none for JSON
  };

  // Everything is captured by value because this object may be destroyed before the main thread
  // runs the task.
  void finish(Result<std::string> result, std::optional<Ticket> ticket) {
    post_to_main([reply = reply_, ctx = ctx_, result = std::move(result),
                  ticket = std::move(ticket), cmd = cmd_, trace = trace_, ms = took_ms_] {
      if (ticket) {
        if (trace)
          std::fprintf(stderr, "[trace] answer %s ok (to fetch) in %.1f ms\n", cmd.c_str(), ms);
        // Builds the ticket the page script reads: for example {answer: token, parts: true,
        // pieces: 3}, plus form: "tree-columns" for that form, which invokeIn compares with the
        // form it asked for.
        JSCValue* v = jsc_value_new_object(ctx, nullptr, nullptr);
        JSCValue* fields[] = {jsc_value_new_string(ctx, ticket->token.c_str()),
                              jsc_value_new_boolean(ctx, ticket->parts ? TRUE : FALSE),
                              jsc_value_new_number(ctx, static_cast<double>(ticket->pieces))};
        const char* names[] = {"answer", "parts", "pieces"};
        for (int i = 0; i < 3; ++i) {
          jsc_value_object_set_property(v, names[i], fields[i]);
          // Once set as a property, the value is held by the object, so the local reference is
          // dropped.
          g_object_unref(fields[i]);
        }
        if (ticket->form != nullptr) {
          JSCValue* form = jsc_value_new_string(ctx, ticket->form);
          jsc_value_object_set_property(v, "form", form);
          g_object_unref(form);
        }
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else if (result.ok()) {
        if (trace) std::fprintf(stderr, "[trace] answer %s ok in %.1f ms\n", cmd.c_str(), ms);
        // A plain answer travels as JSON text; the page's answerOf sees a string and parses it.
        JSCValue* v = jsc_value_new_string(ctx, result.value().c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        if (trace)
          std::fprintf(stderr, "[trace] answer %s error: %s\n", cmd.c_str(),
                       result.error().text.c_str());
        // An error rejects the page's promise with this text.
        webkit_script_message_reply_return_error_message(reply, result.error().text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::string cmd_;
  bool trace_;
  std::shared_ptr<AnswerStore> answers_;
  AnswerForm form_;
  // Atomic because answer() may run on worker threads while the destructor runs on another.
  std::atomic<bool> answered_{false};
  // From the call's arrival to its answer (the trace's "in ... ms").
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  // Stays 0 when the destructor rejects an unanswered call, so the trace shows 0 ms for it.
  double took_ms_ = 0;
};

}  // namespace

PageBridge::PageBridge(const PluginRouter& router, std::string window_label, bool trace,
                       std::shared_ptr<AnswerStore> answers, CommandSink commands,
                       std::function<void()> on_new_document)
    : router_(router),
      window_label_(std::move(window_label)),
      trace_(trace),
      answers_(std::move(answers)),
      commands_(std::move(commands)),
      on_new_document_(std::move(on_new_document)) {}

WebKitUserContentManager* PageBridge::new_content_manager(bool opener_link_script) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const gchar* allow[] = {"app://*/*", nullptr};
  auto add_script = [&](const char* source) {
    const GOwned<WebKitUserScript, webkit_user_script_unref> script(
        webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
    webkit_user_content_manager_add_script(ucm, script.get());
  };
  add_script(kPageApiScript);
  if (opener_link_script) add_script(kOpenerLinkScript);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kInvokeHandler,
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm, kReadyHandler);
  // The detailed signal name limits each callback to its own handler's messages.
  g_signal_connect(ucm,
                   (std::string("script-message-with-reply-received::") + kInvokeHandler).c_str(),
                   G_CALLBACK(on_invoke), this);
  g_signal_connect(ucm, (std::string("script-message-received::") + kReadyHandler).c_str(),
                   G_CALLBACK(on_page_ready), this);
  return ucm;
}

void PageBridge::attach(WebKitWebView* view) {
  view_ = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
}

void PageBridge::on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer p) {
  // A new document starts without the page API and without listeners; hold
  // events until it reports ready again.
  if (ev == WEBKIT_LOAD_STARTED) {
    auto* self = static_cast<PageBridge*>(p);
    self->page_ready_ = false;
    if (self->on_new_document_) self->on_new_document_();
    // Answers kept for the previous document can no longer be fetched once this runs.
    self->answers_->clear();
  }
}

void PageBridge::on_page_ready(WebKitUserContentManager*, JSCValue*, gpointer p) {
  auto* self = static_cast<PageBridge*>(p);
  self->page_ready_ = true;
  // Held events are replayed in the order they were emitted.
  while (!self->held_events_.empty() && self->page_ready_) {
    std::string s = std::move(self->held_events_.front());
    self->held_events_.pop_front();
    self->run_script(s);
  }
}

void PageBridge::run_script(const std::string& script) {
  if (view_ == nullptr) return;
  // Fire and forget: no callback, so the script's result and any error are ignored.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void PageBridge::emit(const std::string& event, const Json& payload) {
  // For emit("saved", {"id":1}) the script is
  // window.__PENMOOR__&&window.__PENMOOR__.__emit("saved",{"id":1});void 0; the guard skips pages
  // without the API, and void 0 makes the evaluation return undefined.
  std::string script = "window.__PENMOOR__&&window.__PENMOOR__.__emit(" +
                       to_json_text(Json(lossy_utf8(event))) + "," + to_json_text(payload) +
                       ");void 0";
  // The script is built on the calling thread, but the bridge's state is only touched in this
  // main-thread task, which uses `this`.
  post_to_main([this, event, script = std::move(script)]() mutable {
    if (trace_) std::fprintf(stderr, "[trace] emit %s\n", event.c_str());
    if (closed_) return;
    // Before the window exists or while its page has no API yet: hold.
    if (view_ == nullptr || !page_ready_) {
      held_events_.push_back(std::move(script));
      // With 1024 already held, the 1025th event drops the oldest.
      if (held_events_.size() > kMaxHeldEvents) held_events_.pop_front();
      return;
    }
    run_script(script);
  });
}

gboolean PageBridge::on_invoke(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer p) {
  auto* self = static_cast<PageBridge*>(p);
  // The page script posts JSON text; any other value is serialized to JSON here.
  const GChars s(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                            : jsc_value_to_json(value, 0));
  const std::string text = s ? s.get() : "";
  try {
    self->handle_call(text, reply, jsc_value_get_context(value));
  } catch (const std::exception& e) {
    // Nothing may unwind through WebKit; the call is answered by PendingReply.
    std::fprintf(stderr, "page call failed: %s\n", e.what());
  }
  // TRUE keeps the reply open for the PendingReply to answer later.
  return TRUE;
}

void PageBridge::handle_call(const std::string& text, WebKitScriptMessageReply* reply,
                             JSCContext* ctx) {
  auto parsed = parse_page_call(text);
  // The tree-columns form is used only when the page asked for it and answer_form grants it for
  // this command; otherwise the answer is JSON.
  const AnswerForm form = parsed.ok() && parsed->form == kTreeColumnsForm
                              ? answer_form(parsed->cmd, AnswerForm::TreeColumns)
                              : AnswerForm::Json;
  auto pending = std::make_shared<PendingReply>(
      reply, ctx, parsed.ok() ? parsed->cmd : std::string("(invalid)"), trace_, answers_, form);
  if (!parsed.ok()) {
    pending->answer(std::move(parsed).error());
    return;
  }
  PageCall call = std::move(parsed).value();
  if (trace_) std::fprintf(stderr, "[trace] invoke %s\n", call.cmd.c_str());
  // Each copy of the responder shares the pending reply; when the last copy is dropped unanswered,
  // the destructor rejects the call.
  Responder respond = [pending](Result<std::string> r) { pending->answer(std::move(r)); };
  // Prefix test: rfind from position 0 matches only at the start.
  if (call.cmd.rfind("plugin:", 0) == 0) {
    const gchar* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
    // The caller's origin comes from the view's current URI, an empty string when there is none,
    // with kAppOrigin passed to origin_of alongside it.
    CallContext caller{window_label_, origin_of(uri != nullptr ? uri : "", kAppOrigin)};
    // A plugin's Json result is serialized to text before it goes to the page.
    router_.dispatch(call.cmd, call.args, caller, [respond](Result<Json> r) {
      if (r.ok()) return respond(to_json_text(r.value()));
      respond(std::move(r).error());
    });
    return;
  }
  bool taken = false;
  if (commands_) taken = commands_(CommandCall{call.cmd, std::move(call.args), respond, form});
  // Also covers a bridge built without a command sink.
  if (!taken) respond(make_error(command_not_found_text(call.cmd)));
}

}  // namespace penmoor::shell
