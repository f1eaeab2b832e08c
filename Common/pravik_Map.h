// Hash map with separate chaining for integer (32/64-bit) or String keys. A plain structure:
// an all-zero map is empty and valid; the owner releases it with Clear. Nodes come one by one
// from the process heap and keep their addresses (and so do the values inside them) for their
// whole life; the bucket array comes from the host allocator and grows by half whenever the
// map holds as many entries as it has buckets. Owners of String-keyed maps upper-case their
// keys before insertion and lookup.
//
// Iteration (ForEach, or by hand): when usedBuckets is non-zero, bucket 0 to capacity - 1,
// each chain from its head along next. Within a bucket the nodes come in the order in which
// they were appended to it, by insertion or by regrowth.
#pragma once

#include <concepts>
#include <new>
#include <string>
#include <type_traits>

#include "c4d.h"

template <typename K>
concept pravik_MapKey = std::same_as<K, String> || (std::integral<K> && (sizeof(K) == 4 || sizeof(K) == 8));

// Hash of an integer key: the key as a 64-bit unsigned value (a 32-bit key zero-extended),
// folded with logical shifts.
inline UInt64 pravik_IntegerHash(UInt64 key)
{
  UInt64 h = key ^ (key >> 32);
  h = h ^ (h >> 20) ^ (h >> 12);
  h = h ^ (h >> 7) ^ (h >> 4);
  return h;
}

// Hash of a String key over its 8-bit text: h = h * 31 + b for every byte up to the first
// zero byte, each byte taken as signed, wrapping in 64 bits. The empty String hashes to 0.
inline UInt64 StringHash(const String& key)
{
  const std::string bytes = key.ToXBit();
  UInt64 h = 0;
  for (const char byte : bytes)
  {
    if (byte == '\0')
      break;
    h = h * 31 + UInt64(Int64(static_cast<signed char>(byte)));
  }
  return h;
}

template <pravik_MapKey K>
UInt64 pravik_KeyHash(const K& key)
{
  if constexpr (std::same_as<K, String>)
    return StringHash(key);
  else
    return pravik_IntegerHash(UInt64(std::make_unsigned_t<K>(key)));
}

template <pravik_MapKey K>
Bool pravik_KeysEqual(const K& a, const K& b)
{
  if constexpr (std::same_as<K, String>)
    return a.Compare(b) == 0;
  else
    return a == b;
}

template <typename K, typename V>
struct pravik_MapNode
{
  K key;
  V value;             // zero or empty when the node is made; the caller fills it
  UInt64 hash;         // hash of the key, kept so that growth never hashes a key again
  pravik_MapNode* next;
};

// Release policy of a map's values: Clear calls Release on every value before the node is
// deleted, and deleting the node runs the value's destructor. The default has nothing to
// add to the destructor; owners whose values hold more (an owned pointer, an inner map)
// pass a policy of their own with the same static member.
template <typename V>
struct pravik_DestroyValue
{
  static void Release(V&) {}
};

// Release policy for values that are maps themselves (or anything else with a Clear).
template <typename V>
struct pravik_ClearValue
{
  static void Release(V& value) { value.Clear(); }
};

template <pravik_MapKey K, typename V, typename ValueRelease = pravik_DestroyValue<V>>
struct pravik_Map
{
  using Node = pravik_MapNode<K, V>;

  UInt32 count = 0;        // number of nodes
  UInt32 capacity = 0;     // number of buckets
  UInt32 usedBuckets = 0;  // insertions that found their bucket empty; non-zero iff the map holds a node
  Node** buckets = nullptr;

  // The node of the key. When there is none, a node with the key and an empty value is
  // appended and inserted becomes true. Null when no node could be made (the process heap
  // refused the node, or the very first bucket array could not be allocated).
  Node* FindOrInsert(const K& key, Bool& inserted)
  {
    inserted = false;
    const UInt64 hash = pravik_KeyHash(key);
    if (Node* existing = FindInChain(key, hash))
      return existing;
    if (count == UINT32_MAX)
      return nullptr;
    if (count == capacity)
      Grow();
    if (!buckets)
      return nullptr;
    Node* node = new (std::nothrow) Node{key, V{}, hash, nullptr};
    if (!node)
      return nullptr;
    ++count;
    AppendToChain(node);
    inserted = true;
    return node;
  }

  // The node of the key, or null. A map without buckets answers without hashing.
  Node* Find(const K& key) const
  {
    if (!buckets)
      return nullptr;
    return FindInChain(key, pravik_KeyHash(key));
  }

  // Deletes every node (its value released through the policy, its key released) and the
  // bucket array; the map is all-zero afterwards and accepts new insertions.
  void Clear()
  {
    for (UInt32 b = 0; buckets && b < capacity; ++b)
    {
      for (Node* node = buckets[b]; node;)
      {
        Node* next = node->next;
        ValueRelease::Release(node->value);
        delete node;
        node = next;
      }
    }
    HostFree(buckets);
    buckets = nullptr;
    count = 0;
    capacity = 0;
    usedBuckets = 0;
  }

  // Visits every node in iteration order. The visitor may change values, not the map.
  template <typename Visit>
  void ForEach(Visit&& visit) const
  {
    if (usedBuckets == 0 || !buckets)
      return;
    for (UInt32 b = 0; b < capacity; ++b)
    {
      for (Node* node = buckets[b]; node; node = node->next)
        visit(*node);
    }
  }

private:
  Node* FindInChain(const K& key, UInt64 hash) const
  {
    if (!buckets)
      return nullptr;
    for (Node* node = buckets[hash % capacity]; node; node = node->next)
    {
      if (pravik_KeysEqual(node->key, key))
        return node;
    }
    return nullptr;
  }

  void AppendToChain(Node* node)
  {
    Node** link = &buckets[node->hash % capacity];
    if (!*link)
      ++usedBuckets;
    while (*link)
      link = &(*link)->next;
    *link = node;
  }

  // Grows to 4 buckets, then by half (4, 6, 9, 13, ...). When the new size no longer fits
  // in 32 bits or the array cannot be allocated, the host's out-of-memory error is created
  // and the map keeps its old array; its chains simply grow longer.
  void Grow()
  {
    const UInt64 grownCapacity = capacity == 0 ? 4 : UInt64(capacity) * 3 / 2;
    if (grownCapacity > UINT32_MAX)
    {
      CreateOutOfMemoryError();
      return;
    }
    Node** grown = NewMemClear<Node*>(Int(grownCapacity));
    if (!grown)
      return;
    MoveNodesInto(grown, UInt32(grownCapacity));
    HostFree(buckets);
    buckets = grown;
    capacity = UInt32(grownCapacity);
  }

  // Re-chains every node by its stored hash so that each new chain holds its nodes in the
  // order of a walk over the old buckets (index 0 upwards, each chain from its head). The
  // old nodes are taken last to first and pushed to the front of their new chain, which
  // gives that order without searching for chain ends.
  void MoveNodesInto(Node** grown, UInt32 grownCapacity)
  {
    for (UInt32 b = capacity; b-- > 0;)
    {
      Node* reversed = nullptr;
      for (Node* node = buckets[b]; node;)
      {
        Node* next = node->next;
        node->next = reversed;
        reversed = node;
        node = next;
      }
      for (Node* node = reversed; node;)
      {
        Node* next = node->next;
        Node*& head = grown[node->hash % grownCapacity];
        node->next = head;
        head = node;
        node = next;
      }
      buckets[b] = nullptr;
    }
  }
};
