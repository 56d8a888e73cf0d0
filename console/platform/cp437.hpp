// Code page 437: every byte's glyph, and the byte of a typed character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console::platform {

// The Unicode code point shown for a byte (0 shows as a blank).
char32_t codePoint(std::uint8_t byte);
// Appends a code point of the Basic Multilingual Plane as UTF-8.
void appendUtf8(std::string& out, char32_t c);
// The byte's glyph as UTF-8.
std::string_view glyph(std::uint8_t byte);
// The byte whose glyph a typed character is; none when code page 437 lacks it.
// Control characters below 32 and DEL map to themselves: they are keys, not glyphs.
std::optional<std::uint8_t> byteOf(char32_t codePoint);

}  // namespace console::platform
