/*
 * Runs callables through run_on_large_stack and checks a finished run, a callable that throws and
 * a thread that cannot be started. The first test reads its captured locals right after the call,
 * so it relies on the call waiting for the callable to end.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <limits>
#include <stdexcept>

#include "norvo/lib/context_thread.hpp"

namespace {

using norvo::lib::run_on_large_stack;
using norvo::lib::ThreadFailure;

TEST(ContextThread, RunsTheBuildOnAThreadWithTheRequestedStack) {
  std::size_t stack = 0;
  bool ran = false;
  auto result = run_on_large_stack([&] {
    // Measured inside the callable, because pthread_self has to name the new thread and not the
    // test's own.
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    ran = true;
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(ran);
  EXPECT_GE(stack, norvo::lib::kContextStackSize);
}

TEST(ContextThread, AFailingBuildIsReportedAsFailed) {
  // An exception that escapes a thread's function ends the process, so it has to be caught there
  // and handed back as a result.
  auto result = run_on_large_stack([] { throw std::bad_alloc(); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ThreadFailure::Failed);
}

TEST(ContextThread, AThreadThatCannotBeCreatedCarriesTheSystemError) {
  // No system can give a thread a stack of nearly the whole address space.
  auto result = run_on_large_stack([] {}, std::numeric_limits<std::size_t>::max() / 2);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ThreadFailure::CannotCreate);
  EXPECT_FALSE(result.error().detail.empty());
}

}  // namespace
