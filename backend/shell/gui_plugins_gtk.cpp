/*
 * Builds the GUI commands of the dialog and clipboard plugins. A dialog command checks its
 * arguments and then shows either a GTK message dialog or a native file chooser. The page's answer
 * is parked in a heap Pending tied to the "response" signal: the handler answers once, and
 * free_pending deletes the Pending when the connection goes. A failed argument check answers the
 * error at once and shows nothing. write_text hands plain text to the clipboard. write_html takes
 * the clipboard with a ClipboardContent, which GTK passes to clipboard_get on each paste and to
 * clipboard_clear when ownership ends.
 */
#include "shell/gui_plugins_gtk.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/glib_ref.h"

namespace penmoor::shell {

namespace {

// An optional string argument: absent or null gives none.
Result<std::optional<std::string>> opt_str(const PluginArgs& a, const char* key) {
  // Absent and null both give an empty optional. Any other non-string value fails through a.str
  // with its error.
  if (!a.has(key)) return std::optional<std::string>();
  TRY_ASSIGN(const Json* v, a.any(key));
  if (v->is_null()) return std::optional<std::string>();
  TRY_ASSIGN(std::string s, a.str(key));
  return std::optional<std::string>(std::move(s));
}

// The boolean counterpart: absent or null reads as false, and a value that is not a boolean fails
// through a.boolean.
Result<bool> opt_bool(const PluginArgs& a, const char* key) {
  if (!a.has(key)) return false;
  TRY_ASSIGN(const Json* v, a.any(key));
  if (v->is_null()) return false;
  return a.boolean(key);
}

// One answer per dialog, carried through the C callback; dropping it
// unanswered (the dialog destroyed with its parent) rejects the call.
struct Pending {
  // Emptied once answered, so a later response signal answers nothing a second time.
  PluginAnswer answer;
  // multiple: a chooser answers with the whole list of paths rather than the first one.
  // message_only: the answer is null instead of whether OK was pressed.
  bool multiple = false;
  bool message_only = false;
};

// The destroy notifier of the signal connection. It runs when the connection goes, for example
// when the dialog is destroyed, so the Pending lives exactly as long as the handler can fire.
void free_pending(gpointer p, GClosure*) { delete static_cast<Pending*>(p); }

enum class Question { kAsk, kConfirm, kMessage };

void on_message_response(GtkDialog* dialog, int response, gpointer p) {
  auto* pending = static_cast<Pending*>(p);
  if (pending->answer) {
    PluginAnswer answer = std::move(pending->answer);
    pending->answer = nullptr;
    // A message dialog answers null. Ask and confirm answer true only for the OK button, so Escape
    // or closing the window answers false.
    answer(pending->message_only ? Json(nullptr) : Json(response == GTK_RESPONSE_OK));
  }
  // Destroying the dialog drops the connection, which frees the Pending through free_pending.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Labels are the page's text: no mnemonic underscores.
void add_plain_button(GtkDialog* dialog, const std::string& label, int response) {
  GtkWidget* button = gtk_dialog_add_button(dialog, label.c_str(), response);
  // gtk_dialog_add_button turns underline mnemonics on. Turning them off shows a label such as
  // "_Save" literally.
  gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
}

GuiCommand question(Question kind, std::function<GtkWindow*()> parent) {
  return [kind, parent](const Json& args, const CallContext&, PluginAnswer answer) {
    const char* name = kind == Question::kAsk       ? "plugin:dialog|ask"
                       : kind == Question::kConfirm ? "plugin:dialog|confirm"
                                                    : "plugin:dialog|message";
    PluginArgs a(name, args);
    // Returns the first failure. The answer is moved into the Pending only after every check has
    // passed, so on any failure path it is still here to reject the call.
    auto run = [&]() -> Status {
      TRY_ASSIGN(std::string message, a.str("message"));
      TRY_ASSIGN(auto title, opt_str(a, "title"));
      TRY_ASSIGN(auto level, opt_str(a, "kind"));
      TRY_ASSIGN(auto ok_label, opt_str(a, "okLabel"));
      TRY_ASSIGN(auto cancel_label, opt_str(a, "cancelLabel"));
      GtkMessageType type = GTK_MESSAGE_INFO;
      // An absent kind means info. "info", "warning" and "error" pick the message type, and any
      // other string fails.
      if (level && *level == "warning") {
        type = GTK_MESSAGE_WARNING;
      } else if (level && *level == "error") {
        type = GTK_MESSAGE_ERROR;
      } else if (level && *level != "info") {
        return a.fail("kind", "expected \"info\", \"warning\" or \"error\"");
      }
      GtkWindow* owner = parent();
      // "%s": the message is text, never markup or a format.
      GtkWidget* dialog = gtk_message_dialog_new(
          owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
          GTK_BUTTONS_NONE, "%s", message.c_str());
      if (title) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
      // A message dialog gets a single button. The default labels are No/Yes for ask and Cancel/Ok
      // for confirm.
      if (kind != Question::kMessage) {
        add_plain_button(GTK_DIALOG(dialog),
                         cancel_label.value_or(kind == Question::kAsk ? "No" : "Cancel"),
                         GTK_RESPONSE_CANCEL);
      }
      add_plain_button(GTK_DIALOG(dialog), ok_label.value_or(kind == Question::kAsk ? "Yes" : "Ok"),
                       GTK_RESPONSE_OK);
      // Pressing Enter activates the OK button.
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      auto* pending = new Pending{std::move(answer), false, kind == Question::kMessage};
      g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), pending,
                            free_pending, GConnectFlags(0));
      gtk_widget_show_all(dialog);
      return ok_status();
    };
    // The emptiness check matters because after a successful run the answer has moved into the
    // Pending.
    if (auto st = run(); !st.ok() && answer) answer(std::move(st).error());
  };
}

void free_file_names(GSList* names) { g_slist_free_full(names, g_free); }

// The chooser's reference was released to the show call. Adopting it here frees the native dialog,
// and with it the Pending, once this handler returns.
void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer p) {
  // The reference the command took, given back when the answer is out.
  const GRef<GtkNativeDialog> taken(dialog);
  auto* pending = static_cast<Pending*>(p);
  if (pending->answer) {
    Json result = nullptr;
    // Only an accepted response yields paths; cancel or close answers null. In single mode the
    // answer is the first path, or null if there is none. In multiple mode it is the whole list,
    // which may be empty.
    if (response == GTK_RESPONSE_ACCEPT) {
      const GOwned<GSList, free_file_names> files(
          gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
      Json paths = Json::array();
      for (GSList* f = files.get(); f != nullptr; f = f->next)
        paths.push_back(lossy_utf8(static_cast<const char*>(f->data)));
      if (pending->multiple) {
        result = std::move(paths);
      } else if (!paths.empty()) {
        result = paths[0];
      }
    }
    PluginAnswer answer = std::move(pending->answer);
    pending->answer = nullptr;
    answer(std::move(result));
  }
}

Status add_filters(GtkFileChooser* chooser, const PluginArgs& a, const Json& args) {
  // Absent or null filters add nothing. Each entry must be {name, extensions}, and an extension
  // "png" becomes the glob "*.png".
  if (!a.has("filters")) return ok_status();
  const Json& filters = args["filters"];
  if (filters.is_null()) return ok_status();
  auto bad = [&a] { return a.fail("filters", "expected a list of {name, extensions}"); };
  if (!filters.is_array()) return bad();
  for (const Json& f : filters) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
        !f.contains("extensions") || !f["extensions"].is_array())
      return bad();
    // Sunk at once: the chooser takes a reference of its own.
    const GRef<GtkFileFilter> filter(GTK_FILE_FILTER(g_object_ref_sink(gtk_file_filter_new())));
    gtk_file_filter_set_name(filter.get(), f["name"].get<std::string>().c_str());
    for (const Json& ext : f["extensions"]) {
      // On failure, filters added earlier are dropped along with the chooser when its holder
      // unwinds.
      if (!ext.is_string()) return bad();
      gtk_file_filter_add_pattern(filter.get(), ("*." + ext.get<std::string>()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter.get());
  }
  return ok_status();
}

GuiCommand chooser(bool save, std::function<GtkWindow*()> parent) {
  return [save, parent](const Json& args, const CallContext&, PluginAnswer answer) {
    const char* name = save ? "plugin:dialog|save" : "plugin:dialog|open";
    PluginArgs a(name, args);
    auto run = [&]() -> Status {
      TRY_ASSIGN(auto title, opt_str(a, "title"));
      TRY_ASSIGN(auto default_path, opt_str(a, "defaultPath"));
      bool directory = false, multiple = false;
      // A save ignores the directory and multiple flags. An open with directory set selects a
      // folder instead of files.
      if (!save) {
        TRY_ASSIGN(directory, opt_bool(a, "directory"));
        TRY_ASSIGN(multiple, opt_bool(a, "multiple"));
      }
      const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                          : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
      // The holder frees the chooser if any check below fails before it is shown.
      GRef<GtkFileChooserNative> dialog(gtk_file_chooser_native_new(
          title ? title->c_str() : nullptr, parent(), action, nullptr, nullptr));
      GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog.get());
      TRY(add_filters(fc, a, args));
      gtk_file_chooser_set_select_multiple(fc, multiple ? TRUE : FALSE);
      if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
      // An existing directory becomes the start folder. For a save, "/tmp/out/a.txt" opens in
      // /tmp/out (if that folder exists) with "a.txt" proposed as the name. For an open, the path
      // is preselected.
      if (default_path && !default_path->empty()) {
        if (g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(fc, default_path->c_str());
        } else if (save) {
          const GChars dir(g_path_get_dirname(default_path->c_str()));
          const GChars base(g_path_get_basename(default_path->c_str()));
          if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR))
            gtk_file_chooser_set_current_folder(fc, dir.get());
          gtk_file_chooser_set_current_name(fc, base.get());
        } else {
          gtk_file_chooser_set_filename(fc, default_path->c_str());
        }
      }
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
      auto* pending = new Pending{std::move(answer), multiple, false};
      g_signal_connect_data(dialog.get(), "response", G_CALLBACK(on_chooser_response), pending,
                            free_pending, GConnectFlags(0));
      // Shown, the dialog is the response handler's to give back.
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog.release()));
      return ok_status();
    };
    if (auto st = run(); !st.ok() && answer) answer(std::move(st).error());
  };
}

struct ClipboardContent {
  std::string html;
  std::string text;
};

// These info numbers are registered with GTK and come back to clipboard_get to pick the HTML or
// the text form.
enum : guint { kTargetText = 0, kTargetHtml = 1 };

// GTK calls this for each paste request, with info naming the requested target.
void clipboard_get(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer p) {
  const auto* content = static_cast<const ClipboardContent*>(p);
  if (info == kTargetHtml) {
    // Format 8 means the data is counted in bytes.
    gtk_selection_data_set(selection, gdk_atom_intern_static_string("text/html"), 8,
                           reinterpret_cast<const guchar*>(content->html.data()),
                           static_cast<gint>(content->html.size()));
  } else {
    gtk_selection_data_set_text(selection, content->text.c_str(),
                                static_cast<gint>(content->text.size()));
  }
}

// Runs when another owner takes the clipboard or it is cleared, and frees the content held since
// write_html.
void clipboard_clear(GtkClipboard*, gpointer p) { delete static_cast<ClipboardContent*>(p); }

}  // namespace

void add_dialog_plugin(PluginRouter& router, std::function<GtkWindow*()> parent) {
  router.add_gui("dialog", "ask", question(Question::kAsk, parent));
  router.add_gui("dialog", "confirm", question(Question::kConfirm, parent));
  router.add_gui("dialog", "message", question(Question::kMessage, parent));
  router.add_gui("dialog", "open", chooser(false, parent));
  router.add_gui("dialog", "save", chooser(true, parent));
}

void add_clipboard_plugin(PluginRouter& router) {
  router.add_gui("clipboard-manager", "write_text",
                 [](const Json& args, const CallContext&, PluginAnswer answer) {
                   PluginArgs a("plugin:clipboard-manager|write_text", args);
                   auto text = a.str("text");
                   if (!text.ok()) return answer(std::move(text).error());
                   GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
                   gtk_clipboard_set_text(cb, text->c_str(), static_cast<gint>(text->size()));
                   // With no target list, every target is offered to a clipboard manager to keep
                   // after the program exits.
                   gtk_clipboard_set_can_store(cb, nullptr, 0);
                   answer(Json(nullptr));
                 });
  router.add_gui(
      "clipboard-manager", "write_html",
      [](const Json& args, const CallContext&, PluginAnswer answer) {
        PluginArgs a("plugin:clipboard-manager|write_html", args);
        auto html = a.str("html");
        if (!html.ok()) return answer(std::move(html).error());
        auto alt = opt_str(a, "altText");
        if (!alt.ok()) return answer(std::move(alt).error());
        // A missing or null altText makes the HTML source serve as the plain-text form too.
        auto* content = new ClipboardContent{*html, alt->value_or(*html)};
        const GOwned<GtkTargetList, gtk_target_list_unref> list(gtk_target_list_new(nullptr, 0));
        gtk_target_list_add(list.get(), gdk_atom_intern_static_string("text/html"), 0, kTargetHtml);
        gtk_target_list_add_text_targets(list.get(), kTargetText);
        int n = 0;
        // The table is built from the list for gtk_clipboard_set_with_data and freed right after
        // that call.
        GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &n);
        GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
        const gboolean owned = gtk_clipboard_set_with_data(cb, targets, static_cast<guint>(n),
                                                           clipboard_get, clipboard_clear, content);
        gtk_target_table_free(targets, n);
        // When the clipboard is not taken, the content is deleted here and the call is rejected.
        if (!owned) {
          delete content;
          return answer(make_error("the clipboard could not be taken"));
        }
        gtk_clipboard_set_can_store(cb, nullptr, 0);
        answer(Json(nullptr));
      });
}

}  // namespace penmoor::shell
