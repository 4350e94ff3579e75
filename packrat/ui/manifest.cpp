#include "manifest.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>

#include "packrat/archive/error.h"
#include "printable.h"

namespace packrat::manifest {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// ---- Writing -------------------------------------------------------------

// One chunk as one line of JSON, keys in the order a reader expects them.
std::string ChunkLine(const Chunk& chunk, const std::string* file, std::uint32_t crc) {
  OrderedJson line;
  line["id"] = Hex32(chunk.id);
  line["tag"] = chunk.tag;
  line["param"] = Hex32(chunk.param);
  if (file != nullptr) {
    line["file"] = *file;
  } else {
    line["length"] = chunk.length;
    line["crc32"] = Hex32(crc);
  }
  return line.dump();
}

std::string Quoted(std::uint32_t value) { return "\"" + Hex32(value) + "\""; }

// Laid out by hand so that each chunk takes one line: a manifest of a few
// hundred chunks stays easy to read and to edit.
std::string Compose(const Archive& archive, const std::vector<std::string>* files,
                    const std::vector<std::uint32_t>* crcs) {
  std::size_t next = 0;
  auto chunk_line = [&](const Chunk& chunk) {
    const std::size_t n = next++;
    return ChunkLine(chunk, files != nullptr ? &(*files)[n] : nullptr, crcs != nullptr ? (*crcs)[n] : 0);
  };
  std::string text = "{\n";
  text += "  \"format\": " + Json(kFormat).dump() + ",\n";
  text += "  \"version\": " + std::to_string(kVersion) + ",\n";
  text += "  \"header_word\": " + Quoted(archive.header_word) + ",\n";
  text += "  \"articles\": [";
  const std::size_t article_count = archive.articles ? archive.articles->size() : 0;
  for (std::size_t a = 0; a < article_count; ++a) {
    const Article& article = (*archive.articles)[a];
    text += a == 0 ? "\n" : ",\n";
    text += "    { \"param\": " + Quoted(article.param) + ", \"parts\": [";
    const std::size_t part_count = article.parts ? article.parts->size() : 0;
    for (std::size_t p = 0; p < part_count; ++p) {
      text += p == 0 ? "\n" : ",\n";
      text += "      " + chunk_line((*article.parts)[p]);
    }
    text += part_count == 0 ? "] }" : "\n    ] }";
  }
  text += article_count == 0 ? "],\n" : "\n  ],\n";
  text += "  \"entries\": [";
  const std::size_t entry_count = archive.entries ? archive.entries->size() : 0;
  for (std::size_t e = 0; e < entry_count; ++e) {
    text += e == 0 ? "\n" : ",\n";
    text += "    " + chunk_line((*archive.entries)[e]);
  }
  text += entry_count == 0 ? "]\n" : "\n  ]\n";
  text += "}\n";
  return text;
}

// ---- Reading -------------------------------------------------------------

// Long tokens (a pasted number of 400 digits) are cut in messages.
std::string Shown(std::string_view token) {
  constexpr std::size_t kMost = 40;
  if (token.size() <= kMost) return Printable(token);
  return Printable(token.substr(0, kMost)) + "... (" + std::to_string(token.size()) + " characters)";
}

std::string Join(const std::string& where, const std::string& key) {
  return where.empty() ? key : where + "." + key;
}

// Line and column of a byte offset, columns counted in characters.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

Position PositionOf(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  Position position;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  for (std::size_t i = line_start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++position.column;
  }
  return position;
}

// A whole number written with a fraction or an exponent ("1e3", "7.0"),
// worked out from its digits so that no rounding can make a fraction whole.
// nullopt when it is not a whole number; UINT64_MAX when it is too large.
std::optional<std::uint64_t> WholeFromDecimal(std::string_view raw) {
  if (raw.empty() || raw.front() == '-') {
    // A negative whole number is still whole; the range check refuses it.
    if (raw.size() > 1 && raw.front() == '-') {
      const auto magnitude = WholeFromDecimal(raw.substr(1));
      if (!magnitude) return std::nullopt;
      if (*magnitude == 0) return 0;
      return UINT64_MAX;
    }
    return std::nullopt;
  }
  std::string digits;
  long long point = -1;  // digits before the decimal point
  std::size_t i = 0;
  for (; i < raw.size() && raw[i] != 'e' && raw[i] != 'E'; ++i) {
    if (raw[i] == '.') {
      point = static_cast<long long>(digits.size());
    } else {
      digits += raw[i];
    }
  }
  if (point < 0) point = static_cast<long long>(digits.size());
  long long exponent = 0;
  if (i < raw.size()) {
    bool negative = false;
    std::size_t j = i + 1;
    if (j < raw.size() && (raw[j] == '+' || raw[j] == '-')) negative = raw[j++] == '-';
    for (; j < raw.size(); ++j) exponent = std::min<long long>(exponent * 10 + (raw[j] - '0'), 1'000'000);
    if (negative) exponent = -exponent;
  }
  const long long whole_digits = point + exponent;
  // Every digit past the whole part must be zero.
  for (long long d = std::max<long long>(whole_digits, 0); d < static_cast<long long>(digits.size()); ++d) {
    if (digits[static_cast<std::size_t>(d)] != '0') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto count = static_cast<long long>(digits.size());
  for (long long d = 0; d < whole_digits; ++d) {
    // Past the written digits come zeros: a zero stays zero, anything else
    // overflows within twenty of them.
    if (d >= count && value == 0) break;
    const int digit = d < count ? digits[static_cast<std::size_t>(d)] - '0' : 0;
    if (value > (UINT64_MAX - 9) / 10) return UINT64_MAX;
    value = value * 10 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// "0x" and hexadecimal digits, as the program writes ids and params.
std::optional<std::uint64_t> FromHex(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text.substr(2)) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value > (UINT64_MAX >> 4) ? UINT64_MAX : value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// The names of a chunk file's path, or the problem that makes it one that
// could reach outside the folder on either system, or name a file other
// than the one written. Links are a matter of the disk and are checked when
// the file is read.
std::string PathProblem(const std::string& path, std::vector<std::string>* names) {
  if (path.empty()) return "the path is empty";
  const std::string shown = Printable(path);
  for (const char c : path) {
    // A NUL would end the name early on the disk; other control characters
    // make names no user can type or see.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return shown + " holds a control character, which no file name may hold";
  }
  if (path.front() == '/') return shown + " is an absolute path, not one inside the folder";
  if (path.find('\\') != std::string::npos) return shown + " holds a backslash; names are separated by /";
  if (path.find(':') != std::string::npos)
    return shown + " holds a colon, which Windows reads as a drive or a stream";
  std::size_t start = 0;
  std::size_t count = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view name = std::string_view(path).substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") return shown + " leaves the folder through ..";
    // Windows drops trailing dots and spaces from a name, so "a." would
    // quietly be "a" there, and ". ." something else again.
    if (name.back() == '.' || name.back() == ' ')
      return shown + ": the name \"" + Printable(name) + "\" ends in a dot or a space";
    ++count;
    if (names != nullptr) names->emplace_back(name);
  }
  if (count == 0) return shown + " names the folder itself, not a file";
  return {};
}

// What the next value must be.
enum class Shape {
  kRoot,      // the whole document: an object
  kArticles,  // an array of articles
  kArticle,   // an object: param, parts
  kChunks,    // an array of chunks
  kChunk,     // an object: id, tag, param, file
  kFormat,    // the format's name
  kVersion,   // the format's version
  kWord,      // 0..4294967295, a number or "0x..."
  kTag,       // 0..255, a number or "0x..."
  kFile,      // a chunk file's path
};

struct Key {
  const char* name;
  Shape shape;
};

constexpr Key kRootKeys[] = {{"format", Shape::kFormat},
                             {"version", Shape::kVersion},
                             {"header_word", Shape::kWord},
                             {"articles", Shape::kArticles},
                             {"entries", Shape::kChunks}};
constexpr Key kArticleKeys[] = {{"param", Shape::kWord}, {"parts", Shape::kChunks}};
constexpr Key kChunkKeys[] = {
    {"id", Shape::kWord}, {"tag", Shape::kTag}, {"param", Shape::kWord}, {"file", Shape::kFile}};

std::span<const Key> KeysOf(Shape shape) {
  switch (shape) {
    case Shape::kRoot:
      return kRootKeys;
    case Shape::kArticle:
      return kArticleKeys;
    default:
      return kChunkKeys;
  }
}

// An object or array being read.
struct Frame {
  Shape shape;
  unsigned seen = 0;      // objects: the keys read so far, one bit each
  int key = -1;           // objects: the key whose value comes next
  std::size_t count = 0;  // arrays: elements begun so far
};

// The refusal a reader stops at.
struct Stop {
  std::size_t offset;
  std::string where;
  std::string problem;
};

// Reads the manifest as the parser goes, straight into the model: nothing
// but the model is built, whatever the size of the text, and each problem
// is found with the parser standing on it.
class Reader final : public nlohmann::json_sax<Json> {
 public:
  Reader(std::string_view text, const char* const& cursor) : text_(text), cursor_(cursor) {}

  Manifest manifest;
  std::optional<Stop> stop;

  bool null() override { return Found("null", End(4)); }
  bool boolean(bool value) override { return Found(value ? "true" : "false", End(value ? 4 : 5)); }
  bool number_integer(number_integer_t value) override {
    return Number(std::to_string(value), value < 0 ? UINT64_MAX : static_cast<std::uint64_t>(value));
  }
  bool number_unsigned(number_unsigned_t value) override { return Number(std::to_string(value), value); }
  bool number_float(number_float_t, const string_t& raw) override {
    const std::optional<std::uint64_t> whole = WholeFromDecimal(raw);
    if (!whole) {
      Slot slot = Next(NumberStart());
      if (!slot.ok) return false;
      if (slot.shape == Shape::kWord || slot.shape == Shape::kTag || slot.shape == Shape::kVersion)
        return Refuse(slot, Shown(raw) + " is not a whole number");
      return Mismatch(slot, "a number");
    }
    return Number(raw, *whole);
  }
  bool string(string_t& value) override {
    Slot slot = Next(StringStart());
    if (!slot.ok) return false;
    switch (slot.shape) {
      case Shape::kFormat:
        if (value != kFormat) return Refuse(slot, "\"" + Shown(value) + "\" is not \"" + kFormat + "\"");
        return Done();
      case Shape::kWord:
      case Shape::kTag: {
        const std::optional<std::uint64_t> hex = FromHex(value);
        if (!hex) {
          return Refuse(slot, "\"" + Shown(value) +
                                  "\" is neither a whole number nor \"0x\" followed by hexadecimal digits");
        }
        return Store(slot, Shown(value), *hex);
      }
      case Shape::kFile: {
        const std::string problem = PathProblem(value, nullptr);
        if (!problem.empty()) return Refuse(slot, problem);
        const Position at = PositionOf(slot.offset);
        ChunkFile& file = manifest.files.back();
        file.path = std::move(value);
        file.line = at.line;
        file.column = at.column;
        return Done();
      }
      default:
        return Mismatch(slot, "a string");
    }
  }
  bool binary(binary_t&) override { return Found("binary data", Cursor()); }

  bool start_object(std::size_t) override {
    Slot slot = Next(Cursor() - 1);
    if (!slot.ok) return false;
    switch (slot.shape) {
      case Shape::kRoot:
        break;
      case Shape::kArticle: {
        Archive& archive = manifest.archive;
        archive.articles->emplace_back();
        Article& article = archive.articles->back();
        article.magic = Article::kMagic;
        article.parts.emplace();
        break;
      }
      case Shape::kChunk: {
        ChunkFile file;
        Archive& archive = manifest.archive;
        if (InArticle()) {
          Article& article = archive.articles->back();
          file.article = static_cast<long long>(archive.articles->size() - 1);
          file.index = article.parts->size();
          article.parts->emplace_back();
        } else {
          file.index = archive.entries->size();
          archive.entries->emplace_back();
        }
        manifest.files.push_back(std::move(file));
        break;
      }
      default:
        return Mismatch(slot, "an object");
    }
    stack_.push_back({slot.shape});
    return true;
  }

  bool key(string_t& name) override {
    Frame& frame = stack_.back();
    const std::span<const Key> keys = KeysOf(frame.shape);
    const std::size_t start = StringStart();
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (name != keys[k].name) continue;
      if ((frame.seen & (1u << k)) != 0) {
        // The last of two values would win without a word, and a second
        // "articles" would drop every article before it.
        return Refuse(start, Path(), "the key \"" + name + "\" appears twice in one object");
      }
      frame.seen |= 1u << k;
      frame.key = static_cast<int>(k);
      return true;
    }
    // A misspelt key would otherwise be dropped without a word and its value lost.
    return Refuse(start, Join(Path(), Shown(name)), "unknown key");
  }

  bool end_object() override {
    const Frame& frame = stack_.back();
    const std::span<const Key> keys = KeysOf(frame.shape);
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if ((frame.seen & (1u << k)) == 0)
        return Refuse(Cursor() - 1, Path(), std::string("missing key \"") + keys[k].name + "\"");
    }
    if (frame.shape == Shape::kArticle) {
      Article& article = manifest.archive.articles->back();
      if (!Count(article.parts->size(), article.part_count)) return false;
    }
    stack_.pop_back();
    return Done();
  }

  bool start_array(std::size_t) override {
    Slot slot = Next(Cursor() - 1);
    if (!slot.ok) return false;
    Archive& archive = manifest.archive;
    switch (slot.shape) {
      case Shape::kArticles:
        archive.articles.emplace();
        break;
      case Shape::kChunks:
        if (!InArticle()) archive.entries.emplace();
        break;
      default:
        return Mismatch(slot, "an array");
    }
    stack_.push_back({slot.shape});
    return true;
  }

  bool end_array() override {
    const Shape shape = stack_.back().shape;
    stack_.pop_back();
    Archive& archive = manifest.archive;
    if (shape == Shape::kArticles && !Count(archive.articles->size(), archive.article_count)) return false;
    if (shape == Shape::kChunks && !InArticle() && !Count(archive.entries->size(), archive.entry_count))
      return false;
    return Done();
  }

  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) override {
    stop = SyntaxStop(position, last_token, error);
    return false;
  }

  // The model's words, once the whole text has been read.
  void Finish() {
    Archive& archive = manifest.archive;
    archive.header_word = header_word_;
  }

 private:
  // Where the next value goes and what it must be.
  struct Slot {
    bool ok = false;
    Shape shape = Shape::kRoot;
    std::size_t offset = 0;
  };

  std::size_t Cursor() const { return static_cast<std::size_t>(cursor_ - text_.data()); }
  std::size_t End(std::size_t length) const { return Cursor() >= length ? Cursor() - length : 0; }

  // The parser has read a string's closing quote: its opening one.
  std::size_t StringStart() const {
    std::size_t at = Cursor() >= 2 ? Cursor() - 2 : 0;
    while (at > 0) {
      if (text_[at] == '"') {
        std::size_t slashes = 0;
        while (slashes < at && text_[at - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 0) break;
      }
      --at;
    }
    return at;
  }

  // The parser has read one character past a number, unless the text ends there.
  std::size_t NumberStart() const {
    auto in_number = [](char c) {
      return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    };
    std::size_t at = Cursor();
    if (at > 0 && !in_number(text_[at - 1])) --at;
    while (at > 0 && in_number(text_[at - 1])) --at;
    return at;
  }

  Position PositionOf(std::size_t offset) {
    // The parse moves forward, so the text is counted once in all, even
    // when it is all on one line.
    if (offset < counted_) return manifest::PositionOf(text_, offset);
    for (; counted_ < offset && counted_ < text_.size(); ++counted_) {
      if (text_[counted_] == '\n') {
        ++line_;
        column_ = 1;
      } else if ((static_cast<unsigned char>(text_[counted_]) & 0xC0) != 0x80) {
        ++column_;
      }
    }
    return {line_, column_};
  }

  bool InArticle() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->shape == Shape::kArticle) return true;
      if (it->shape == Shape::kRoot) return false;
    }
    return false;
  }

  // The key of the value about to be read, as a message names it.
  std::string Path() const {
    std::string path;
    for (const Frame& frame : stack_) {
      if (frame.shape == Shape::kArticles || frame.shape == Shape::kChunks) {
        if (frame.count > 0) path += "[" + std::to_string(frame.count - 1) + "]";
      } else if (frame.key >= 0) {
        path = Join(path, KeysOf(frame.shape)[static_cast<std::size_t>(frame.key)].name);
      }
    }
    return path;
  }

  Slot Next(std::size_t offset) {
    Slot slot;
    slot.offset = offset;
    if (stack_.empty()) {
      if (started_) {
        Refuse(offset, "", "there is more after the end of the document");
        return slot;
      }
      started_ = true;
      slot.shape = Shape::kRoot;
    } else {
      Frame& frame = stack_.back();
      if (frame.shape == Shape::kArticles || frame.shape == Shape::kChunks) {
        ++frame.count;
        slot.shape = frame.shape == Shape::kArticles ? Shape::kArticle : Shape::kChunk;
      } else {
        slot.shape = KeysOf(frame.shape)[static_cast<std::size_t>(frame.key)].shape;
      }
    }
    slot.ok = true;
    return slot;
  }

  // A value is complete: the object it belongs to waits for its next key.
  bool Done() {
    if (!stack_.empty() && stack_.back().shape != Shape::kArticles && stack_.back().shape != Shape::kChunks)
      stack_.back().key = -1;
    return true;
  }

  bool Refuse(std::size_t offset, const std::string& where, const std::string& problem) {
    if (!stop) stop = Stop{offset, where, problem};
    return false;
  }
  bool Refuse(const Slot& slot, const std::string& problem) { return Refuse(slot.offset, Path(), problem); }

  static const char* Expected(Shape shape) {
    switch (shape) {
      case Shape::kRoot:
      case Shape::kArticle:
      case Shape::kChunk:
        return "an object";
      case Shape::kArticles:
      case Shape::kChunks:
        return "an array";
      case Shape::kFormat:
      case Shape::kFile:
        return "a string";
      default:
        return "a whole number";
    }
  }

  bool Mismatch(const Slot& slot, const std::string& found) {
    return Refuse(slot, std::string("expected ") + Expected(slot.shape) + ", found " + found);
  }

  bool Found(const std::string& kind, std::size_t offset) {
    Slot slot = Next(offset);
    if (!slot.ok) return false;
    return Mismatch(slot, kind);
  }

  bool Number(const std::string& shown, std::uint64_t value) {
    Slot slot = Next(NumberStart());
    if (!slot.ok) return false;
    if (slot.shape != Shape::kWord && slot.shape != Shape::kTag && slot.shape != Shape::kVersion)
      return Mismatch(slot, "a whole number");
    return Store(slot, Shown(shown), value);
  }

  bool Store(const Slot& slot, const std::string& shown, std::uint64_t value) {
    const std::uint64_t most = slot.shape == Shape::kTag ? UINT8_MAX : UINT32_MAX;
    if (value > most) return Refuse(slot, shown + " is not 0.." + std::to_string(most));
    const auto word = static_cast<std::uint32_t>(value);
    if (slot.shape == Shape::kVersion) {
      if (word != static_cast<std::uint32_t>(kVersion)) {
        return Refuse(slot, std::to_string(word) + " is not supported; this program reads version " +
                                std::to_string(kVersion));
      }
      return Done();
    }
    const Frame& frame = stack_.back();
    const std::string_view key = KeysOf(frame.shape)[static_cast<std::size_t>(frame.key)].name;
    Archive& archive = manifest.archive;
    if (frame.shape == Shape::kRoot) {
      header_word_ = word;
    } else if (frame.shape == Shape::kArticle) {
      archive.articles->back().param = word;
    } else {
      Chunk& chunk = InArticle() ? archive.articles->back().parts->back() : archive.entries->back();
      if (key == "id") chunk.id = word;
      if (key == "tag") chunk.tag = static_cast<std::uint8_t>(word);
      if (key == "param") chunk.param = word;
    }
    return Done();
  }

  // A count that the model keeps in 32 bits.
  bool Count(std::size_t size, std::uint32_t& count) {
    if (size > UINT32_MAX) return Refuse(Cursor() - 1, Path(), "too many elements");
    count = static_cast<std::uint32_t>(size);
    return true;
  }

  Stop SyntaxStop(std::size_t position, const std::string& token, const nlohmann::detail::exception& error);

  std::string_view text_;
  const char* const& cursor_;
  std::vector<Frame> stack_;
  bool started_ = false;
  std::uint32_t header_word_ = 0;
  std::size_t counted_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 1;
};

// What a token name of the parser means to a user.
std::string TokenWords(std::string_view name) {
  if (name == "number literal") return "a number";
  if (name == "string literal") return "a string";
  if (name == "true literal") return "true";
  if (name == "false literal") return "false";
  if (name == "null literal") return "null";
  if (name == "end of input") return "the end of the file";
  if (name == "'[', '{', or a literal") return "a value";
  return std::string(name);
}

Stop Reader::SyntaxStop(std::size_t position, const std::string& token,
                        const nlohmann::detail::exception& error) {
  // The parser stands one character past the token it could not take, and
  // that may already be on the next line: point at the token itself.
  std::size_t at = std::min(position == 0 ? 0 : position - 1, text_.empty() ? 0 : text_.size() - 1);
  while (at > 0 && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\r' || text_[at] == '\n')) --at;
  std::string problem;
  const std::string message = error.what();
  std::string detail = message.substr(std::min(
      message.size(), message.find(" - ") == std::string::npos ? message.size() : message.find(" - ") + 3));
  if (const std::size_t last_read = detail.find("; last read: "); last_read != std::string::npos)
    detail.erase(last_read);
  const char stopped_at = position > 0 && position <= text_.size() ? text_[position - 1] : '\0';
  if (error.id == 406) {
    // A number beyond the range of the parser's own types: point at its start.
    problem = Shown(token) + " is far too large a number";
    while (at > 0 && text_[at - 1] != ':' && text_[at - 1] != '[' && text_[at - 1] != ',' &&
           text_[at - 1] != ' ' && text_[at - 1] != '\n' && text_[at - 1] != '\t')
      --at;
  } else if (stopped_at == '/' || stopped_at == '#') {
    problem = "comments are not allowed in archive.json";
  } else if (detail.find("UTF-8") != std::string::npos || detail.find("BOM") != std::string::npos) {
    problem = "the text is not UTF-8; save archive.json as UTF-8";
    // The parser stops at the byte after the one that began the bad sequence.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
    if (at > 0 && byte(at) < 0x80 && byte(at - 1) >= 0x80) --at;
    while (at > 0 && (byte(at) & 0xC0) == 0x80) --at;
  } else if (detail.starts_with("invalid string: ")) {
    problem = "a string " + detail.substr(16);
    if (detail.find("missing closing quote") != std::string::npos) problem = "a string has no closing quote";
  } else if (stopped_at == '\'') {
    problem = "strings are written in double quotes, not single ones";
  } else if (detail.starts_with("unexpected ")) {
    const std::size_t expected = detail.find("; expected ");
    const std::string found =
        detail.substr(11, expected == std::string::npos ? std::string::npos : expected - 11);
    // A comma before a closing bracket: the parser names the bracket.
    std::size_t before = at;
    while (before > 0 && (text_[before - 1] == ' ' || text_[before - 1] == '\t' ||
                          text_[before - 1] == '\r' || text_[before - 1] == '\n'))
      --before;
    if ((found == "'}'" || found == "']'") && before > 0 && text_[before - 1] == ',') {
      problem = "a comma before " + found.substr(1, 1) + " is not allowed; remove it";
    } else if (expected != std::string::npos && detail.substr(expected + 11) == "end of input") {
      problem = "found " + TokenWords(found) + " after the end of the document";
    } else {
      problem = "found " + TokenWords(found);
      if (expected != std::string::npos)
        problem += " where " + TokenWords(detail.substr(expected + 11)) + " belongs";
    }
    if (found == "end of input") problem = "the file ends before the document does; a } or ] may be missing";
  } else {
    problem = "found " + Shown(token) +
              ", which is no JSON value (write numbers, \"strings\", true, false or null)";
    if (detail.starts_with("invalid number")) problem = Shown(token) + " is not a number";
  }
  return Stop{at, "", problem};
}

// A pointer into the text that tells the reader how far the parser has
// read, so every problem gets its line and column.
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
  reference operator*() const { return *at_; }
  TrackedIterator& operator++() {
    *cursor_ = ++at_;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedIterator& other) const { return at_ == other.at_; }
  bool operator!=(const TrackedIterator& other) const { return at_ != other.at_; }

 private:
  const char* at_;
  const char** cursor_;
};

}  // namespace

std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(value));
  return text;
}

std::string ChunkFile::Where() const {
  const std::string chunk =
      article < 0 ? "entries[" + std::to_string(index) + "]"
                  : "articles[" + std::to_string(article) + "].parts[" + std::to_string(index) + "]";
  return chunk + ".file";
}

std::string Problem(std::uint32_t line, std::uint32_t column, const std::string& where,
                    const std::string& problem) {
  return std::string(kFileName) + ": line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": " + (where.empty() ? "" : where + ": ") + problem;
}

std::string Write(const Archive& archive, const std::vector<std::string>& files) {
  return Compose(archive, &files, nullptr);
}

std::string Describe(const Archive& archive, const std::vector<std::uint32_t>& crcs) {
  return Compose(archive, nullptr, &crcs);
}

std::vector<std::string> PathNames(const std::string& path) {
  std::vector<std::string> names;
  PathProblem(path, &names);
  return names;
}

Manifest Read(std::string_view text) {
  // Editors that save "Unicode" write UTF-16, whose every other byte of
  // plain text is zero: say so rather than report a stray character.
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 1u; };
  if ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF) || byte(0) == 0 ||
      byte(1) == 0) {
    throw ArchiveError(Problem(1, 1, "", "the text is UTF-16 or binary; save archive.json as UTF-8"));
  }
  const char* cursor = text.data();
  Reader reader(text, cursor);
  try {
    const TrackedIterator first(text.data(), &cursor);
    const TrackedIterator last(text.data() + text.size(), &cursor);
    const bool read = Json::sax_parse(first, last, &reader, nlohmann::detail::input_format_t::json, true);
    if (!read && !reader.stop) reader.stop = Stop{text.size(), "", "the document is incomplete"};
  } catch (const nlohmann::json::exception& error) {
    // The parser reports through the reader; anything it raises instead is
    // still the text's fault, and still one line.
    reader.stop = Stop{static_cast<std::size_t>(cursor - text.data()), "", Shown(error.what())};
  }
  if (reader.stop) {
    const Position at = PositionOf(text, reader.stop->offset);
    throw ArchiveError(Problem(at.line, at.column, reader.stop->where, reader.stop->problem));
  }
  reader.Finish();
  return std::move(reader.manifest);
}

}  // namespace packrat::manifest
