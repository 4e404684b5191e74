#pragma once
// What the fake xdg-open (fake_program.h) was asked to open, and the
// "Opening URL" lines of a captured output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_program.h"

// Opened pages as the fake xdg-open saw them. Waits for `expected` runs,
// then a moment more so that a run too many is seen as well; every run has
// exactly one argument and its process was reaped.
inline std::vector<std::string> OpenedPages(const FakeProgram& opener, size_t expected) {
  if (expected > 0) opener.WaitForRuns(expected);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::string> pages;
  for (const auto& record : opener.Records()) {
    auto args = FakeProgram::Args(record);
    EXPECT_EQ(args.size(), 1u);
    if (!args.empty()) pages.push_back(args[0]);
    EXPECT_TRUE(WaitUntilReaped(std::stoi(FakeProgram::Value(record, "pid"))));
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

// The addresses of the "Opening URL" lines of `out`, in order.
inline std::vector<std::string> OpeningLines(const std::string& out) {
  const std::string prefix = "[QXV] Opening URL in browser: ";
  std::vector<std::string> urls;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) urls.push_back(line.substr(prefix.size()));
    at = end + 1;
  }
  return urls;
}

inline std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}
