#include "console/platform/kitty.hpp"

#include <zlib.h>

#include <algorithm>

#include "console/platform/sequences.hpp"

namespace console::platform {

namespace {

using sequences::appendCup;

constexpr int kittyChunk = 4096;  // the protocol's limit for one piece of payload

// The one deflate stream of every image, reset for each: making a stream anew costs
// more than compressing a stroke's patch. Null when zlib cannot start.
z_stream* deflater() {
  struct Stream {
    z_stream z{};
    bool ready = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK;
    ~Stream() {
      if (ready) deflateEnd(&z);
    }
  };
  static Stream stream;
  if (!stream.ready || deflateReset(&stream.z) != Z_OK) return nullptr;
  return &stream.z;
}

// The scaled picture's pixels of `area`, row by row, as RGB or, with `alpha`, RGBA where
// the pixels outside every one of `lit` are clear. zlib-compressed unless `compress` is false; rows
// are fed to zlib one at a time, so a large picture needs no buffer of its own. Empty
// when zlib cannot start.
std::vector<std::uint8_t> kittyPixels(const Picture& picture, int k, const PixelArea& area,
                                      bool alpha, const std::vector<PixelArea>& lit,
                                      bool compress) {
  const std::size_t channels = alpha ? 4 : 3;
  const int w = area.x1 - area.x0;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * channels);
  std::vector<std::uint8_t> out;
  z_stream* stream = compress ? deflater() : nullptr;
  if (compress && !stream) return out;
  z_stream& z = *stream;
  auto feed = [&](int flush) {
    std::uint8_t buffer[16384];
    int status = Z_OK;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      status = deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && status == Z_OK));
  };
  for (int y = area.y0; y < area.y1; ++y) {
    // Rows within one picture row are the same: each is made once.
    if (y == area.y0 || y % k == 0) {
      auto* at = row.data();
      for (int x = area.x0; x < area.x1; ++x, at += channels) {
        if (alpha && std::none_of(lit.begin(), lit.end(), [x, y](const PixelArea& a) {
              return x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1;
            })) {
          std::fill(at, at + channels, std::uint8_t{0});  // clear, and all zeros compress best
          continue;
        }
        const Rgb& c = pixelPalette[pixelAt(picture, x / k, y / k)];
        at[0] = c.r;
        at[1] = c.g;
        at[2] = c.b;
        if (alpha) at[3] = 255;
      }
    }
    if (!compress) {
      out.insert(out.end(), row.begin(), row.end());
      continue;
    }
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    feed(Z_NO_FLUSH);
  }
  if (compress) feed(Z_FINISH);
  return out;
}

// One command with its payload in base64, cut into the pieces the protocol allows.
void kittyCommand(std::string& out, const std::string& control,
                  const std::vector<std::uint8_t>& data) {
  const std::string payload = base64(data.data(), data.size());
  std::size_t at = 0;
  bool first = true;
  do {
    const std::size_t n = std::min<std::size_t>(kittyChunk, payload.size() - at);
    const bool more = at + n < payload.size();
    out += "\x1b_G";
    out += first ? control + "," : std::string("q=2,");
    out += more ? "m=1;" : "m=0;";
    out.append(payload, at, n);
    out += "\x1b\\";
    at += n;
    first = false;
  } while (at < payload.size());
}

// An image of `area` sent under `id` and shown at the cursor, the cursor left in place.
void kittyImage(std::string& out, const Picture& picture, int k, const PixelArea& area, bool alpha,
                const std::vector<PixelArea>& lit, int id, int z) {
  std::vector<std::uint8_t> data = kittyPixels(picture, k, area, alpha, lit, true);
  const bool compressed = !data.empty();
  if (!compressed) data = kittyPixels(picture, k, area, alpha, lit, false);
  std::string control = alpha ? "a=T,f=32" : "a=T,f=24";
  if (compressed) control += ",o=z";
  control += ",s=" + std::to_string(area.x1 - area.x0) + ",v=" + std::to_string(area.y1 - area.y0) +
             ",i=" + std::to_string(id);
  if (z != 0) control += ",z=" + std::to_string(z);
  control += ",C=1,q=2";
  kittyCommand(out, control, data);
}

void kittyDelete(std::string& out, int id) {
  out += "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
}

}  // namespace

std::string base64(const std::uint8_t* data, std::size_t size) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i < size) {
    const std::uint32_t v = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < size ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

void KittyImages::sendBase(std::string& out, const Picture& picture, int k, int id) {
  const PixelArea whole{0, 0, pixelWidth * k, pixelHeight * k};
  const std::size_t before = out.size();
  appendCup(out, 1, 1);
  kittyImage(out, picture, k, whole, false, {}, id, 0);
  baseBytes_ = out.size() - before;
}

void KittyImages::deleteAll(std::string& out) {
  kittyDelete(out, base_);
  for (const Patch& patch : patches_) kittyDelete(out, patch.id);
  patches_.clear();
  placed_ = 0;
  patchArea_ = 0;
  patchBytes_ = 0;
}

void KittyImages::fold(std::string& out, const Picture& picture, int k) {
  // The new base goes over the old one before the old one and its patches go.
  std::string deletes;
  deleteAll(deletes);
  base_ = base_ == imageId ? imageId + 1 : imageId;
  sendBase(out, picture, k, base_);
  out += deletes;
}

std::string KittyImages::repaint(const Picture& picture, int k, bool painted) {
  std::string out = "\x1b[?25l\x1b[0m\x1b[2J";
  if (painted) deleteAll(out);
  sendBase(out, picture, k, base_);
  return out;
}

std::string KittyImages::patch(const Picture& picture, int k, const PixelArea& box,
                               const PixelGeometry& geometry) {
  // A terminal was seen dropping an image as soon as a later one covers all of its cells,
  // clear pixels or not. A patch must therefore show all that an image it may cover
  // showed; the patches it covers are deleted.
  const PixelArea changed = scaled(box, k);
  if (geometry.cellWidth == 0) return patchFromCorner(picture, k, changed);
  return patchOverCells(picture, k, changed, geometry.cellWidth, geometry.cellHeight);
}

// Without a cell size a patch can only be placed where the picture starts, and which
// cells it covers is not known. So there is one patch, from that corner to the farthest
// change since the base, clear but for the changes, sent anew every time. It is folded
// before it could cover every cell of the base (cells up to 64 pixels).
std::string KittyImages::patchFromCorner(const Picture& picture, int k, const PixelArea& changed) {
  std::string out;
  const long whole = static_cast<long>(pixelWidth) * k * pixelHeight * k;
  Patch patch{placed_ % 2 ? imageId + 2 : imageId + 3, {0, 0, changed.x1, changed.y1}, {changed}};
  if (!patches_.empty()) {
    const Patch& last = patches_.front();
    patch.area.x1 = std::max(patch.area.x1, last.area.x1);
    patch.area.y1 = std::max(patch.area.y1, last.area.y1);
    patch.lit.insert(patch.lit.end(), last.lit.begin(), last.lit.end());
  }
  if (patch.area.size() * 2 > whole) {
    fold(out, picture, k);
    return out;
  }
  if (patch.lit.size() > 16) {
    // Showing more of the picture is never wrong in the newest patch; it only costs bytes.
    PixelArea all = patch.lit.front();
    for (const PixelArea& a : patch.lit)
      all = {std::min(all.x0, a.x0), std::min(all.y0, a.y0), std::max(all.x1, a.x1),
             std::max(all.y1, a.y1)};
    patch.lit = {all};
  }
  appendCup(out, 1, 1);
  kittyImage(out, picture, k, patch.area, true, patch.lit, patch.id, 1);
  if (!patches_.empty()) kittyDelete(out, patches_.front().id);
  ++placed_;
  patches_.assign(1, std::move(patch));
  return out;
}

// With a cell size the patch covers whole cells, from the one the change starts in, and
// is opaque.
std::string KittyImages::patchOverCells(const Picture& picture, int k, const PixelArea& changed,
                                        int cw, int ch) {
  std::string out;
  const long whole = static_cast<long>(pixelWidth) * k * pixelHeight * k;
  const PixelArea area = wholeCells(changed, cw, ch, pixelWidth * k, pixelHeight * k);
  const int column = area.x0 / cw + 1, row = area.y0 / ch + 1;
  // The count of patches placed is bounded too, as it gives their ids and z.
  if (patches_.size() >= static_cast<std::size_t>(mostPatches) ||
      patchArea_ + area.size() > 2 * whole || placed_ >= 1 << 20 ||
      patchBytes_ >= foldFactor * baseBytes_) {
    fold(out, picture, k);
    return out;
  }
  const int id = imageId + 4 + placed_;
  appendCup(out, row, column);
  kittyImage(out, picture, k, area, false, {}, id, 1 + placed_);
  for (auto p = patches_.begin(); p != patches_.end();) {
    if (area.contains(p->area)) {
      kittyDelete(out, p->id);
      patchArea_ -= p->area.size();
      p = patches_.erase(p);
    } else {
      ++p;
    }
  }
  ++placed_;
  patchArea_ += area.size();
  patchBytes_ += out.size();
  patches_.push_back({id, area, {}});
  return out;
}

}  // namespace console::platform
