/*
 * Counts datagrams per sender for reports, with every member guarded by one mutex. count adds to a
 * running total and to a per-sender entry, keeping at most kMaxSenders entries. top ranks those
 * entries. takeNew hands out addresses first seen since its last call, keeping up to kMaxUnnamed
 * of them and counting the rest.
 */
#include "radar_driver/sender_tally.h"

#include <algorithm>

namespace radar_driver
{
namespace
{
// New addresses kept for naming; a flood of forged ones is only counted.
const size_t kMaxUnnamed = 16;
}  // namespace

void SenderTally::count(const SenderAddress& sender, uint64_t datagrams)
{
  std::lock_guard<std::mutex> lock(mutex_);
  total_ += datagrams;
  auto found = counts_.find(sender);
  if (found != counts_.end())
  {
    found->second += datagrams;
    return;
  }
  // Once kMaxSenders distinct senders are held, a new one still adds to the total but gets no
  // entry and is never reported as new.
  if (counts_.size() >= kMaxSenders) return;
  counts_.emplace(sender, datagrams);
  if (unnamed_.size() < kMaxUnnamed)
    unnamed_.push_back(sender);
  else
    ++unnamedLeftOut_;
}

uint64_t SenderTally::total() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

std::string SenderTally::top(size_t n) const
{
  std::vector<std::pair<uint64_t, SenderAddress>> ranked;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Entries are copied under the lock, so sorting and formatting run without holding it.
    for (const auto& c : counts_) ranked.emplace_back(c.second, c.first);
  }
  const size_t shown = std::min(n, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + shown, ranked.end(),
                    [](const std::pair<uint64_t, SenderAddress>& a, const std::pair<uint64_t, SenderAddress>& b) {
                      // Higher counts come first, and ties are ordered by address, so equal counts
                      // list in a stable order.
                      return a.first != b.first ? a.first > b.first : a.second < b.second;
                    });
  std::string text;
  for (size_t k = 0; k < shown; ++k)
    text += (k == 0 ? "" : ", ") + ranked[k].second.text() + " (" + std::to_string(ranked[k].first) + ")";
  // The text is "none" when there are no senders or `n` is zero.
  return text.empty() ? "none" : text;
}

std::vector<std::string> SenderTally::takeNew(size_t n, size_t& more)
{
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (size_t k = 0; k < unnamed_.size() && k < n; ++k) names.push_back(unnamed_[k].text());
  // `more` counts the kept addresses beyond `n` plus those dropped once the list was full. For
  // example, 16 kept, n of 5 and 3 dropped give 11 + 3 = 14.
  more = unnamed_.size() - names.size() + unnamedLeftOut_;
  // Clearing both means each new address is reported at most once.
  unnamed_.clear();
  unnamedLeftOut_ = 0;
  return names;
}

}  // namespace radar_driver
