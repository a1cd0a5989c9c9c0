/*
 * Runs a function on a joinable thread with a chosen stack size and blocks until it ends. The job
 * lives on the caller's stack; the join keeps it alive long enough and makes its failure flag
 * readable without a lock.
 */
#include "norvo/lib/context_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <system_error>

namespace norvo::lib {

namespace {

struct Job {
  const std::function<void()>* build;
  bool failed = false;
};

void* thread_main(void* arg) {
  auto* job = static_cast<Job*>(arg);
  // An exception that left the thread's start function would terminate the process.
  try {
    (*job->build)();
  } catch (...) {
    job->failed = true;
  }
  return nullptr;
}

}  // namespace

std::expected<void, ContextThreadError> run_on_large_stack(const std::function<void()>& build, std::size_t stack_size) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  Job job{&build};
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return std::unexpected(ContextThreadError{ThreadFailure::CannotCreate, std::generic_category().message(rc)});
  }
  pthread_join(thread, nullptr);
  if (job.failed) return std::unexpected(ContextThreadError{ThreadFailure::Failed, {}});
  return {};
}

}  // namespace norvo::lib
