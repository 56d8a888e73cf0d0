// A small terminal for the renderer's and the pixel presenters' tests: xterm with autowrap
// off and a scroll region, or the Linux console, reduced to what those send. It keeps the
// cells, the cursor and the region, places sixel and kitty images at the cursor and hands
// their strings to the test. Anything else it meets fails the test, and so does a cursor
// sent off the window, which a real terminal would quietly keep at its edge.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TerminalModel {
 public:
  // A colour as the terminal was told it: its own, one of the 16 of SGR (30-37 are 0-7,
  // 90-97 are 8-15), or 24-bit.
  struct Colour {
    enum class Kind { Default, Indexed, Rgb } kind = Kind::Default;
    int index = 0;
    int r = 0, g = 0, b = 0;
    static Colour indexed(int i) { return {Kind::Indexed, i, 0, 0, 0}; }
    friend bool operator==(const Colour&, const Colour&) = default;
  };
  struct Cell {
    char32_t glyph = U' ';
    Colour fg, bg;
    bool blink = false;
  };
  // A sixel image ('P') or a kitty one ('_') placed with its top-left corner at a cell.
  struct Image {
    char kind;
    int row, column;
    int width, height;  // pixels
  };
  struct Options {
    // The Linux console takes SGR 90-97 as 30-37 with an intensity that only 0 and 22
    // turn off, and erases in the current foreground as well as the background.
    bool linuxConsole = false;
    Cell untouched{};                    // what a cell holds before anything is drawn
    int cellWidth = 8, cellHeight = 16;  // where the cursor goes after a sixel image
  };

  TerminalModel(int rows, int columns) : TerminalModel(rows, columns, Options{}) {}
  TerminalModel(int rows, int columns, Options options)
      : options_(options), rows_(rows), columns_(columns), bottom_(rows) {
    cells_.assign(static_cast<std::size_t>(rows * columns), options_.untouched);
  }

  // Runs for every sixel or kitty string: its kind ('P' or '_'), the bytes between its
  // introducer and ESC \, and the cell the cursor stood on.
  std::function<void(char kind, const std::string& body, int row, int column)> onString;
  std::vector<Image> images;  // every image placed, in order

  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = escape(bytes, i + 1);
      } else if (b == '\r') {
        column_ = 1, ++i;
      } else if (b == '\n') {
        lineFeed(), ++i;
      } else if (b == '\b') {
        column_ = std::max(1, column_ - 1), ++i;
      } else if (b < 0x20 || b == 0x7f) {
        ADD_FAILURE() << "control byte " << int(b) << " in output";
        ++i;
      } else {
        i = character(bytes, i);
      }
    }
  }

  // The window takes another size; its cells are blank again, its region stays as it
  // was, as some terminals keep it.
  void resize(int rows, int columns, int cellWidth, int cellHeight) {
    rows_ = rows, columns_ = columns;
    options_.cellWidth = cellWidth, options_.cellHeight = cellHeight;
    cells_.assign(static_cast<std::size_t>(rows * columns), options_.untouched);
    row_ = std::min(row_, rows), column_ = std::min(column_, columns);
  }

  const Cell& at(int r, int c) const {
    return cells_[static_cast<std::size_t>((r - 1) * columns_ + c - 1)];
  }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cellWidth() const { return options_.cellWidth; }
  int cellHeight() const { return options_.cellHeight; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  // The last cursor shape sequence without its CSI: "4 q", or "?2c" on the Linux console.
  const std::string& cursorShape() const { return shape_; }
  int scrolls() const { return scrolls_; }  // lines the region has scrolled
  int glyphs() const { return glyphs_; }    // characters written

  // The keys of a kitty graphics command's control data, "a=T,f=32,i=1".
  static std::map<std::string, std::string> kittyKeys(std::string_view control) {
    std::map<std::string, std::string> out;
    for (std::size_t k = 0; k < control.size();) {
      const std::size_t comma = std::min(control.find(',', k), control.size());
      const std::string_view kv = control.substr(k, comma - k);
      out[std::string(kv.substr(0, kv.find('=')))] = std::string(kv.substr(kv.find('=') + 1));
      k = comma + 1;
    }
    return out;
  }

 private:
  Cell& cell(int r, int c) { return cells_[static_cast<std::size_t>((r - 1) * columns_ + c - 1)]; }
  Colour foreground() const {
    if (!options_.linuxConsole || fg_.kind == Colour::Kind::Rgb) return fg_;
    const int index = fg_.kind == Colour::Kind::Default ? 7 : fg_.index;
    return Colour::indexed(index | (intensity_ ? 8 : 0));
  }
  Cell blank() const {
    return Cell{U' ', options_.linuxConsole ? foreground() : Colour{}, bg_, false};
  }
  void scrollUp(int n) {
    const int bottom = std::min(bottom_, rows_);
    for (int k = 0; k < n; ++k) {
      ++scrolls_;
      for (int r = top_; r < bottom; ++r)
        for (int c = 1; c <= columns_; ++c) cell(r, c) = cell(r + 1, c);
      for (int c = 1; c <= columns_; ++c) cell(bottom, c) = blank();
    }
  }
  void lineFeed() {
    if (row_ == bottom_)
      scrollUp(1);
    else if (row_ < rows_)
      ++row_;
  }
  std::size_t character(std::string_view bytes, std::size_t i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t code = length == 1 ? b : b & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k)
      code =
          (code << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
    if (code >= 0x80 && code < 0xA0) ADD_FAILURE() << "C1 control in output";
    cell(row_, column_) = Cell{code, foreground(), bg_, blink_};
    ++glyphs_;
    if (column_ < columns_) ++column_;
    return i + static_cast<std::size_t>(length);
  }
  // A move that a real terminal would stop at the window's edge is a fault of the sender.
  int within(int value, int limit, const char* what) {
    if (value > limit)
      ADD_FAILURE() << what << " " << value << " is off the window (" << limit << ")";
    return std::min(value, limit);
  }
  void sgr(const std::vector<int>& p) {
    for (std::size_t k = 0; k < p.size(); ++k) {
      const int v = p[k];
      if (v == 0)
        fg_ = bg_ = Colour{}, blink_ = false, intensity_ = false;
      else if (v == 22 && options_.linuxConsole)
        intensity_ = false;
      else if (v == 5)
        blink_ = true;
      else if (v == 25)
        blink_ = false;
      else if (v >= 30 && v <= 37)
        fg_ = Colour::indexed(v - 30);
      else if (v >= 90 && v <= 97 && options_.linuxConsole)
        fg_ = Colour::indexed(v - 90), intensity_ = true;
      else if (v >= 90 && v <= 97)
        fg_ = Colour::indexed(v - 90 + 8);
      else if (v >= 40 && v <= 47)
        bg_ = Colour::indexed(v - 40);
      else if (v >= 100 && v <= 107)
        bg_ = Colour::indexed(v - 100 + 8);
      else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
        (v == 38 ? fg_ : bg_) = Colour{Colour::Kind::Rgb, 0, p[k + 2], p[k + 3], p[k + 4]};
        k += 4;
      } else
        ADD_FAILURE() << "SGR " << v;
    }
  }
  // A sixel image goes where the cursor is, and the cursor to the line below it: past the
  // region's bottom, the region scrolls.
  void sixel(const std::string& body) {
    const std::size_t raster = body.find('"');
    if (raster == std::string::npos) {
      ADD_FAILURE() << "a sixel image without its size";
      return;
    }
    std::vector<int> p = numbers(
        body.substr(raster + 1, body.find_first_not_of("0123456789;", raster + 1) - raster - 1));
    p.resize(4);
    images.push_back({'P', row_, column_, p[2], p[3]});
    const int below = row_ + (p[3] + options_.cellHeight - 1) / options_.cellHeight;
    if (row_ <= bottom_ && below > bottom_) scrollUp(below - bottom_);
    row_ = std::min(below, row_ <= bottom_ ? bottom_ : rows_);
  }
  // A kitty image goes where the cursor is; ours never move it (C=1).
  void kitty(const std::string& body) {
    if (body.empty() || body[0] != 'G') {
      ADD_FAILURE() << "an application string that is no kitty graphics";
      return;
    }
    auto keys = kittyKeys(std::string_view(body).substr(1, body.find(';') - 1));
    if (keys["a"] != "T") return;
    EXPECT_EQ(keys["C"], "1") << "a kitty image that moves the cursor";
    images.push_back({'_', row_, column_, keys.count("s") ? std::stoi(keys["s"]) : 0,
                      keys.count("v") ? std::stoi(keys["v"]) : 0});
  }
  static std::vector<int> numbers(const std::string& p) {
    std::vector<int> out;
    for (std::size_t at = 0;; ++at) {
      const std::size_t semi = std::min(p.find(';', at), p.size());
      out.push_back(semi > at ? std::stoi(p.substr(at, semi - at)) : 0);
      if (semi == p.size()) return out;
      at = semi;
    }
  }
  std::size_t controlString(std::string_view bytes, std::size_t i, char kind) {
    const std::size_t end = bytes.find("\x1b\\", i);
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "a string without its end";
      return bytes.size();
    }
    const std::string body(bytes.substr(i, end - i));
    if (onString) onString(kind, body, row_, column_);
    kind == 'P' ? sixel(body) : kitty(body);
    return end + 2;
  }
  std::size_t escape(std::string_view bytes, std::size_t i) {
    if (i < bytes.size() && bytes[i] == '>') return i + 1;  // keypad numeric
    if (i < bytes.size() && (bytes[i] == 'P' || bytes[i] == '_'))
      return controlString(bytes, i + 1, bytes[i]);
    if (i >= bytes.size() || bytes[i] != '[') {
      ADD_FAILURE() << "unknown escape";
      return i;
    }
    ++i;
    std::string prefix;
    while (i < bytes.size() && (bytes[i] == '?' || bytes[i] == '>' || bytes[i] == '<'))
      prefix += bytes[i++];
    std::vector<int> p;
    std::vector<bool> given;
    int value = 0;
    bool any = false;
    while (i < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[i])) || bytes[i] == ';')) {
      if (bytes[i] == ';') {
        p.push_back(value), given.push_back(any), value = 0, any = false;
      } else {
        value = value * 10 + (bytes[i] - '0'), any = true;
      }
      ++i;
    }
    p.push_back(value), given.push_back(any);
    std::string intermediate;
    while (i < bytes.size() && bytes[i] == ' ') intermediate += bytes[i++];
    if (i >= bytes.size()) {
      ADD_FAILURE() << "a control sequence without its end";
      return i;
    }
    const char final = bytes[i++];
    auto arg = [&](std::size_t k, int def = 1) {
      return k < p.size() && given[k] && p[k] ? p[k] : def;
    };
    if (!prefix.empty() || !intermediate.empty()) {
      const std::string mode = prefix + std::to_string(p[0]) + intermediate + final;
      if (mode == "?25h")
        cursorVisible_ = true;
      else if (mode == "?25l")
        cursorVisible_ = false;
      else if (final == 'q' || final == 'c')
        shape_ = mode;
      return i;
    }
    switch (final) {
      case 'H':
        row_ = within(arg(0), rows_, "row");
        column_ = within(arg(1), columns_, "column");
        break;
      case 'd': row_ = within(arg(0), rows_, "row"); break;
      case 'G': column_ = within(arg(0), columns_, "column"); break;
      case 'A': row_ = std::max(row_ - arg(0), row_ >= top_ ? top_ : 1); break;
      case 'B': row_ = std::min(row_ + arg(0), row_ <= bottom_ ? bottom_ : rows_); break;
      case 'C': column_ = within(column_ + arg(0), columns_, "column"); break;
      case 'D': column_ = std::max(column_ - arg(0), 1); break;
      case 'S': scrollUp(arg(0)); break;
      case 'X':
        for (int c = column_; c < column_ + arg(0) && c <= columns_; ++c) cell(row_, c) = blank();
        break;
      case 'K':
        for (int c = column_; c <= columns_; ++c) cell(row_, c) = blank();
        break;
      case 'J':
        EXPECT_EQ(p[0], 2) << "an erase of less than the whole display";
        for (auto& g : cells_) g = blank();
        break;
      case 'm': sgr(p); break;
      case 'r':
        top_ = arg(0), bottom_ = std::min(arg(1, rows_), rows_), row_ = 1, column_ = 1;
        break;
      default: ADD_FAILURE() << "CSI " << final;
    }
    return i;
  }

  Options options_;
  int rows_, columns_;
  std::vector<Cell> cells_;
  int row_ = 1, column_ = 1, top_ = 1, bottom_;
  Colour fg_, bg_;
  bool blink_ = false, intensity_ = false;
  bool cursorVisible_ = true;
  std::string shape_;
  int scrolls_ = 0, glyphs_ = 0;
};

}  // namespace testing_support
