#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "online/http_request.h"
#include "waiting.h"

// A request's worker can still report a stack overflow: it runs on its own
// alternate signal stack.
TEST(HttpWorkerThread, RunsWithAnAlternateSignalStack) {
  std::promise<bool> onAltStack;
  std::future<bool> answer = onAltStack.get_future();
  ASSERT_TRUE(StartDetachedThread([&onAltStack] {
    stack_t current{};
    bool has = sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size > 0;
    onAltStack.set_value(has);
  }));
  ASSERT_EQ(answer.wait_for(kHangLimit), std::future_status::ready);
  EXPECT_TRUE(answer.get());
}
