// GeData: one value of the host's variant type. Sub-containers and custom data are owned
// and copied deeply, so a copy never shares state with its source; links are not owned.
// A link keeps the identity of the node (in the integer field), so it reads as empty once
// the node is freed, and follows a copy that undo put back in place of the node.
#include "c4d_gedata.h"

#include <cmath>
#include <limits>

#include "c4d_basecontainer.h"
#include "node_access.h"

namespace
{
// Float to integer without undefined behaviour: NaN reads 0, out-of-range values clamp.
template <typename Integer>
Integer ClampToInteger(Float value)
{
  // NaN compares false against every bound, so without this check it would reach the cast, whose
  // result is undefined for NaN.
  if (std::isnan(value))
    return 0;
  constexpr Float lowest = Float(std::numeric_limits<Integer>::min());
  // 2^31 or 2^63: the first value above the type's range, exactly representable as a double.
  constexpr Float aboveHighest = -lowest;
  // Values at or below the minimum, such as -3e9 for Int32, answer the minimum instead of
  // overflowing the cast.
  if (value <= lowest)
    return std::numeric_limits<Integer>::min();
  if (value >= aboveHighest)
    return std::numeric_limits<Integer>::max();
  return Integer(value);
}

// DA_LONG and DA_LLONG share one Int64 field, so reading an Int64 value of 5000000000 as Int32
// answers LIMIT_MAX_INT32 rather than wrapping.
Int32 ClampToInt32(Int64 value)
{
  if (value < LIMIT_MIN_INT32)
    return LIMIT_MIN_INT32;
  if (value > LIMIT_MAX_INT32)
    return LIMIT_MAX_INT32;
  return Int32(value);
}

// NaN is taken as equal to NaN so that a value holding NaN still compares equal to its own copy;
// 0.0 and -0.0 also compare equal.
Bool SameFloat(Float a, Float b)
{
  return a == b || (std::isnan(a) && std::isnan(b));
}
}  // namespace

GeData::GeData() = default;

// Int32 and Bool are widened to Int64 under DA_LONG, so Integer() reads one field for both integer
// tags; true is stored as 1.
GeData::GeData(Int32 value) : type_(DA_LONG), value_(Int64(value)) {}

GeData::GeData(Bool value) : type_(DA_LONG), value_(Int64(value ? 1 : 0)) {}

GeData::GeData(Int64 value) : type_(DA_LLONG), value_(value) {}

GeData::GeData(Float value) : type_(DA_REAL), value_(value) {}

GeData::GeData(const Vector& value) : type_(DA_VECTOR), value_(value) {}

GeData::GeData(const String& value) : type_(DA_STRING), value_(value) {}

GeData::GeData(const Char* value) : type_(DA_STRING), value_(String(value)) {}

// A Filename is kept as its String but tagged DA_FILENAME, so GetString answers empty for it and
// GetFilename rebuilds it.
GeData::GeData(const Filename& value) : type_(DA_FILENAME), value_(value.GetString()) {}

GeData::GeData(const BaseContainer& value) : type_(DA_CONTAINER), value_(std::make_unique<BaseContainer>(value)) {}

// The tag is the custom data's own type id, which GetCustomDataType later matches against.
GeData::GeData(const CustomDataType& value) : type_(value.GetType()), value_(value.Clone()) {}

// Only the node's identity is stored, never the pointer; GetLink turns it back into a node through
// NodeOfIdentity.
GeData::GeData(BaseList2D* link) : type_(DA_ALIASLINK), value_(Int64(host::detail::IdentityOf(link))) {}

GeData::GeData(const GeData& other)
{
  CopyFrom(other);
}

GeData& GeData::operator=(const GeData& other)
{
  if (this != &other)
    CopyFrom(other);
  return *this;
}

// The source is set to DA_NIL so that it is not left with a container or custom tag over a
// moved-out, null pointer.
GeData::GeData(GeData&& other) noexcept : type_(other.type_), value_(std::move(other.value_))
{
  other.SetNil();
}

GeData& GeData::operator=(GeData&& other) noexcept
{
  // Without this guard a self-move would move the value onto itself and then SetNil would wipe it.
  if (this == &other)
    return *this;
  type_ = other.type_;
  value_ = std::move(other.value_);
  other.SetNil();
  return *this;
}

GeData::~GeData() = default;

void GeData::SetNil()
{
  type_ = DA_NIL;
  value_ = std::monostate();
}

void GeData::CopyFrom(const GeData& other)
{
  // Build the copy first so a failing copy leaves this value as it was.
  Value copy = std::visit(
      [](const auto& source) -> Value {
        using Kind = std::decay_t<decltype(source)>;
        // A null pointer is copied as null instead of being dereferenced.
        if constexpr (std::is_same_v<Kind, std::unique_ptr<BaseContainer>>)
          return source ? std::make_unique<BaseContainer>(*source) : nullptr;
        else if constexpr (std::is_same_v<Kind, std::unique_ptr<CustomDataType>>)
          return source ? source->Clone() : nullptr;
        else
          return source;
      },
      other.value_);
  // The tag changes only after the copy is built, so tag and value never disagree.
  type_ = other.type_;
  value_ = std::move(copy);
}

Int32 GeData::GetInt32() const
{
  switch (type_)
  {
    case DA_LONG:
    case DA_LLONG:
      return ClampToInt32(Integer());
    case DA_REAL:
      return ClampToInteger<Int32>(Real());
    default:
      return 0;
  }
}

Int64 GeData::GetInt64() const
{
  switch (type_)
  {
    case DA_LONG:
    case DA_LLONG:
      return Integer();
    case DA_REAL:
      return ClampToInteger<Int64>(Real());
    default:
      return 0;
  }
}

Float GeData::GetFloat() const
{
  switch (type_)
  {
    case DA_LONG:
    case DA_LLONG:
      // An Int64 above 2^53 may round to the nearest representable Float.
      return Float(Integer());
    case DA_REAL:
      return Real();
    default:
      return 0.0;
  }
}

Vector GeData::GetVector() const
{
  // Other tags are not converted: they answer a default Vector.
  return type_ == DA_VECTOR ? std::get<Vector>(value_) : Vector();
}

String GeData::GetString() const
{
  return type_ == DA_STRING ? std::get<String>(value_) : String();
}

Filename GeData::GetFilename() const
{
  return type_ == DA_FILENAME ? Filename(std::get<String>(value_)) : Filename();
}

const BaseContainer* GeData::GetContainer() const
{
  return type_ == DA_CONTAINER ? std::get<std::unique_ptr<BaseContainer>>(value_).get() : nullptr;
}

BaseContainer* GeData::GetContainer()
{
  return type_ == DA_CONTAINER ? std::get<std::unique_ptr<BaseContainer>>(value_).get() : nullptr;
}

const CustomDataType* GeData::GetCustomDataType(Int32 type) const
{
  const CustomDataType* custom = Custom();
  if (!custom || custom->GetType() != type)
    return nullptr;
  return custom;
}

BaseList2D* GeData::GetLink() const
{
  return type_ == DA_ALIASLINK ? host::detail::NodeOfIdentity(UInt64(Integer())) : nullptr;
}

Bool GeData::operator==(const GeData& other) const
{
  if (type_ != other.type_)
    return false;
  switch (type_)
  {
    case DA_NIL:
      return true;
    case DA_LONG:
    case DA_LLONG:
    case DA_ALIASLINK:
      // Links compare by node identity, so two links to the same node are equal.
      return Integer() == other.Integer();
    case DA_REAL:
      return SameFloat(Real(), other.Real());
    case DA_VECTOR:
    {
      const Vector& a = std::get<Vector>(value_);
      const Vector& b = std::get<Vector>(other.value_);
      return SameFloat(a.x, b.x) && SameFloat(a.y, b.y) && SameFloat(a.z, b.z);
    }
    case DA_STRING:
    case DA_FILENAME:
      return std::get<String>(value_) == std::get<String>(other.value_);
    case DA_CONTAINER:
      // Containers compare by contents, not by pointer.
      return *GetContainer() == *other.GetContainer();
    default:
      // The tags already match, so both hold the same custom type id; the values are equal only
      // when both are present and IsEqual agrees.
      return Custom() && other.Custom() && Custom()->IsEqual(*other.Custom());
  }
}
