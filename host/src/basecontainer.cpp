// BaseContainer: ordered (id, value) entries with unique ids.
//
// The typed readers answer the caller's preset when the id is missing or holds a value of
// another kind; the number readers convert between Int32, Int64 and Float entries.
// Sub-containers are held through their own allocation, so the pointer that
// GetContainerInstance hands out stays valid while other entries are added or removed.
#include "c4d_basecontainer.h"

#include "host_internal.h"

#include <algorithm>

namespace
{
// One empty value with static lifetime, so GetData can hand out a reference for a missing id that
// stays valid after the call returns.
const GeData& NilValue()
{
  static const GeData nil;
  return nil;
}

// The kinds the number readers accept. Any other kind gives the preset, so GetBool on a String
// entry answers its preset.
Bool IsNumber(const GeData& value)
{
  const Int32 type = value.GetType();
  return type == DA_LONG || type == DA_LLONG || type == DA_REAL;
}
}  // namespace

// Index is a position in the order of entries_. Any index outside 0 to GetCount()-1 answers NOTOK
// instead of an id.
Int32 BaseContainer::GetIndexId(Int32 index) const
{
  if (index < 0 || index >= GetCount())
    return NOTOK;
  return entries_[size_t(index)].first;
}

const GeData* BaseContainer::GetIndexData(Int32 index) const
{
  if (index < 0 || index >= GetCount())
    return nullptr;
  return &entries_[size_t(index)].second;
}

GeData* BaseContainer::GetIndexData(Int32 index)
{
  // Reuses the const lookup; the pointer found lies in entries_ of this container, which is not
  // const here.
  return const_cast<GeData*>(std::as_const(*this).GetIndexData(index));
}

// Appends at the end of the order without looking for an entry that already has this id, unlike
// SetData.
GeData* BaseContainer::InsData(Int32 id, const GeData& value)
{
  entries_.emplace_back(id, value);
  return &entries_.back().second;
}

// Finds the entry by the address of its value, not by id. With entries a, b, c and last pointing
// at b's value, the new entry goes between b and c. A null or unknown last appends it like
// InsData.
GeData* BaseContainer::InsDataAfter(Int32 id, const GeData& value, const GeData* last)
{
  auto after = std::find_if(entries_.begin(), entries_.end(), [last](const auto& e) { return &e.second == last; });
  if (after == entries_.end())
    return InsData(id, value);
  return &entries_.insert(after + 1, {id, value})->second;
}

// Only the first entry with this id is erased; false when none has it.
Bool BaseContainer::RemoveData(Int32 id)
{
  auto entry = std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e.first == id; });
  if (entry == entries_.end())
    return false;
  entries_.erase(entry);
  return true;
}

// Linear search in order, so the earliest entry with the id is the one answered.
const GeData* BaseContainer::GetDataPointer(Int32 id) const
{
  for (const auto& entry : entries_)
  {
    if (entry.first == id)
      return &entry.second;
  }
  return nullptr;
}

GeData* BaseContainer::GetDataPointer(Int32 id)
{
  return const_cast<GeData*>(std::as_const(*this).GetDataPointer(id));
}

// A missing id answers the shared empty value, never a null reference.
const GeData& BaseContainer::GetData(Int32 id) const
{
  const GeData* value = GetDataPointer(id);
  return value ? *value : NilValue();
}

// An existing id keeps its position and only its value changes; a new id goes to the end.
void BaseContainer::SetData(Int32 id, const GeData& value)
{
  if (GeData* existing = GetDataPointer(id))
  {
    *existing = value;
    return;
  }
  entries_.emplace_back(id, value);
}

// The store runs inside the host's out-of-memory handling, which gives false as the answer when
// that handling is triggered; otherwise it answers true.
Bool BaseContainer::SetParameter(Int32 id, const GeData& value)
{
  return host::detail::AnswerOutOfMemory(false, [&] {
    SetData(id, value);
    return true;
  });
}

Bool BaseContainer::GetBool(Int32 id, Bool preset) const
{
  const GeData* value = GetDataPointer(id);
  // For example, with a String entry under id, GetInt32(id, 7) answers 7.
  return value && IsNumber(*value) ? value->GetBool() : preset;
}

Int32 BaseContainer::GetInt32(Int32 id, Int32 preset) const
{
  const GeData* value = GetDataPointer(id);
  return value && IsNumber(*value) ? value->GetInt32() : preset;
}

Int64 BaseContainer::GetInt64(Int32 id, Int64 preset) const
{
  const GeData* value = GetDataPointer(id);
  return value && IsNumber(*value) ? value->GetInt64() : preset;
}

Float BaseContainer::GetFloat(Int32 id, Float preset) const
{
  const GeData* value = GetDataPointer(id);
  return value && IsNumber(*value) ? value->GetFloat() : preset;
}

Vector BaseContainer::GetVector(Int32 id, const Vector& preset) const
{
  const GeData* value = GetDataPointer(id);
  // Vectors, strings and filenames need exactly their own type; no conversion is tried.
  return value && value->GetType() == DA_VECTOR ? value->GetVector() : preset;
}

String BaseContainer::GetString(Int32 id, const String& preset) const
{
  const GeData* value = GetDataPointer(id);
  return value && value->GetType() == DA_STRING ? value->GetString() : preset;
}

Filename BaseContainer::GetFilename(Int32 id, const Filename& preset) const
{
  const GeData* value = GetDataPointer(id);
  return value && value->GetType() == DA_FILENAME ? value->GetFilename() : preset;
}

BaseList2D* BaseContainer::GetLink(Int32 id) const
{
  return GetData(id).GetLink();
}

// Answers a copy. A missing id, or one holding something other than a container, gives an empty
// container.
BaseContainer BaseContainer::GetContainer(Int32 id) const
{
  const BaseContainer* stored = GetContainerInstance(id);
  return stored ? *stored : BaseContainer();
}

// Null unless the entry exists and holds DA_CONTAINER.
BaseContainer* BaseContainer::GetContainerInstance(Int32 id)
{
  GeData* value = GetDataPointer(id);
  if (!value || value->GetType() != DA_CONTAINER)
    return nullptr;
  return value->GetContainer();
}

const BaseContainer* BaseContainer::GetContainerInstance(Int32 id) const
{
  return GetData(id).GetContainer();
}

const CustomDataType* BaseContainer::GetCustomDataType(Int32 id, Int32 type) const
{
  return GetData(id).GetCustomDataType(type);
}

// Equal when the ids match and both hold the same ids with equal values; the order of
// the entries does not matter.
Bool BaseContainer::operator==(const BaseContainer& other) const
{
  if (id_ != other.id_ || entries_.size() != other.entries_.size())
    return false;
  // Sizes are equal at this point, so finding each id of this container in the other with an equal
  // value is enough. For example, {1:a, 2:b} equals {2:b, 1:a}.
  for (const auto& [id, value] : entries_)
  {
    const GeData* otherValue = other.GetDataPointer(id);
    if (!otherValue || *otherValue != value)
      return false;
  }
  return true;
}
