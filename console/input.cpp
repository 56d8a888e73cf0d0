// Stub: replaced by the line editor.
#include "console/input.hpp"

#include "console/session.hpp"
#include "console/state.hpp"

namespace console {
namespace {
Text readLine(const Text& prompt) {
  for (unsigned char c : prompt + "? ") detail::screenPutCharacter(c);
  Text line;
  for (;;) {
    auto key = detail::session().waitKey();
    if (key.code == 13) break;
    if (key.code == 3) detail::breakEnd();
    if (key.code >= 32) {
      line += static_cast<char>(key.code);
      detail::screenPutCharacter(key.code);
    }
  }
  detail::screenNewLine();
  return line;
}
}  // namespace
void inputLine(const Text& prompt, Number& target) { target = Number(std::atof(readLine(prompt).c_str())); }
void inputLine(const Text& prompt, Text& target) { target = readLine(prompt); }
}  // namespace console
