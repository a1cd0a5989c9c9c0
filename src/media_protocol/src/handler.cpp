#include <memory>

#include "norvo/media_protocol/response.hpp"
#include "webshell/runtime.hpp"

namespace norvo::media_protocol {

void media_scheme_handler(webshell::AppHandle& app, webshell::SchemeRequest request,
                          webshell::SchemeResponder responder) {
  (void)app;
  // The pool takes copyable jobs, so the request and its one-shot responder
  // travel together behind one shared pointer; nobody waits for the job.
  struct Job {
    webshell::SchemeRequest request;
    webshell::SchemeResponder responder;
  };
  auto job = std::make_shared<Job>(Job{std::move(request), std::move(responder)});
  webshell::task_runtime().spawn_blocking([job] { job->responder.respond(response(job->request)); });
}

}  // namespace norvo::media_protocol
