/*
 * Builds in-memory bitmaps and loads BMP files into them, leaving every header check and all pixel
 * decoding to the decoder functions. The whole-picture path reads at most kMaxFileBytes and
 * decodes from memory. The corner path opens the file once; when it is longer than that cap, it
 * hands DecodeBmpCorner a reader over the open file, so only the bytes the corner needs are read.
 * File errors become LoadError values, keeping only a too-large problem as such.
 */
#include "alphawed/bitmap.h"

#include <stdexcept>

#include "platform/platform.h"

namespace alphawed {

Bitmap::Bitmap(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgb)
    : width_(width), height_(height), rgb_(std::move(rgb)) {
  // Formed in 64 bits so large sides cannot wrap before the comparison; a 2 by 3 bitmap needs 18
  // bytes.
  if (rgb_.size() != std::uint64_t{width_} * height_ * 3) {
    throw std::invalid_argument("Bitmap: pixel buffer does not match its size");
  }
}

Rgb Bitmap::PixelAt(std::uint32_t x, std::uint32_t y) const {
  if (x >= width_ || y >= height_) return Rgb{255, 255, 255};
  const std::uint8_t* p = Row(y) + size_t{x} * 3;
  return Rgb{p[0], p[1], p[2]};
}

namespace {

LoadResult Failure(LoadError error) { return LoadResult{std::nullopt, error}; }

LoadResult Failure(const platform::FileError& error) {
  return Failure(error.problem == platform::FileProblem::kTooLarge ? LoadError::kTooLarge
                                                                   : LoadError::kUnreadable);
}

}  // namespace

LoadResult LoadBmpFile(const std::string& path) {
  const platform::FileContents read = platform::ReadWholeFile(path, kMaxFileBytes);
  if (read.error) return Failure(read.error);
  return DecodeBmp(read.bytes);
}

LoadResult LoadBmpFile(const std::string& path, Sides corner) {
  const platform::OpenedFile opened = platform::OpenForReading(path);
  if (!opened.file) return Failure(opened.error);
  platform::InputFile& file = *opened.file;
  // A file too long to hold is read only where the corner lies.
  if (file.Size() > kMaxFileBytes) {
    return DecodeBmpCorner(
        file.Size(),
        [&file](std::uint64_t at, std::span<std::uint8_t> out) {
          return file.ReadAt(at, out.data(), out.size());
        },
        corner);
  }
  const platform::FileContents read = platform::ReadWholeFile(file, kMaxFileBytes);
  if (read.error) return Failure(read.error);
  return DecodeBmp(read.bytes, corner);
}

std::optional<Sides> ReadBmpFileSides(const std::string& path) {
  const platform::OpenedFile opened = platform::OpenForReading(path);
  if (!opened.file) return std::nullopt;
  std::uint8_t headers[kBmpHeadersBytes];
  const size_t got = opened.file->Read(headers, sizeof headers);
  // A file shorter than the headers yields a short span, which ReadBmpSides refuses rather than
  // reading past it.
  return ReadBmpSides(std::span<const std::uint8_t>(headers, got));
}

}  // namespace alphawed
