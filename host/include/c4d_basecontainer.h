// BaseContainer: an ordered list of (id, GeData) entries. Setting an id that exists replaces
// its value in place, a new id is appended. A missing entry reads as the default the caller
// passes. InsData and InsDataAfter add an entry even when its id is there already (menu
// resources repeat their ids); the getters and setters by id address the first entry of an id.
#pragma once

#include <utility>
#include <vector>

#include "c4d_gedata.h"

class BaseContainer
{
public:
  BaseContainer() = default;
  explicit BaseContainer(Int32 id) : id_(id) {}

  Int32 GetId() const { return id_; }
  void SetId(Int32 id) { id_ = id; }

  Int32 GetCount() const { return Int32(entries_.size()); }
  Int32 GetIndexId(Int32 index) const;          // NOTOK (-1) for an index out of range
  const GeData* GetIndexData(Int32 index) const;
  GeData* GetIndexData(Int32 index);
  // Appends an entry; returns it (valid until the next entry is added or removed).
  GeData* InsData(Int32 id, const GeData& value);
  // Inserts an entry right after the entry `last` of this container, or appends it when last
  // is not one of its entries; returns it.
  GeData* InsDataAfter(Int32 id, const GeData& value, const GeData* last);
  void FlushAll() { entries_.clear(); }
  Bool RemoveData(Int32 id);

  const GeData* GetDataPointer(Int32 id) const;
  GeData* GetDataPointer(Int32 id);
  const GeData& GetData(Int32 id) const;  // a nil value when missing

  void SetData(Int32 id, const GeData& value);
  void SetBool(Int32 id, Bool value) { SetData(id, GeData(value)); }
  void SetInt32(Int32 id, Int32 value) { SetData(id, GeData(value)); }
  void SetInt64(Int32 id, Int64 value) { SetData(id, GeData(value)); }
  void SetFloat(Int32 id, Float value) { SetData(id, GeData(value)); }
  void SetVector(Int32 id, const Vector& value) { SetData(id, GeData(value)); }
  void SetString(Int32 id, const String& value) { SetData(id, GeData(value)); }
  void SetFilename(Int32 id, const Filename& value) { SetData(id, GeData(value)); }
  void SetContainer(Int32 id, const BaseContainer& value) { SetData(id, GeData(value)); }
  void SetLink(Int32 id, BaseList2D* link) { SetData(id, GeData(link)); }

  Bool GetBool(Int32 id, Bool preset = false) const;
  Int32 GetInt32(Int32 id, Int32 preset = 0) const;
  Int64 GetInt64(Int32 id, Int64 preset = 0) const;
  Float GetFloat(Int32 id, Float preset = 0.0) const;
  Vector GetVector(Int32 id, const Vector& preset = Vector()) const;
  String GetString(Int32 id, const String& preset = String()) const;
  Filename GetFilename(Int32 id, const Filename& preset = Filename()) const;
  BaseList2D* GetLink(Int32 id) const;
  // A copy of the sub-container; an empty container when missing or of another type.
  BaseContainer GetContainer(Int32 id) const;
  // The stored sub-container itself, or null.
  BaseContainer* GetContainerInstance(Int32 id);
  const BaseContainer* GetContainerInstance(Int32 id) const;
  const CustomDataType* GetCustomDataType(Int32 id, Int32 type) const;

  // Sets a value through a description id (only its first level counts in this host). A value
  // that cannot be kept for want of memory is not set: false, with the host's out-of-memory error.
  Bool SetParameter(Int32 id, const GeData& value);

  Bool operator==(const BaseContainer& other) const;
  Bool operator!=(const BaseContainer& other) const { return !(*this == other); }

private:
  Int32 id_ = 0;
  std::vector<std::pair<Int32, GeData>> entries_;
};

constexpr Int32 NOTOK = -1;
