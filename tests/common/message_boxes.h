// Message boxes recorded instead of shown, so nothing ever waits for a user.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace testing_support {

// Every box shown while it lives is recorded; the handler that was in place
// comes back at the end. Recording allocates nothing, so the capture never
// takes part in an allocation-failure sweep: the first kKept boxes are kept
// (texts cut to fixed buffers), any further ones only counted.
class MessageBoxes {
 public:
  static constexpr int kKept = 8;

  MessageBoxes();
  ~MessageBoxes();
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  int count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Box `index` in the order shown (index < kKept); an empty request when
  // there is none.
  platform::MessageRequest operator[](int index) const;
  platform::MessageRequest last() const { return (*this)[count_ - 1]; }
  void Clear() { count_ = 0; }

 private:
  struct Kept {
    char title[128];
    char text[1024];
    platform::MessageIcon icon;
    void* owner;
  };
  void Record(const platform::MessageRequest& request);

  Kept kept_[kKept] = {};
  int count_ = 0;
  platform::MessageHandler previous_;
};

}  // namespace testing_support
