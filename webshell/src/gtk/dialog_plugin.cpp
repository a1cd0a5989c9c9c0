// The "dialog" plugin: the desktop's own file chooser for opening and saving.
// GtkFileChooserNative goes through the file-chooser portal when the desktop
// offers one (sandboxed or not) and otherwise shows GTK's chooser, modal to
// the calling window either way.
#include <gtk/gtk.h>

#include <memory>

#include "core_plugins/dialog_request.hpp"
#include "gtk/shell_window.hpp"
#include "webshell/builder.hpp"

namespace webshell {

namespace {

struct OpenChooser {
  bool multiple = false;
  Responder responder;
};

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    if (char* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenChooser> chooser(static_cast<OpenChooser*>(data));
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  chooser->responder.resolve(plugins::dialog_answer(paths, chooser->multiple));
  // The signal emission holds its own reference, so the chooser outlives
  // this handler.
  g_object_unref(dialog);
}

void apply_filters(GtkFileChooser* chooser, const std::vector<plugins::FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

void apply_start(GtkFileChooser* chooser, const std::string& default_path, bool save) {
  bool is_folder = g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR);
  auto start = plugins::start_location(default_path, is_folder);
  if (!start.folder.empty() && g_file_test(start.folder.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, start.folder.c_str());
  }
  // An open dialog starts in the folder; a save dialog also proposes the name.
  if (save && !start.name.empty()) gtk_file_chooser_set_current_name(chooser, start.name.c_str());
}

class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }

  bool handle(AppHandle& app, const std::string& command, CommandCall& call, const CommandScopes&) override {
    const bool save = command == "save";
    if (!save && command != "open") return false;
    auto request = plugins::read_dialog_request(call, save);
    if (!request) {
      call.responder.reject(request.error());
      return true;
    }
    auto* window = dynamic_cast<gtk::ShellWindow*>(app.window(call.webview_label));
    if (window == nullptr) window = dynamic_cast<gtk::ShellWindow*>(app.window("main"));

    GtkFileChooserAction action = save                 ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(request->title.empty() ? nullptr : request->title.c_str(),
                                    window != nullptr ? window->gtk_window() : nullptr, action, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
    auto* chooser = GTK_FILE_CHOOSER(native);
    // Only local files: the page works with paths.
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request->multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // A filter list would hide the folders a folder dialog is about.
    if (!request->directory) apply_filters(chooser, request->filters);
    if (const auto& start = request->default_path) apply_start(chooser, *start, save);

    auto* open = new OpenChooser{request->multiple, std::move(call.responder)};
    g_signal_connect(native, "response", G_CALLBACK(on_response), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace webshell
