// A small host for trying the shell under Xvfb: a hand-made context with two
// Brotli-compressed files, a few granted and one ungranted command, a custom
// scheme and the single-instance plugin. The page runs its checks and
// reports them with `demo_report`; the host prints each report line and,
// with --exit-after-report, exits 0 when every check passed.
#include <brotli/encode.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "gtk/gtk_app.hpp"
#include "gtk/shell_window.hpp"
#include "webshell/builder.hpp"
#include "webshell/channel.hpp"
#include "webshell/log.hpp"
#include "webshell/process.hpp"
#include "webshell/runtime.hpp"
#include "support/test_paths.hpp"

namespace {

using webshell::Json;

// One file in compressed form; `size` is its length before compression, which the asset table
// needs beside the compressed bytes.
struct OwnedAsset {
  std::string path;
  std::vector<std::uint8_t> compressed;
  std::size_t size = 0;
};

// Allocated on first use and never freed, so the data outlives the static objects destroyed at
// exit. The two functions below do the same for the asset table and the icon.
std::vector<OwnedAsset>& owned_assets() {
  static auto* assets = new std::vector<OwnedAsset>();
  return *assets;
}
std::vector<webshell::EmbeddedAsset>& asset_table() {
  static auto* table = new std::vector<webshell::EmbeddedAsset>();
  return *table;
}
std::vector<std::uint8_t>& icon_pixels() {
  static auto* pixels = new std::vector<std::uint8_t>();
  return *pixels;
}

void embed(const std::filesystem::path& file, std::string request_path) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The buffer gets the size of the worst case, so the compressor cannot run out of room.
  OwnedAsset asset{std::move(request_path), std::vector<std::uint8_t>(BrotliEncoderMaxCompressedSize(bytes.size())),
                   bytes.size()};
  // Passed in as the capacity and set by the compressor to the length written, to which the buffer
  // is then cut.
  std::size_t out_size = asset.compressed.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                        reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size, asset.compressed.data());
  asset.compressed.resize(out_size);
  owned_assets().push_back(std::move(asset));
}

// Builds the context from lists that last as long as the process and are only ever added to, so it
// is meant to run once: a second call would embed both files again.
webshell::Context demo_context() {
  embed(std::filesystem::path(test_paths::demo_page_dir) / "app.js", "/app.js");
  embed(std::filesystem::path(test_paths::demo_page_dir) / "index.html", "/index.html");
  // Must come after the last embed(), because a growing owned_assets moves its entries and the
  // table is made from them.
  for (const auto& a : owned_assets()) asset_table().push_back({a.path, a.compressed, a.size});

  webshell::Context context;
  context.product_name = "Webshell Demo";
  context.main_binary_name = "webshell_demo";
  context.version = "1.2.3";
  context.identifier = "org.norvo.WebshellDemo";
  webshell::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Webshell Demo";
  main.width = 1180;
  main.height = 1000;
  main.min_width = 800;
  main.min_height = 560;
  main.decorations = false;
  main.devtools = true;
  context.windows.push_back(main);
  // The demo: source in connect-src is what lets the page fetch from the custom scheme that main()
  // registers.
  context.csp =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' ipc: demo:";
  context.assets = asset_table();
  // A 32 x 32 icon: a blue square with an opaque border.
  icon_pixels().resize(32 * 32 * 4);
  for (std::size_t i = 0; i < 32 * 32; ++i) {
    // The border is two pixels wide, covering columns and rows 0, 1, 30 and 31. Pixel 33 is at
    // column 1, row 1 and belongs to it; pixel 66 is at column 2, row 2 and is the first one
    // inside.
    bool border = i % 32 < 2 || i % 32 > 29 || i / 32 < 2 || i / 32 > 29;
    // Four bytes make a pixel: red, green, blue and alpha, with alpha 255 throughout.
    icon_pixels()[i * 4 + 0] = border ? 20 : 60;
    icon_pixels()[i * 4 + 1] = border ? 20 : 120;
    icon_pixels()[i * 4 + 2] = border ? 60 : 220;
    icon_pixels()[i * 4 + 3] = 255;
  }
  context.default_icon = {icon_pixels(), 32, 32};
  // A new command for the page needs an entry here besides its branch in invoke(). Two names
  // differ on purpose: demo_missing is granted but has no branch, and demo_secret has a branch but
  // is not granted.
  for (const char* key : {"demo_ping",
                          "demo_missing",
                          "demo_bytes",
                          "demo_stream",
                          "demo_report",
                          "demo_second_seen",
                          "plugin:event|listen",
                          "plugin:event|unlisten",
                          "plugin:event|emit",
                          "plugin:app|version",
                          "plugin:app|shell_version",
                          "plugin:path|resolve_directory",
                          "plugin:window|outer_size",
                          "plugin:window|current_monitor",
                          "plugin:window|close",
                          "demo_mode",
                          "demo_close_seen",
                          "demo_close_while_busy",
                          "demo_dialog_plan",
                          "plugin:dialog|open",
                          "plugin:dialog|save",
                          "demo_bytes_of",
                          "demo_send_then_answer"}) {
    context.acl.grants[key] = webshell::Grant{key, {"main"}, {}};
  }
  return context;
}

// The three settings are filled from the command line at the start of main(), before the app is
// built, and only read afterwards.
std::string report_file;
bool exit_after_report = false;
bool close_test = false;

// Flushes each line and opens the file anew in append mode, so what was reported is already out if
// the process ends abruptly. Lines from an earlier run stay in the file.
void report(const std::string& line) {
  std::cout << line << std::endl;
  if (!report_file.empty()) {
    std::ofstream out(report_file, std::ios::app);
    out << line << "\n";
  }
}

// Plays the person in front of the next file chooser: waits for it to
// appear, notes whether it is modal to the main window, then picks `pick`
// (once the chooser shows it) and accepts, or cancels when `pick` is empty.
struct DialogPlan {
  webshell::AppHandle* app = nullptr;
  std::string pick;
  int polls = 0;
  // Set at the first sight of the chooser, so that its modality is reported once although the
  // timer keeps calling.
  bool seen = false;
};

// Returns null while no file chooser is on screen; one that exists but is not mapped does not
// count. If several are mapped, the last in GTK's list is taken. Freeing the list leaves the
// windows themselves alone.
GtkWindow* shown_chooser() {
  GtkWindow* chooser = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
      chooser = GTK_WINDOW(item->data);
    }
  }
  g_list_free(toplevels);
  return chooser;
}

// Called by the timer until it returns G_SOURCE_REMOVE. It owns the plan: each path that ends the
// timer deletes the plan first, and the paths that continue leave it for the next call.
gboolean answer_chooser(gpointer data) {
  auto* plan = static_cast<DialogPlan*>(data);
  GtkWindow* chooser = shown_chooser();
  if (chooser == nullptr || ++plan->polls > 400) {
    if (plan->polls <= 400) return G_SOURCE_CONTINUE;
    report("FAIL the file chooser did not appear or did not show the file");
    delete plan;
    return G_SOURCE_REMOVE;
  }
  if (!plan->seen) {
    plan->seen = true;
    // The cast gives null if there is no such window or it is of another type, and the line then
    // says "no".
    auto* main = dynamic_cast<webshell::gtk::ShellWindow*>(plan->app->window("main"));
    bool modal =
        gtk_window_get_modal(chooser) && main != nullptr && gtk_window_get_transient_for(chooser) == main->gtk_window();
    report(std::string("CHOOSER modal to main: ") + (modal ? "yes" : "no"));
  }
  if (!plan->pick.empty()) {
    // The chooser lists its folder in the background; a file can be
    // selected only once it is listed.
    auto* files = GTK_FILE_CHOOSER(chooser);
    // The request is repeated at each tick and its effect read back. Accepting before the chooser
    // reports the same path would answer the dialog without the wanted file.
    gtk_file_chooser_select_filename(files, plan->pick.c_str());
    char* selected = gtk_file_chooser_get_filename(files);
    bool ready = selected != nullptr && plan->pick == selected;
    // The name is a copy that the caller must free, so the comparison comes first. It may be null,
    // which g_free accepts.
    g_free(selected);
    if (!ready) return G_SOURCE_CONTINUE;
  }
  gtk_dialog_response(GTK_DIALOG(chooser), plan->pick.empty() ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
  delete plan;
  return G_SOURCE_REMOVE;
}

// Picks the branch by command name. It returns true for each name it knows, even if the arguments
// were rejected, and false for the rest. A new branch must answer through the responder once on
// each of its paths, as the present ones do, or the page would be left waiting.
bool invoke(webshell::AppHandle& app, webshell::CommandCall& call) {
  if (call.name == "demo_ping") {
    auto n = webshell::arg_optional_u64(call, "n");
    if (!n) {
      call.responder.reject(n.error());
    } else {
      // An absent n counts as 0: {"n": 4} gives {"pong": 5}, and no n gives {"pong": 1}. An n that
      // cannot be read was already rejected above.
      call.responder.resolve({{"pong", n->value_or(0) + 1}});
    }
  } else if (call.name == "demo_secret") {
    // The name is missing from the grants in demo_context(), so the page receives this text only
    // if the access check did not stop the call.
    call.responder.resolve("the access check let an ungranted call through");
  } else if (call.name == "demo_bytes") {
    // Reversing shows that the bytes made the trip both ways: 1 2 3 must come back as 3 2 1, which
    // a mere echo would not give.
    webshell::Bytes reversed(call.raw_body.rbegin(), call.raw_body.rend());
    call.responder.resolve_bytes(std::move(reversed));
  } else if (call.name == "demo_bytes_of") {
    webshell::Bytes bytes;
    for (const auto& b : call.args.value("bytes", Json::array())) bytes.push_back(b.get<std::uint8_t>());
    call.responder.resolve_bytes(std::move(bytes));
  } else if (call.name == "demo_send_then_answer") {
    // An event and a channel message sent on the main thread just before an
    // answer given at once: the page must see both before the answer.
    auto channel = webshell::arg_channel(app, call, "onEvent");
    if (!channel) {
      call.responder.reject(channel.error());
      return true;
    }
    app.emit("demo-before-answer", call.args.value("n", 0));
    channel->send(call.args.value("n", 0));
    call.responder.resolve(call.args.value("n", 0));
  } else if (call.name == "demo_stream") {
    auto channel = webshell::arg_channel(app, call, "onEvent");
    auto count = webshell::arg_optional_u64(call, "count");
    if (!channel || !count) {
      call.responder.reject(!channel ? channel.error() : count.error());
      return true;
    }
    // The worker runs on after this function has returned, so it takes its own copy of the
    // channel. The app is captured by reference and has to outlive the worker. The answer below
    // does not wait for it, so messages may arrive before or after that answer.
    app.runtime().spawn([&app, channel = *channel, total = count->value_or(10)] {
      for (std::uint64_t i = 0; i < total; ++i) channel.send(i);
      app.emit("demo-host", "from a worker");
    });
    call.responder.resolve(nullptr);
  } else if (call.name == "demo_report") {
    bool all_ok = true;
    for (const auto& r : call.args.value("results", Json::array())) {
      // A result without "ok" counts as failed. One failure settles the total, but the remaining
      // results are still reported.
      all_ok = all_ok && r.value("ok", false);
      report(std::string(r.value("ok", false) ? "PASS " : "FAIL ") + r.value("name", "") +
             (r["detail"].is_string() ? " — " + r["detail"].get<std::string>() : ""));
    }
    report("DEMO-REPORT " + std::string(all_ok ? "ok" : "failed") +
           " counter=" + std::to_string(call.args.value("counter", 0)));
    call.responder.resolve(nullptr);
    // Comes after the answer and the final report line, so both are under way before the app is
    // asked to stop.
    if (exit_after_report) app.exit(all_ok ? 0 : 1);
  } else if (call.name == "demo_mode") {
    call.responder.resolve(close_test ? "close-test" : "checks");
  } else if (call.name == "demo_close_seen") {
    report("CLOSE-SEEN window still open: " + std::string(app.window("main") != nullptr ? "yes" : "no"));
    call.responder.resolve(nullptr);
  } else if (call.name == "demo_close_while_busy") {
    report("CLOSING-BUSY-PAGE");
    call.responder.resolve(nullptr);
    // Two close requests, as a person clicking the close button twice would
    // make; the shell's window is reached directly, as a window manager does.
    app.run_on_main([&app] {
      // This host runs on the GTK shell only, which is what makes the static cast valid.
      auto& shell = static_cast<webshell::gtk::GtkApp&>(app);
      for (int i = 0; i < 2; ++i) {
        // Looked up anew for each request, because the window may already be gone after the first.
        if (auto* window = shell.shell_window("main")) window->request_close();
      }
    });
  } else if (call.name == "demo_dialog_plan") {
    auto folder = std::filesystem::path(g_get_home_dir()) / "dialog-test";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "song.mp3") << "not really a song";
    std::ofstream(folder / "notes.txt") << "notes";
    // Only "accept" picks the song. Any other value leaves `pick` empty, which answer_chooser()
    // takes as the order to cancel.
    std::string pick = call.args.value("respond", "") == "accept" ? (folder / "song.mp3").string() : "";
    // Started before the answer goes out, so the timer is already waiting when the page opens its
    // dialog. The plan passes to answer_chooser(), which deletes it.
    g_timeout_add(25, answer_chooser, new DialogPlan{&app, pick});
    call.responder.resolve({{"folder", folder.string()}});
  } else if (call.name == "demo_second_seen") {
    report("PAGE-SAW-SECOND " + call.args["payload"].dump());
    call.responder.resolve(nullptr);
  } else {
    // The responder has not been touched here, so the caller can still answer. A call of
    // demo_missing ends on this line.
    return false;
  }
  return true;
}

}  // namespace

// Scans the arguments for this host's own options and then hands the whole list to the builder.
// The scheme, plugins, command handler and setup step are registered before build(), and run() is
// reached only if build() succeeded.
int main(int argc, char** argv) {
  webshell::prepare_process();
  std::vector<std::string> args(argv, argv + argc);
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i].starts_with("--report-file=")) report_file = args[i].substr(14);
    if (args[i] == "--exit-after-report") exit_after_report = true;
    if (args[i] == "--close-test") close_test = true;
  }

  webshell::Builder builder(demo_context(), args);
  builder.register_asynchronous_uri_scheme(
      "demo", [](webshell::AppHandle& app, webshell::SchemeRequest request, webshell::SchemeResponder responder) {
        // The runtime takes copyable tasks; the one-shot responder travels in a
        // shared pointer.
        auto shared = std::make_shared<webshell::SchemeResponder>(std::move(responder));
        // The request is moved into the task, since the handler returns before the task has to be
        // done.
        app.runtime().spawn_blocking([request = std::move(request), responder = shared] {
          std::string path = request.uri.substr(request.uri.find("localhost") + 9);
          std::string text = "scheme ok: " + path;
          responder->respond({200,
                              {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "app://localhost"}},
                              webshell::Bytes(text.begin(), text.end())});
        });
      });
  builder.plugin(webshell::dialog_plugin());
  builder.plugin(
      webshell::single_instance_plugin([](webshell::AppHandle& app, std::vector<std::string> argv, std::string cwd) {
        report("SECOND-INSTANCE " + Json(argv).dump() + " cwd=" + cwd);
        app.emit("demo-second", {{"argv", argv}, {"cwd", cwd}});
        // Window calls belong on the main thread. The window is looked up inside the task because
        // it may have been closed before the task runs.
        app.run_on_main([&app] {
          if (auto* window = app.window("main")) {
            (void)window->unminimize();
            (void)window->show();
            (void)window->set_focus();
          }
        });
      }));
  builder.invoke_handler(invoke);
  builder.setup([](webshell::AppHandle& app) -> std::expected<void, std::string> {
    std::string error;
    // The log is installed first, so a failure ends the setup with its error text and DEMO-READY
    // is not reported.
    if (!webshell::log::install({app.paths().app_log_dir, "webshell_demo.log"}, &error)) {
      return std::unexpected(error);
    }
    webshell::log::info("webshell_demo", "setup done");
    // Reported as the last step, so whoever waits for this line knows that the setup has gone
    // through.
    report("DEMO-READY");
    return {};
  });
  auto app = builder.build();
  if (!app) {
    std::fprintf(stderr, "webshell_demo: failed to launch %s runtime: %s\n", webshell::kShellName, app.error().c_str());
    return 1;
  }
  (*app)->run();
}
