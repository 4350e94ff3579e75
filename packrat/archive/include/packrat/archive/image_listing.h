// What an image holds, read without copying its blocks: for images too
// large to hold in memory twice, read from wherever they lie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "packrat/archive/model.h"

namespace packrat {

// An image read in pieces.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads `count` bytes from `offset`, inside Size(); raises an ArchiveError
  // when it cannot.
  virtual void Read(std::uint64_t offset, std::uint8_t* destination, std::size_t count) = 0;
};

struct ImageListing {
  // Every descriptor as ParseImage reads it; no chunk carries data.
  Archive archive;
  // Where each chunk's block starts in the image, in the order of the
  // parts of each article, then the data entries.
  std::vector<std::uint64_t> places;
};

// Reads the records of an image with ParseImage's checks and texts: an
// image ParseImage refuses is refused, and every block lies inside the image.
ImageListing ListImage(ImageReader& reader);

}  // namespace packrat
