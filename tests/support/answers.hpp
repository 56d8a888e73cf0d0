// A fake terminal's answer to the start-up queries, kept free of the test framework so
// that the benchmarks can use it too.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace testing_support {

// Answers the device attributes query (ESC [ c) at once with `reply`, and nothing else.
inline std::function<std::string(std::string_view)> answerAttributes(std::string reply) {
  return [reply = std::move(reply)](std::string_view query) {
    return query.find("\x1b[c") != std::string_view::npos ? reply : std::string();
  };
}

}  // namespace testing_support
