#include "skinferry/screen.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/platform.h"

namespace skinferry {

namespace {

// Code page 437 double-line box characters.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8', kBottomRight = '\xBC';
constexpr char kTeeLeft = '\xCC', kTeeRight = '\xB9', kHorizontal = '\xCD', kVertical = '\xBA';

constexpr int kBoxLeft = 9, kBoxRight = 70, kBoxTop = 12, kBoxBottom = 23;
constexpr int kLabelColumn = 10;

constexpr const char* kInfoLabel = "Info:";
constexpr const char* kBmpLabel = "BMP file:";
constexpr const char* kAlphaLabel = "Alpha BMP file:";
constexpr const char* kTgaLabel = "TGA file:";
constexpr const char* kPtxLabel = "PTX file:";
constexpr const char* kPercentLabel = "Prosent done of converting files:";

constexpr int kHighestCountedBitmap = 249;

// At most the message row's width in bytes, never ending inside a UTF-8
// character (a cut one would show as a stray sign).
std::string CutToWidth(std::string text) {
  const auto width = static_cast<size_t>(kMessageWidth);
  if (text.size() <= width) return text;
  size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// One character of a text: where it starts, its length in bytes, its columns.
struct Glyph {
  size_t start;
  size_t length;
  int columns;
};

int CodePointColumns(char32_t c) {
  // Combining marks, zero-width joiners and variation selectors sit on the
  // character before them.
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F) ||
      (c >= 0x20D0 && c <= 0x20FF)) {
    return 0;
  }
  // East Asian wide and full-width forms, and the emoji blocks.
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
      (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x1F680 && c <= 0x1F6FF) || (c >= 0x20000 && c <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

// Splits a text into characters. A byte that does not begin a well-formed
// UTF-8 sequence stands alone, one column wide.
std::vector<Glyph> Glyphs(const std::string& text) {
  std::vector<Glyph> glyphs;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    char32_t c = lead;
    if (lead >= 0xC2 && lead <= 0xF4) {
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      c = lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        if ((next & 0xC0) != 0x80) {
          length = 1;
          break;
        }
        c = (c << 6) | (next & 0x3F);
      }
      if (length == 1) c = lead;
    }
    glyphs.push_back({i, length, length == 1 && lead >= 0x80 ? 1 : CodePointColumns(c)});
    i += length;
  }
  return glyphs;
}

std::string Rule(char left, char right) {
  std::string line(static_cast<size_t>(kBoxRight - kBoxLeft + 1), kHorizontal);
  line.front() = left;
  line.back() = right;
  return line;
}

}  // namespace

int ScreenColumns(const std::string& text) {
  int columns = 0;
  for (const Glyph& glyph : Glyphs(text)) columns += glyph.columns;
  return columns;
}

std::string ShortenInMiddle(const std::string& text, int columns) {
  const std::vector<Glyph> glyphs = Glyphs(text);
  int total = 0;
  for (const Glyph& glyph : glyphs) total += glyph.columns;
  if (total <= columns) return text;
  static constexpr int kEllipsis = 3;
  if (columns < kEllipsis) return std::string(static_cast<size_t>(std::max(columns, 0)), '.');
  // The end gets the larger half: it holds the file name.
  const int room = columns - kEllipsis;
  int head_room = room / 2;
  size_t head = 0;
  while (head < glyphs.size() && glyphs[head].columns <= head_room) head_room -= glyphs[head++].columns;
  int tail_room = room - (room / 2 - head_room);
  size_t tail = glyphs.size();
  while (tail > head && glyphs[tail - 1].columns <= tail_room) tail_room -= glyphs[--tail].columns;
  const size_t head_end = head == 0 ? 0 : glyphs[head - 1].start + glyphs[head - 1].length;
  const size_t tail_start = tail == glyphs.size() ? text.size() : glyphs[tail].start;
  return text.substr(0, head_end) + "..." + text.substr(tail_start);
}

void Screen::PrintAt(int column, int row, const std::string& text) { host_.WriteAt(column, row, text); }

void Screen::PrintNameAt(int column, int row, const std::string& prefix, const std::string& name) {
  if (!IsScreen()) return PrintAt(column, row, prefix + name);
  const int room = kScreenColumns - column - ScreenColumns(prefix);
  PrintAt(column, row, prefix + ShortenInMiddle(name, room));
}

void Screen::DrawProgressFrame() {
  if (!IsScreen()) return;  // a log has no box; its lines carry the labels
  host_.WriteBoxAt(kBoxLeft, kBoxTop, Rule(kTopLeft, kTopRight));
  host_.WriteBoxAt(kBoxLeft, 14, Rule(kTeeLeft, kTeeRight));
  host_.WriteBoxAt(kBoxLeft, 21, Rule(kTeeLeft, kTeeRight));
  host_.WriteBoxAt(kBoxLeft, kBoxBottom, Rule(kBottomLeft, kBottomRight));
  for (int row : {13, 15, 16, 17, 18, 19, 20, 22}) {
    host_.WriteBoxAt(kBoxLeft, row, std::string(1, kVertical));
    host_.WriteBoxAt(kBoxRight, row, std::string(1, kVertical));
  }
  PrintAt(kLabelColumn, 13, kInfoLabel);
  PrintAt(kLabelColumn, kBmpRow, kBmpLabel);
  PrintAt(kLabelColumn, kAlphaRow, kAlphaLabel);
  PrintAt(kLabelColumn, kTgaRow, kTgaLabel);
  PrintAt(kLabelColumn, kPtxRow, kPtxLabel);
  PrintAt(kLabelColumn, kPercentRow, kPercentLabel);
}

void Screen::ShowLabelled(int column, int row, const char* label, const std::string& text) {
  if (IsScreen()) {
    PrintAt(column, row, text);
  } else {
    PrintAt(column, row, std::string(label) + " " + text);
  }
}

void Screen::ShowStatus(const std::string& message) {
  ShowLabelled(kStatusColumn, kStatusRow, kInfoLabel, message);
}

void Screen::ShowField(Field field, const std::string& name) {
  int row = kBmpRow;
  const char* label = kBmpLabel;
  int blanks = 5;
  switch (field) {
    case Field::kBmp:
      break;
    case Field::kAlpha:
      row = kAlphaRow;
      label = kAlphaLabel;
      break;
    case Field::kTga:
      row = kTgaRow;
      label = kTgaLabel;
      break;
    case Field::kPtx:
      row = kPtxRow;
      label = kPtxLabel;
      blanks = 8;
      break;
  }
  if (!IsScreen()) return ShowLabelled(kFieldColumn, row, label, name);
  const int room = kBoxInnerRight - kFieldColumn + 1;
  const std::string shown = ShortenInMiddle(name, room);
  const int spaces = std::min(blanks, room - ScreenColumns(shown));
  PrintAt(kFieldColumn, row, shown + std::string(static_cast<size_t>(spaces), ' '));
}

void Screen::ShowPercent(int percent) {
  ShowLabelled(kPercentColumn, kPercentRow, kPercentLabel, std::to_string(percent) + "%");
}

void Screen::ShowError() { PrintAt(kFieldColumn, kErrorRow, "An error has occurred!"); }

void Screen::ShowToolMessages(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  auto finish_line = [&] {
    // Lines of blanks carry nothing; the rows are too few to spend on them.
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    line.clear();
  };
  for (const char c : output) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r') {
      finish_line();
    } else if (byte < 0x20 || byte == 0x7F) {
      line += ' ';  // an escape sequence must not reach the terminal whole
    } else {
      line += c;
    }
  }
  finish_line();
  if (lines.empty()) return;

  if (!IsScreen()) {
    for (const std::string& text : lines) PrintAt(kMessageColumn, kMessageTop, text);
    return;
  }
  for (std::string& text : lines) {
    messages_.push_back(CutToWidth(std::move(text)));
    if (messages_.size() > static_cast<size_t>(kMessageRows)) messages_.pop_front();
  }
  // Each row is blanked first: a name outside ASCII takes fewer columns than
  // bytes, so padding the text could not be trusted to cover a longer line.
  for (size_t i = 0; i < messages_.size(); ++i) {
    const int row = kMessageTop + static_cast<int>(i);
    PrintAt(kMessageColumn, row, std::string(static_cast<size_t>(kMessageWidth), ' '));
    PrintAt(kMessageColumn, row, messages_[i]);
  }
}

int ProgressCounter::FindTotal(Host& host, const std::string& work_folder) {
  for (int n = kHighestCountedBitmap; n >= 0; --n) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", n);
    if (host.Exists(platform::JoinPath(work_folder, std::string(number) + ".bmp")) ||
        host.Exists(platform::JoinPath(work_folder, std::string(number) + "-1.bmp"))) {
      return n;
    }
  }
  return 0;
}

int ProgressCounter::ProgressPercent(Host& host, const std::string& work_folder) {
  if (total_ == 0) {
    // fshtool has finished before the first call, so the folder does not
    // change later: one search settles it, even when it finds nothing.
    if (!searched_) {
      total_ = FindTotal(host, work_folder);
      searched_ = true;
    }
    return 0;
  }
  ++done_;
  const int percent = (done_ * 100 + total_ - 1) / total_;
  // A list with more images than its highest bitmap number would go past 100.
  return std::min(percent, 100);
}

}  // namespace skinferry
