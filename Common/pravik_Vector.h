// Growable vector of pointers to heap copies of its elements. A plain structure: an all-zero
// vector is empty and valid, the owner releases it with pravik_FreeVector (after releasing
// whatever its elements point to, when they own anything). Elements keep their addresses
// while the pointer array grows.
#pragma once

#include "c4d.h"

template <typename T>
struct pravik_Vector
{
  Int32 count = 0;     // number of elements
  Int32 capacity = 0;  // number of slots in items
  T** items = nullptr; // slot i < count points to the i-th element

  // Appends a copy of the element at index count. On a failed allocation (or a capacity
  // that would no longer fit in Int32) the host's out-of-memory error is created, nothing
  // is added and the vector stays exactly as it was.
  Bool Append(const T& element)
  {
    T** grown = nullptr;
    Int32 grownCapacity = capacity;
    if (count == capacity)
    {
      if (!AllocateGrownArray(grown, grownCapacity))
        return false;
    }
    T* copy = NewObj<T>(element);
    if (!copy)
    {
      HostFree(grown);
      return false;
    }
    if (grown)
      AdoptArray(grown, grownCapacity);
    items[count] = copy;
    ++count;
    return true;
  }

private:
  Bool AllocateGrownArray(T**& grown, Int32& grownCapacity) const
  {
    if (!items)
      grownCapacity = 2;
    else if (capacity > LIMIT_MAX_INT32 / 2)
    {
      CreateOutOfMemoryError();
      return false;
    }
    else
      grownCapacity = capacity * 2;
    grown = NewMemClear<T*>(grownCapacity);
    return grown != nullptr;
  }

  // Moves the element pointers into the larger array and frees the old one.
  void AdoptArray(T** grown, Int32 grownCapacity)
  {
    for (Int32 i = 0; i < count; ++i)
    {
      grown[i] = items[i];
      items[i] = nullptr;
    }
    HostFree(items);
    items = grown;
    capacity = grownCapacity;
  }
};

// Destroys every element (running its destructor: a String releases its text, a pointer
// element only loses its cell) and the pointer array; the vector is all-zero afterwards.
template <typename T>
void pravik_FreeVector(pravik_Vector<T>& vector)
{
  for (Int32 i = 0; i < vector.count; ++i)
    DeleteObj(vector.items[i]);
  HostFree(vector.items);
  vector = {};
}
