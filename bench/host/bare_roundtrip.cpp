// Loads one page in a plain WebKit view whose script posts `count` messages
// to a handler that replies at once, one after another, and prints the
// page's p50 and p99 round trip in milliseconds (means over groups of a
// hundred calls) as JSON on standard output.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Control passes back and forth between the page script and the GTK main loop. main fills the call
// count into the page, connects both handlers and loads it. Each awaited call then runs on_bench
// before the next is sent, so no two overlap. When the loop is finished, on_done prints the result
// and ends the process. With 10000 calls there are 100 samples, and p99 picks index 99, the
// slowest group.
const char* kPage = R"(<!doctype html><html><body><script>
(async () => {
  // The page clock moves in whole milliseconds and a call takes a fraction
  // of one, so each sample is the mean of a group of calls made back to
  // back: a hundred of them read the call to a hundredth of a millisecond.
  const count = COUNT, group = 100;
  const times = [];
  for (let i = 0; i < count; i += group) {
    const t = performance.now();
    for (let j = 0; j < group; j++) {
      await window.webkit.messageHandlers.bench.postMessage({ cmd: "noop", i: i + j });
    }
    times.push((performance.now() - t) / group);
  }
  times.sort((a, b) => a - b);
  const pick = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  window.webkit.messageHandlers.done.postMessage(JSON.stringify({ p50: pick(0.5), p99: pick(0.99), count }));
})();
</script></body></html>)";

gboolean on_bench(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  (void)value;
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* answer = jsc_value_new_string(context, "1.0.0");
  webkit_script_message_reply_return_value(reply, answer);
  // The reply holds its own reference, so the one from creation is dropped here on each call.
  g_object_unref(answer);
  return TRUE;
}

void on_done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::printf("%s\n", text);
  std::fflush(stdout);
  g_free(text);
  // Nothing else stops the main loop, so the process exits here, after the flush.
  std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string count = argc > 1 ? argv[1] : "10000";
  std::string page = kPage;
  // Replaces only the first match, the five-letter placeholder in the script, and must run before
  // the page is loaded.
  page.replace(page.find("COUNT"), 5, count);

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // The with-reply form makes postMessage return a promise that on_bench's answer settles; "done"
  // needs no answer.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bench", nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "done");
  g_signal_connect(manager, "script-message-with-reply-received::bench", G_CALLBACK(on_bench), nullptr);
  g_signal_connect(manager, "script-message-received::done", G_CALLBACK(on_done), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  // The manager can only be given at construction, hence g_object_new.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "https://bench.localhost/");
  gtk_main();
  // A successful run exits in on_done, so getting here means no result ended the run.
  return 1;
}
