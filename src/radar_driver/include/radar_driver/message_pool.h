// Messages of one type for the receive thread to fill and hand over as
// shared pointers. A message handed over may still be held by subscribers in
// the same process, by their queues and by a latched publisher, and is then
// never changed again: the pool gives out for filling only a message that
// nobody else holds any more, else a new one. Where every receiver is done
// with a message when publishing returns (a program, whose publishers
// serialize), the same message comes back every time and keeps its buffers.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <vector>

namespace radar_driver
{

template <typename M>
class MessagePool
{
public:
  // Keeps at most `size` messages; beyond that, messages still held are
  // left to their holders and new ones take their places.
  explicit MessagePool(std::size_t size = 4) : size_(size < 1 ? 1 : size) {}

  // A message to fill, holding whatever it held before.
  boost::shared_ptr<M> take()
  {
    last_ = free();
    return messages_[last_];
  }

  // A message to change, holding what the last one taken holds: that one
  // itself when nobody else holds it, else a copy. For small messages whose
  // fields carry over from frame to frame.
  boost::shared_ptr<M> takeLast()
  {
    return takeLast([](const M& from, M& to) { to = from; });
  }

  // The same where the change replaces some fields: the last message itself
  // when nobody else holds it, else another into which `carry(from, to)`
  // brought the fields the change keeps.
  template <typename Carry>
  boost::shared_ptr<M> takeLast(Carry carry)
  {
    if (last_ < messages_.size() && messages_[last_].use_count() == 1) return messages_[last_];
    const boost::shared_ptr<M> previous = last_ < messages_.size() ? messages_[last_] : nullptr;
    last_ = free();
    if (previous) carry(*previous, *messages_[last_]);
    return messages_[last_];
  }

  // The last message taken, a new one before the first.
  boost::shared_ptr<M> current()
  {
    if (last_ >= messages_.size()) last_ = free();
    return messages_[last_];
  }

private:
  // The index of a message held by nobody else: an old one, else a new one.
  std::size_t free()
  {
    for (std::size_t i = 0; i < messages_.size(); ++i)
      if (messages_[i].use_count() == 1) return i;
    if (messages_.size() < size_)
    {
      messages_.emplace_back(new M);
      return messages_.size() - 1;
    }
    const std::size_t i = replace_;
    replace_ = (replace_ + 1) % size_;
    messages_[i].reset(new M);
    return i;
  }

  std::size_t size_;
  std::size_t replace_ = 0;
  std::size_t last_ = static_cast<std::size_t>(-1);
  std::vector<boost::shared_ptr<M>> messages_;
};

}  // namespace radar_driver
