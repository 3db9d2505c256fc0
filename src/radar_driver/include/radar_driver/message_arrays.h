// Size changes applied to many array fields of one message at once.
#pragma once

#include <cstddef>

namespace radar_driver
{

template <typename... Arrays>
void resizeAll(size_t n, Arrays&... arrays)
{
  int expand[] = {(arrays.resize(n), 0)...};
  (void)expand;
}

template <typename... Arrays>
void reserveAll(size_t n, Arrays&... arrays)
{
  int expand[] = {(arrays.reserve(n), 0)...};
  (void)expand;
}

template <typename... Arrays>
void clearAll(Arrays&... arrays)
{
  int expand[] = {(arrays.clear(), 0)...};
  (void)expand;
}

}  // namespace radar_driver
