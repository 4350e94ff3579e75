/*
 * Defines deep copying, validity checks and content equality for the archive model: chunks holding
 * bytes, articles holding parts, and the archive holding articles and entries. Copies allocate
 * each optional vector at its full size and then assign element by element, turning an allocation
 * failure into an ArchiveError. Validity means every count is backed by storage at least that long
 * and every counted item is itself valid; items past a count are ignored. Equality compares only
 * counted content and relies on validity being checked first, since the item comparison indexes
 * storage without bounds checks.
 */
#include "packrat/archive/model.h"

#include <new>

#include "packrat/archive/error.h"

namespace packrat {

namespace {

// Storage that is present but shorter than its count cannot back it: such
// a model must never reach the builder, which would read past the storage.
template <typename T>
bool Backs(const std::optional<std::vector<T>>& storage, std::uint32_t count) {
  // A zero count passes even with no storage at all; otherwise 2 stored items for a count of 3
  // fail, while 5 items for a count of 3 pass, since extra items are allowed.
  return count == 0 || (storage.has_value() && storage->size() >= count);
}

template <typename T>
bool AllValid(const std::optional<std::vector<T>>& items, std::uint32_t count) {
  // Items are indexed without checks, so callers must have confirmed Backs first; a zero count
  // returns before possibly absent storage is touched.
  if (count == 0) return true;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!(*items)[i].IsValid()) return false;
  }
  return true;
}

}  // namespace

// ---- Chunk ---------------------------------------------------------------------

Chunk::Chunk(const Chunk& other) { *this = other; }

Chunk& Chunk::operator=(const Chunk& other) {
  if (this == &other) return *this;
  // Dropping the old bytes before allocating means a failed copy leaves the scalar fields already
  // copied and data empty, not the previous bytes.
  data.reset();
  id = other.id;
  tag = other.tag;
  length = other.length;
  param = other.param;
  if (other.data) {
    try {
      data.emplace(*other.data);
    } catch (const std::bad_alloc&) {
      data.reset();
      throw ArchiveError(texts::kNoMemory);
    }
  }
  return *this;
}

// Bytes beyond length are allowed; a zero length needs no storage at all.
bool Chunk::IsValid() const { return length == 0 || (data.has_value() && data->size() >= length); }

// ---- Article -------------------------------------------------------------------

Article::Article(const Article& other) { *this = other; }

Article& Article::operator=(const Article& other) {
  if (this == &other) return *this;
  parts.reset();
  magic = other.magic;
  param = other.param;
  part_count = other.part_count;
  if (other.parts) {
    try {
      // Sized from the other's storage rather than part_count, so parts stored past the count are
      // copied too.
      parts.emplace(other.parts->size());
    } catch (const std::bad_alloc&) {
      parts.reset();
      throw ArchiveError(texts::kNoMemory);
    }
    for (size_t j = 0; j < other.parts->size(); ++j) (*parts)[j] = (*other.parts)[j];
  }
  return *this;
}

// The && order matters: AllValid indexes parts unchecked and runs only once Backs has shown they
// hold part_count items.
bool Article::IsValid() const { return Backs(parts, part_count) && AllValid(parts, part_count); }

// ---- Archive -------------------------------------------------------------------

Archive::Archive(const Archive& other)
    : header_word(other.header_word), article_count(other.article_count), entry_count(other.entry_count) {
  try {
    // Both vectors are allocated before any element is copied; only an allocation failure here
    // becomes an ArchiveError, while element copies below throw on their own.
    if (other.articles) articles.emplace(other.articles->size());
    if (other.entries) entries.emplace(other.entries->size());
  } catch (const std::bad_alloc&) {
    throw ArchiveError(texts::kNoMemory);
  }
  if (articles) {
    for (size_t i = 0; i < articles->size(); ++i) (*articles)[i] = (*other.articles)[i];
  }
  if (entries) {
    for (size_t k = 0; k < entries->size(); ++k) (*entries)[k] = (*other.entries)[k];
  }
}

Archive& Archive::operator=(const Archive& other) {
  if (this != &other) {
    // The complete copy is built before this object changes, so a throw while copying leaves it as
    // it was.
    Archive copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool Archive::IsValid() const {
  // Backing is checked first for both lists because AllValid below dereferences the storage
  // without checks.
  if (!Backs(articles, article_count) || !Backs(entries, entry_count)) return false;
  return AllValid(articles, article_count) && AllValid(entries, entry_count);
}

// ---- Equality (content only: what a round trip must preserve) -----------------

namespace {
template <typename T>
bool SameItems(const std::optional<std::vector<T>>& a, const std::optional<std::vector<T>>& b,
               std::uint32_t count) {
  // Precondition: both sides hold at least count items; each caller establishes this through equal
  // counts and IsValid.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!((*a)[i] == (*b)[i])) return false;
  }
  return true;
}
}  // namespace

bool operator==(const Chunk& a, const Chunk& b) {
  if (a.id != b.id || a.tag != b.tag || a.length != b.length || a.param != b.param) return false;
  // A zero-length chunk compares equal whatever its storage holds or lacks.
  if (a.length == 0) return true;
  // With a nonzero length, a side without data equals only another side without data.
  if (!a.data || !b.data) return a.data.has_value() == b.data.has_value();
  // Only the first length bytes are compared; differing trailing bytes do not make chunks unequal.
  return std::equal(a.data->begin(), a.data->begin() + a.length, b.data->begin(), b.data->begin() + b.length);
}

bool operator==(const Article& a, const Article& b) {
  if (a.magic != b.magic || a.param != b.param || a.part_count != b.part_count) return false;
  // An invalid article equals another only by whether both have or both lack parts; the counted
  // items are not compared then.
  if (!a.IsValid() || !b.IsValid()) return a.parts.has_value() == b.parts.has_value();
  return SameItems(a.parts, b.parts, a.part_count);
}

bool operator==(const Archive& a, const Archive& b) {
  if (a.header_word != b.header_word || a.article_count != b.article_count ||
      a.entry_count != b.entry_count) {
    return false;
  }
  // Unlike an article, an invalid archive never compares equal, not even to itself.
  if (!a.IsValid() || !b.IsValid()) return false;
  return SameItems(a.articles, b.articles, a.article_count) && SameItems(a.entries, b.entries, a.entry_count);
}

}  // namespace packrat
