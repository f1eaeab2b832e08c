// A set of pointers with open addressing (linear probing, backward-shift deletion): every
// operation walks one run of adjacent slots and allocates nothing per element, which keeps
// the registration of millions of nodes cheap. Null cannot be stored (it marks a free slot).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host::detail
{
class PointerSet
{
public:
  // False when the pointer was there already (or is null).
  bool Insert(const void* pointer)
  {
    if (!pointer)
      return false;
    if ((count_ + 1) * 2 > slots_.size())
      Grow();
    std::size_t slot = Home(pointer);
    for (; slots_[slot]; slot = Next(slot))
    {
      if (slots_[slot] == pointer)
        return false;
    }
    slots_[slot] = pointer;
    ++count_;
    return true;
  }

  // False when the pointer was not there.
  bool Erase(const void* pointer)
  {
    std::size_t hole = 0;
    if (!Find(pointer, hole))
      return false;
    // Pull later members of the run back into the hole when the hole lies between their home
    // slot and where they are, so every member stays reachable from its home.
    for (std::size_t slot = Next(hole); slots_[slot]; slot = Next(slot))
    {
      const std::size_t home = Home(slots_[slot]);
      if (((slot - home) & Mask()) >= ((slot - hole) & Mask()))
      {
        slots_[hole] = slots_[slot];
        hole = slot;
      }
    }
    slots_[hole] = nullptr;
    --count_;
    return true;
  }

  bool Contains(const void* pointer) const
  {
    std::size_t slot = 0;
    return Find(pointer, slot);
  }

  std::size_t Size() const { return count_; }

private:
  bool Find(const void* pointer, std::size_t& found) const
  {
    if (!pointer || slots_.empty())
      return false;
    for (std::size_t slot = Home(pointer); slots_[slot]; slot = Next(slot))
    {
      if (slots_[slot] == pointer)
      {
        found = slot;
        return true;
      }
    }
    return false;
  }

  std::size_t Mask() const { return slots_.size() - 1; }
  std::size_t Next(std::size_t slot) const { return (slot + 1) & Mask(); }
  // Fibonacci hashing of the address without its alignment bits; the top bits pick the slot.
  std::size_t Home(const void* pointer) const
  {
    const std::uint64_t key = std::uint64_t(reinterpret_cast<std::uintptr_t>(pointer)) >> 4;
    return std::size_t((key * 0x9E3779B97F4A7C15ull) >> shift_);
  }

  void Grow()
  {
    std::vector<const void*> old;
    old.swap(slots_);
    const std::size_t size = old.empty() ? 16 : old.size() * 2;
    slots_.assign(size, nullptr);
    shift_ = 64;
    for (std::size_t bits = size; bits > 1; bits >>= 1)
      --shift_;
    count_ = 0;
    for (const void* pointer : old)
    {
      if (pointer)
        Insert(pointer);
    }
  }

  std::vector<const void*> slots_;  // a power of two in size, at most half full
  std::size_t count_ = 0;
  unsigned shift_ = 64;
};
}  // namespace host::detail
