/*
 * Swaps in a recording handler while the object lives and puts the saved one back on destruction;
 * Record copies each request into fixed buffers, and operator[] rebuilds requests from them.
 */
#include "common/message_boxes.h"

#include <cstdio>

namespace testing_support {

MessageBoxes::MessageBoxes()
    : previous_(
          platform::SetMessageHandler([this](const platform::MessageRequest& request) { Record(request); })) {
}

MessageBoxes::~MessageBoxes() { platform::SetMessageHandler(std::move(previous_)); }

void MessageBoxes::Record(const platform::MessageRequest& request) {
  if (count_ < kKept) {
    Kept& kept = kept_[count_];
    // snprintf cuts long texts to the buffer and always ends them with a zero byte.
    std::snprintf(kept.title, sizeof kept.title, "%s", request.title.c_str());
    std::snprintf(kept.text, sizeof kept.text, "%s", request.text.c_str());
    kept.icon = request.icon;
    kept.owner = request.owner;
  }
  ++count_;
}

platform::MessageRequest MessageBoxes::operator[](int index) const {
  // Boxes past kKept are counted but have no stored copy, so they come back empty.
  if (index < 0 || index >= count_ || index >= kKept) return {};
  const Kept& kept = kept_[index];
  return {kept.title, kept.text, kept.icon, kept.owner};
}

}  // namespace testing_support
