/*
 * Answers one script message with a string and gives back the WebKit references it holds. The
 * constructor takes them, send settles the reply and drops that reference, and the destructor
 * releases what is left, directly on the main thread or through idle callbacks from another.
 */
#include "gtk/script_reply.hpp"

#include <cstring>

namespace webshell::gtk {

namespace {

gboolean unref_reply_on_main(gpointer reply) {
  webkit_script_message_reply_unref(static_cast<WebKitScriptMessageReply*>(reply));
  return G_SOURCE_REMOVE;
}

gboolean unref_object_on_main(gpointer object) {
  g_object_unref(object);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

// A null reply_ means send has already released it; the context is held until here in either case.
ScriptReply::~ScriptReply() {
  if (on_main_thread()) {
    if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  } else {
    if (reply_ != nullptr) g_idle_add(unref_reply_on_main, reply_);
    g_idle_add(unref_object_on_main, context_);
  }
}

void ScriptReply::send(const std::string& text) {
  if (reply_ == nullptr) return;
  // A value the page cannot read would arrive as an empty string; text a
  // command wrote itself is the only kind that can hold broken UTF-8.
  GBytes* bytes = nullptr;
  if (g_utf8_validate_len(text.data(), text.size(), nullptr)) {
    bytes = g_bytes_new_static(text.data(), text.size());
  } else {
    // An embedded NUL also fails the check above and is replaced here, so strlen measures the
    // whole mended string.
    gchar* mended = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    bytes = g_bytes_new_take(mended, std::strlen(mended));
  }
  JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

}  // namespace webshell::gtk
