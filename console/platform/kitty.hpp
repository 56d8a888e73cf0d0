// The picture in the kitty graphics protocol. Pure.
//
// Only the protocol's static part is used: whole images, placed at the cursor, and
// deleted. Editing an image's frame in place belongs to its animation part, which some
// terminals that answer the graphics query lack (they show the first image and never an
// edit), and no query tells. So a stroke goes out as a small image of its own placed
// over the base at the patch's cell; now and then the base is sent anew and the patches
// deleted, so that placements do not pile up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/platform/pixels.hpp"

namespace console::platform {

// Base64 of bytes (the kitty payload).
std::string base64(const std::uint8_t* data, std::size_t size);

class KittyImages {
 public:
  // The base image takes this id or the next; stroke patches the ids after them.
  static constexpr int imageId = 7319;
  // Patches placed over the base before they are folded back into it; they are folded
  // sooner when together they are twice as large as the picture, or once the patches
  // sent since the base have cost this many times the base's bytes, so that folds cost
  // the same share of the bytes however full the picture is.
  static constexpr int mostPatches = 256;
  static constexpr int foldFactor = 32;

  // The whole picture at scale k on a cleared window, what was shown before deleted.
  std::string repaint(const Picture& picture, int k, bool painted);
  // The pixels of `box` changed: a patch over them, or the base anew.
  std::string patch(const Picture& picture, int k, const PixelArea& box,
                    const PixelGeometry& geometry);
  // Every image deleted.
  void deleteAll(std::string& out);

 private:
  struct Patch {
    int id;
    PixelArea area;
    std::vector<PixelArea> lit;  // the pixels it sets where it is clear elsewhere
  };

  std::string patchFromCorner(const Picture& picture, int k, const PixelArea& changed);
  std::string patchOverCells(const Picture& picture, int k, const PixelArea& changed, int cw,
                             int ch);
  void sendBase(std::string& out, const Picture& picture, int k, int id);
  void fold(std::string& out, const Picture& picture, int k);

  // The base image's id, the patch images placed over it, oldest first, the number
  // placed since the base was sent (their ids and z), and the pixels they cover.
  int base_ = imageId;
  std::vector<Patch> patches_;
  int placed_ = 0;
  long patchArea_ = 0;
  std::size_t baseBytes_ = 0;   // what the base cost
  std::size_t patchBytes_ = 0;  // what the patches placed over it cost
};

}  // namespace console::platform
