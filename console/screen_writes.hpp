// Every write to the text screen model, in the current colours (screen_writes.cpp): the
// print statements, the line editor, the ways out and the pixel screen go through these.
// Internal.
#pragma once

#include <cstdint>

#include "console/core/text_screen.hpp"
#include "console/number.hpp"
#include "console/print_channel.hpp"

namespace console::detail {

// At the cursor, moving it, with the pending break at the right edge.
void screenPutCharacter(std::uint8_t character);
void writeText(const Text& text);
void screenNewLine();
// The screen as a channel of print statements.
PrintChannel& screenChannel();

// The line editor's: a character at a place, the cursor left where it is; the window
// scrolled by a row; the cursor placed and shown in a shape (in the current colours).
void screenPutAt(int row, int column, std::uint8_t character);
void screenScrollWindow();
void screenSetCursor(int row, int column);
void screenSetCursorShape(CursorShape shape);
void screenShowCursor(CursorShape shape);

// A screen cleared in the current colours, its cursor at the top left; with a new width.
void screenClear();
void screenSetWidth(int columns);

}  // namespace console::detail
