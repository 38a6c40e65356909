// The dialog and clipboard plugins in this process, on a real display (the
// real-window runs give one; without it every test skips): what the page's
// texts become in the dialog, which button answers what, and what lands on
// the clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "plugins/permission_check.h"
#include "shell/gui_plugins_gtk.h"

// Font configuration caches what it loads for the life of the process; the
// sanitizer build must not count that as ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace penmoor::shell {
namespace {

const CallContext kMain{"main", CallOrigin::kAppAssets};

class GuiPluginsTest : public ::testing::Test {
 protected:
  // Without a display gtk_init_check fails and the test skips before any router exists; the dialog
  // plugin's parent getter returns null, so its dialogs open with no parent window.
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    router_.emplace(
        host_, [](std::function<void()> t) { t(); }, [](std::function<void()> t) { t(); });
    add_dialog_plugin(*router_, [] { return static_cast<GtkWindow*>(nullptr); });
    add_clipboard_plugin(*router_);
  }

  // Destroys any dialog a failed test left open, then pumps the loop for 50 ms with a never-true
  // predicate so the destruction is processed before the next test.
  void TearDown() override {
    for (GtkWidget* d : dialogs()) gtk_widget_destroy(d);
    spin_until([] { return false; }, std::chrono::milliseconds(50));
  }

  template <class Pred>
  static bool spin_until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
      g_usleep(1000);
    }
    return true;
  }

  static std::vector<GtkWidget*> dialogs() {
    // Only message dialogs among the toplevels count; the list is freed and its widgets are left
    // alone.
    std::vector<GtkWidget*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l != nullptr; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data)) out.push_back(GTK_WIDGET(l->data));
    g_list_free(all);
    return out;
  }

  void call(const std::string& name, const Json& args) {
    answer_.reset();
    router_->dispatch(name, args, kMain, [this](Result<Json> r) { answer_ = std::move(r); });
  }

  // The one message dialog the last call opened.
  GtkWidget* open_dialog() {
    // Waits up to the default 10 s, then expects exactly one, so a dialog left from an earlier
    // case counts as a failure.
    EXPECT_TRUE(spin_until([] { return !dialogs().empty(); }));
    auto all = dialogs();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? nullptr : all.front();
  }

  // Label and mnemonic use of the cancel and the OK button, when present.
  static std::vector<std::pair<std::string, bool>> buttons(GtkWidget* dialog) {
    std::vector<std::pair<std::string, bool>> out;
    // Cancel is looked up before OK, so the pairs come in that order; a response with no button,
    // such as cancel on a message dialog, is skipped.
    for (int response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_OK}) {
      GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
      if (b == nullptr || !GTK_IS_BUTTON(b)) continue;
      out.emplace_back(gtk_button_get_label(GTK_BUTTON(b)),
                       gtk_button_get_use_underline(GTK_BUTTON(b)) != FALSE);
    }
    return out;
  }

  PluginHost host_{builtin_grants()};
  // router_ is only built in SetUp, once a display is known to exist.
  std::optional<PluginRouter> router_;
  // Each call clears answer_; the router fills it, which for a dialog happens only after a button
  // is chosen.
  std::optional<Result<Json>> answer_;
};

TEST_F(GuiPluginsTest, AskShowsThePagesTextsAsPlainText) {
  // Markup tags, a printf-style %s and '&' in the message must all appear literally in the dialog.
  const std::string message = "<b>Update</b> to 2.1.0? %s & more";
  call("plugin:dialog|ask", Json{{"message", message},
                                 {"title", "<i>Update</i> Available"},
                                 {"kind", "warning"},
                                 {"okLabel", "_Update"},
                                 {"cancelLabel", "Cancel"}});
  GtkWidget* dialog = open_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(answer_.has_value());  // answered only when the user has chosen
  gchar* text = nullptr;
  gboolean markup = TRUE;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  // Reads the dialog's own properties to confirm the text as given, markup off and the warning
  // kind applied.
  g_object_get(dialog, "text", &text, "use-markup", &markup, "message-type", &type, nullptr);
  EXPECT_EQ(std::string(text), message);
  g_free(text);
  EXPECT_FALSE(markup);
  EXPECT_EQ(type, GTK_MESSAGE_WARNING);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "<i>Update</i> Available");
  // Custom labels are kept verbatim with mnemonics off, so "_Update" shows its underscore instead
  // of marking a key.
  EXPECT_EQ(buttons(dialog),
            (std::vector<std::pair<std::string, bool>>{{"Cancel", false}, {"_Update", false}}));
  // Simulates pressing OK, which must answer true and then close the dialog.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(spin_until([this] { return answer_.has_value(); }));
  ASSERT_TRUE(answer_->ok());
  EXPECT_EQ(answer_->value(), Json(true));
  EXPECT_TRUE(spin_until([] { return dialogs().empty(); }));
}

TEST_F(GuiPluginsTest, EveryOtherEndOfAQuestionIsNo) {
  struct Case {
    const char* command;
    int response;
    Json want;
    std::vector<std::pair<std::string, bool>> buttons;
  };
  // Default labels are No/Yes for ask, Cancel/Ok for confirm and a lone Ok for message; OK answers
  // true, cancel or closing the window answers false, and message answers null however it ends.
  const std::vector<Case> cases = {
      {"plugin:dialog|ask", GTK_RESPONSE_CANCEL, false, {{"No", false}, {"Yes", false}}},
      {"plugin:dialog|ask", GTK_RESPONSE_DELETE_EVENT, false, {{"No", false}, {"Yes", false}}},
      {"plugin:dialog|confirm", GTK_RESPONSE_CANCEL, false, {{"Cancel", false}, {"Ok", false}}},
      {"plugin:dialog|confirm", GTK_RESPONSE_OK, true, {{"Cancel", false}, {"Ok", false}}},
      {"plugin:dialog|message", GTK_RESPONSE_OK, nullptr, {{"Ok", false}}},
      {"plugin:dialog|message", GTK_RESPONSE_DELETE_EVENT, nullptr, {{"Ok", false}}},
  };
  for (const Case& c : cases) {
    // A null title is accepted.
    call(c.command, Json{{"message", "m"}, {"title", nullptr}});
    GtkWidget* dialog = open_dialog();
    ASSERT_NE(dialog, nullptr) << c.command;
    EXPECT_EQ(buttons(dialog), c.buttons) << c.command;
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    ASSERT_TRUE(spin_until([this] { return answer_.has_value(); })) << c.command;
    ASSERT_TRUE(answer_->ok()) << c.command;
    EXPECT_EQ(answer_->value(), c.want) << c.command << " " << c.response;
    // Each case waits for its dialog to close, so the next open_dialog finds exactly one.
    ASSERT_TRUE(spin_until([] { return dialogs().empty(); }));
  }
}

TEST_F(GuiPluginsTest, BadArgumentsOpenNoDialog) {
  // Missing or mistyped fields, an unknown kind, and filters that are not an array of objects with
  // string extensions must each be refused.
  const std::pair<const char*, Json> cases[] = {
      {"plugin:dialog|ask", Json::object()},
      {"plugin:dialog|ask", Json{{"message", 5}}},
      {"plugin:dialog|confirm", Json{{"message", "m"}, {"kind", "loud"}}},
      {"plugin:dialog|message", Json{{"message", "m"}, {"okLabel", true}}},
      {"plugin:dialog|open", Json{{"directory", "yes"}}},
      {"plugin:dialog|save", Json{{"filters", Json{{"name", "x"}}}}},
      {"plugin:dialog|save",
       Json{{"filters", Json::array({Json{{"name", "N"}, {"extensions", Json::array({1})}}})}}},
  };
  for (const auto& [name, args] : cases) {
    call(name, args);
    // Refusals arrive during dispatch itself, with no dialog shown first.
    ASSERT_TRUE(answer_.has_value()) << name << " " << to_json_text(args);
    EXPECT_FALSE(answer_->ok()) << name << " " << to_json_text(args);
    if (!answer_->ok()) {
      EXPECT_EQ(answer_->error().text.rfind("invalid args `", 0), 0u) << answer_->error().text;
    }
  }
  // None of the refused calls left a dialog behind.
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(GuiPluginsTest, HtmlGoesOnTheClipboardWithItsPlainText) {
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  // Non-ASCII bytes and an entity must come back byte for byte from the text/html target.
  const std::string html = "<p><b>Bold</b> &amp; caf\xc3\xa9</p>";
  call("plugin:clipboard-manager|write_html",
       Json{{"html", html}, {"altText", "Bold & caf\xc3\xa9"}});
  ASSERT_TRUE(answer_ && answer_->ok());
  // The html is read back under the text/html target and the plain text through the text target.
  GtkSelectionData* data =
      gtk_clipboard_wait_for_contents(cb, gdk_atom_intern_static_string("text/html"));
  ASSERT_NE(data, nullptr);
  int length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)), html);
  gtk_selection_data_free(data);
  gchar* text = gtk_clipboard_wait_for_text(cb);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Bold & caf\xc3\xa9");
  g_free(text);

  // Without altText the html itself is the plain text.
  call("plugin:clipboard-manager|write_html", Json{{"html", "<i>x</i>"}});
  ASSERT_TRUE(answer_ && answer_->ok());
  text = gtk_clipboard_wait_for_text(cb);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "<i>x</i>");
  g_free(text);

  // write_text replaces the clipboard, so the text/html target set before is no longer offered.
  call("plugin:clipboard-manager|write_text", Json{{"text", "plain"}});
  ASSERT_TRUE(answer_ && answer_->ok());
  text = gtk_clipboard_wait_for_text(cb);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "plain");
  g_free(text);
  EXPECT_FALSE(
      gtk_clipboard_wait_is_target_available(cb, gdk_atom_intern_static_string("text/html")));

  // write_html without html is refused.
  call("plugin:clipboard-manager|write_html", Json{{"altText", "a"}});
  ASSERT_TRUE(answer_.has_value());
  EXPECT_FALSE(answer_->ok());
}

}  // namespace
}  // namespace penmoor::shell
