// Prompted input and the key poll.
#include "console/input.hpp"

#include <optional>

#include "console/ending.hpp"
#include "console/platform/keys.hpp"
#include "console/platform/platform.hpp"
#include "console/printer.hpp"
#include "console/screen_writes.hpp"
#include "console/state.hpp"

namespace console {

using detail::act;
using detail::writeText;
using platform::Key;

// ---- Prompted input ----

namespace {

// Rings for a refused key; a burst of them (a long paste past the limit) rings once,
// not once for every byte.
class Bell {
 public:
  void ring() {
    const std::int64_t now = platform::current().clock().steadyMilliseconds();
    if (rung_ && now - last_ < quietMs) return;
    act(detail::session().beep());
    rung_ = true;
    last_ = now;
  }

 private:
  static constexpr std::int64_t quietMs = 150;
  bool rung_ = false;
  std::int64_t last_ = 0;
};

// Reads one line with the editor: the prompt, "? ", the keys up to Enter, and the new
// line counted from the row of the editing cursor.
Text readLine(const Text& prompt) {
  writeText(prompt);
  writeText("? ");
  editing::LineEditor editor;
  Bell bell;
  for (;;) {
    Key key;
    act(detail::session().waitKey(key));
    switch (editor.feed(key)) {
      case editing::LineEditor::Step::Editing: break;
      case editing::LineEditor::Step::Refused: bell.ring(); break;
      case editing::LineEditor::Step::Break: editor.leaveAtEnd(); detail::breakEnd();
      case editing::LineEditor::Step::Done: detail::screenNewLine(); return editor.line();
    }
  }
}

void redoFromStart(conversion::Outcome outcome) {
  detail::screenNewLine();
  if (outcome == conversion::Outcome::Overflow || outcome == conversion::Outcome::TypeMismatch) {
    writeText(errorMessage(outcome == conversion::Outcome::Overflow ? 6 : 13));
    detail::screenNewLine();
  }
  writeText("Redo from start");
  detail::screenNewLine();
}

}  // namespace

void inputLine(const Text& prompt, Number& target) {
  for (;;) {
    const conversion::NumberResult result = conversion::toNumber(readLine(prompt));
    if (result.outcome == conversion::Outcome::Valid) {
      target = result.value;
      return;
    }
    redoFromStart(result.outcome);
  }
}

void inputLine(const Text& prompt, Text& target) {
  for (;;) {
    conversion::TextResult result = conversion::toText(readLine(prompt));
    if (result.outcome == conversion::Outcome::Valid) {
      target = std::move(result.value);
      return;
    }
    redoFromStart(result.outcome);
  }
}

// ---- The key poll ----

namespace {

// The keys without a character code that the poll reports; the rest it drops.
bool isReportedScan(std::uint8_t s) {
  namespace k = console::scan;
  struct Range {
    std::uint8_t first, last;
  };
  static constexpr Range reported[] = {
      {k::shiftTab, k::shiftTab},
      {k::altQ, k::altP},  // Alt+letter, a row of the keyboard at a time
      {k::altA, k::altL},
      {k::altZ, k::altM},
      {k::alt1, k::alt0},              // Alt+digit
      {k::f1, k::f10},                 // F1 to F10
      {k::shiftF1, k::altF10},         // the same with Shift, Ctrl and Alt
      {k::f11, k::altF12},             // F11 and F12, and with them
      {k::home, k::pageUp},            // the cursor and page keys, Ins, Del
      {k::left, k::left},              //
      {k::right, k::right},            //
      {k::end, k::del},                //
      {k::ctrlLeft, k::ctrlHome},      // and some of them with Ctrl
      {k::ctrlPageUp, k::ctrlPageUp},  //
  };

  for (const Range& r : reported)
    if (s >= r.first && s <= r.last) return true;
  return false;
}

}  // namespace

Text pollKey() {
  detail::Session& session = detail::session();
  for (;;) {
    std::optional<Key> key;
    act(session.takeKey(key));
    if (!key) return Text();
    if (key->refused) continue;
    if (key->code != 0) return Text(1, static_cast<char>(key->code));
    if (isReportedScan(key->scan)) return Text{'\0', static_cast<char>(key->scan)};
  }
}

void waitForInput() {
  // Long enough to leave the processor idle, short enough for a loop that also
  // watches the clock; a key ends the wait at once.
  act(detail::session().waitForInput(200));
}

}  // namespace console
