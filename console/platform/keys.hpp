// The pure escape-sequence decoder: terminal bytes and elapsed time in, PC keys out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/core/scan_codes.hpp"
#include "console/platform/probe.hpp"

namespace console::platform {

// A PC key: a character code, or code 0 and a scan code. A key that the decoder
// could not map (a typed character without a code-page-437 glyph) is `refused`:
// the line editor beeps for it, the key poll drops it.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  bool refused = false;

  static constexpr Key character(std::uint8_t c) { return Key{c, 0, false}; }
  static constexpr Key extended(std::uint8_t s) { return Key{0, s, false}; }
  static constexpr Key refusal() { return Key{0, 0, true}; }
  friend bool operator==(const Key&, const Key&) = default;
};

// The scan codes are console::scan (core/scan_codes.hpp), found from here by name.

// A key string from the terminal's own description (its terminfo entry): the
// capability's name (kcuu1, kf5, kLFT5, ...) and the bytes that key sends.
struct KeyString {
  std::string name;
  std::string bytes;
};

// What the terminal's key strings mean as PC keys, longest strings decided first;
// strings that name no PC key are left out. Pure: the strings come from the POSIX layer.
struct KeyTable {
  struct Entry {
    std::string bytes;
    Key key;  // code 0 and scan 0: the key exists but has no PC code, and is dropped
  };
  std::vector<Entry> entries;  // sorted by bytes
  bool empty() const { return entries.empty(); }
};
KeyTable keyTable(const std::vector<KeyString>& strings);

class KeyDecoder {
 public:
  // The kitty keyboard protocol is decoded once the terminal has it turned on.
  void setKittyKeyboard(bool on) { kitty_ = on; }
  // The terminal's own key strings: what they mean decides over the built-in forms, for
  // that terminal. Empty (unknown terminal): the built-in forms alone.
  void setKeyTable(KeyTable table) { table_ = std::move(table); }
  // Input that is not a terminal: LF and CR LF are Enter as well as CR.
  void setLineInput(bool on) { lineInput_ = on; }
  // The replies to our queries (probe.hpp): a reply is taken only while its query is
  // outstanding. Until the start's replies have come, a LF is Enter: it was typed before
  // the terminal had seen our queries, so before anything of ours was shown, by a far
  // end that may still be in line mode.
  void expectStartReplies() { replies_.expectStartReplies(); }
  void endStartReplies() { replies_.endStartReplies(); }
  void expireReplies() { replies_.expireReplies(); }
  bool startRepliesDue() const { return replies_.startRepliesDue(); }
  bool repliesDue() const { return replies_.repliesDue(); }
  void expectCellSizeReport() { replies_.expectCellSizeReport(); }
  // A cursor position request was sent: the next CSI row;column R is its answer,
  // not a modified F3 (the two share one form).
  void expectCursorReport() { replies_.expectCursorReport(); }
  // Bytes as the terminal sent them.
  void feed(std::string_view bytes);
  // Bytes known to be typed (they were waiting before any query went out): whatever
  // they look like, no reply is taken from them. A LF among them is Enter: the line
  // discipline made Enter one before we had the terminal.
  void feedTyped(std::string_view bytes) {
    const bool probing = replies_.startRepliesDue();
    replies_.endStartReplies();
    typedEarly_ = true;
    feed(bytes);
    typedEarly_ = false;
    if (probing) replies_.expectStartReplies();
  }
  // Time passed without more bytes: a lone Esc becomes the Esc key after escapeTimeoutMs.
  void elapse(int milliseconds);
  // The bytes seen so far hold an unfinished sequence (a lone Esc, a partial CSI).
  bool pending() const { return !buffer_.empty() || skip_ != Skip::None; }
  std::optional<Key> next();
  bool hasKey() const { return !keys_.empty(); }
  const Replies& replies() const { return replies_.replies(); }
  // Input has ended: whatever is pending is taken as it stands.
  void finish();

  static constexpr int escapeTimeoutMs = 40;

 private:
  // An over-long sequence is thrown away as it streams in, without being kept.
  // ControlIntermediates: past an intermediate byte, where a parameter byte ends the
  // sequence as it does when the sequence arrives whole.
  enum class Skip : std::uint8_t { None, Control, ControlIntermediates, String };

  void decode(bool final);
  // Each decodes one item at the start of `s`, returns the bytes it used, or 0 when
  // `s` ends inside the item and more bytes may follow (never 0 when `final`).
  std::size_t decodeItem(std::string_view s, bool final);
  // A string of the terminal's key table at the start of `s`: its length, 0 to wait for
  // more, none when the table does not decide.
  std::optional<std::size_t> decodeTable(std::string_view s, bool final);
  // The modifier bits of a key's parameter; Meta counts as Alt.
  unsigned modifiers(unsigned bits) const;
  // A LF is Enter, not Ctrl+J.
  bool lineFeedEnds() const { return lineInput_ || typedEarly_ || replies_.startRepliesDue(); }
  std::size_t decodeEscape(std::string_view s, bool final);
  std::size_t decodeControl(std::string_view s, bool final, unsigned extraMods);
  std::size_t decodeSs3(std::string_view s, bool final, unsigned extraMods);
  std::size_t decodeString(std::string_view s, bool final);
  std::size_t decodeAltByte(std::string_view s, bool final);
  std::size_t decodeUtf8(std::string_view s, bool final);
  std::size_t decodePasted(std::string_view s, bool final);
  std::size_t skip(std::string_view s);
  void dispatchControl(std::string_view parameters, std::string_view intermediates, char final,
                       unsigned extraMods);
  // The keys of the form CSI n~ and rxvt's CSI n$, n^, n@.
  void dispatchTilde(const Parameters& p, char final, unsigned mods);
  // The kitty keyboard protocol: CSI code[:shifted[:base]] ; mods[:event] ; text u.
  void dispatchKitty(const Parameters& p, unsigned mods);
  void push(Key key);

  std::string buffer_;  // bytes of an item not yet complete
  std::deque<Key> keys_;
  ReplyReader replies_;
  KeyTable table_;
  bool kitty_ = false;
  bool lineInput_ = false;
  bool typedEarly_ = false;  // feedTyped is running
  bool inPaste_ = false;
  bool afterCr_ = false;  // the last item was CR: a LF right after it is part of the same Enter
  Skip skip_ = Skip::None;
  int waitedMs_ = 0;
};

}  // namespace console::platform
