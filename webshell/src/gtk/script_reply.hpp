#pragma once
// A pending answer to a page's script message. It may travel to other
// threads with a command's responder; the reply is sent, and its last
// reference released, on the main thread, where WebKit objects live.
#include <memory>
#include <string>

#include <webkit2/webkit2.h>

namespace webshell::gtk {

class ScriptReply {
 public:
  // Takes references to the reply and to the context of the message, in
  // which the answer's value is made.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~ScriptReply();
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  // Settles the page's promise with `text`. Main thread only; a second call
  // does nothing.
  void send(const std::string& text);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

using ScriptReplyRef = std::shared_ptr<ScriptReply>;

// True on the thread that runs the default main loop.
bool on_main_thread();

}  // namespace webshell::gtk
