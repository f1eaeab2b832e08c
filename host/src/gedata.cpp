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
  if (std::isnan(value))
    return 0;
  constexpr Float lowest = Float(std::numeric_limits<Integer>::min());
  // 2^31 or 2^63: the first value above the type's range, exactly representable as a double.
  constexpr Float aboveHighest = -lowest;
  if (value <= lowest)
    return std::numeric_limits<Integer>::min();
  if (value >= aboveHighest)
    return std::numeric_limits<Integer>::max();
  return Integer(value);
}

Int32 ClampToInt32(Int64 value)
{
  if (value < LIMIT_MIN_INT32)
    return LIMIT_MIN_INT32;
  if (value > LIMIT_MAX_INT32)
    return LIMIT_MAX_INT32;
  return Int32(value);
}

Bool SameFloat(Float a, Float b)
{
  return a == b || (std::isnan(a) && std::isnan(b));
}
}  // namespace

GeData::GeData() = default;

GeData::GeData(Int32 value) : type_(DA_LONG), integer_(value) {}

GeData::GeData(Bool value) : type_(DA_LONG), integer_(value ? 1 : 0) {}

GeData::GeData(Int64 value) : type_(DA_LLONG), integer_(value) {}

GeData::GeData(Float value) : type_(DA_REAL), real_(value) {}

GeData::GeData(const Vector& value) : type_(DA_VECTOR), vector_(value) {}

GeData::GeData(const String& value) : type_(DA_STRING), string_(value) {}

GeData::GeData(const Char* value) : type_(DA_STRING), string_(value) {}

GeData::GeData(const Filename& value) : type_(DA_FILENAME), string_(value.GetString()) {}

GeData::GeData(const BaseContainer& value) : type_(DA_CONTAINER), container_(std::make_unique<BaseContainer>(value)) {}

GeData::GeData(const CustomDataType& value) : type_(value.GetType()), custom_(value.Clone()) {}

GeData::GeData(BaseList2D* link)
    : type_(DA_ALIASLINK), integer_(Int64(host::detail::IdentityOf(link))), link_(link)
{
}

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

GeData::GeData(GeData&& other) noexcept
    : type_(other.type_),
      integer_(other.integer_),
      real_(other.real_),
      vector_(other.vector_),
      string_(std::move(other.string_)),
      container_(std::move(other.container_)),
      custom_(std::move(other.custom_)),
      link_(other.link_)
{
  other.SetNil();
}

GeData& GeData::operator=(GeData&& other) noexcept
{
  if (this == &other)
    return *this;
  type_ = other.type_;
  integer_ = other.integer_;
  real_ = other.real_;
  vector_ = other.vector_;
  string_ = std::move(other.string_);
  container_ = std::move(other.container_);
  custom_ = std::move(other.custom_);
  link_ = other.link_;
  other.SetNil();
  return *this;
}

GeData::~GeData() = default;

void GeData::SetNil()
{
  type_ = DA_NIL;
  integer_ = 0;
  real_ = 0.0;
  vector_ = Vector();
  string_ = String();
  container_.reset();
  custom_.reset();
  link_ = nullptr;
}

void GeData::CopyFrom(const GeData& other)
{
  // Build the owned copies first so a failing copy leaves this value as it was.
  std::unique_ptr<BaseContainer> container = other.container_ ? std::make_unique<BaseContainer>(*other.container_) : nullptr;
  std::unique_ptr<CustomDataType> custom = other.custom_ ? other.custom_->Clone() : nullptr;
  type_ = other.type_;
  integer_ = other.integer_;
  real_ = other.real_;
  vector_ = other.vector_;
  string_ = other.string_;
  container_ = std::move(container);
  custom_ = std::move(custom);
  link_ = other.link_;
}

Int32 GeData::GetInt32() const
{
  switch (type_)
  {
    case DA_LONG:
    case DA_LLONG:
      return ClampToInt32(integer_);
    case DA_REAL:
      return ClampToInteger<Int32>(real_);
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
      return integer_;
    case DA_REAL:
      return ClampToInteger<Int64>(real_);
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
      return Float(integer_);
    case DA_REAL:
      return real_;
    default:
      return 0.0;
  }
}

Vector GeData::GetVector() const
{
  return type_ == DA_VECTOR ? vector_ : Vector();
}

String GeData::GetString() const
{
  return type_ == DA_STRING ? string_ : String();
}

Filename GeData::GetFilename() const
{
  return type_ == DA_FILENAME ? Filename(string_) : Filename();
}

const BaseContainer* GeData::GetContainer() const
{
  return type_ == DA_CONTAINER ? container_.get() : nullptr;
}

BaseContainer* GeData::GetContainer()
{
  return type_ == DA_CONTAINER ? container_.get() : nullptr;
}

const CustomDataType* GeData::GetCustomDataType(Int32 type) const
{
  if (!custom_ || custom_->GetType() != type)
    return nullptr;
  return custom_.get();
}

BaseList2D* GeData::GetLink() const
{
  return type_ == DA_ALIASLINK ? host::detail::NodeOfIdentity(UInt64(integer_)) : nullptr;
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
      return integer_ == other.integer_;
    case DA_REAL:
      return SameFloat(real_, other.real_);
    case DA_VECTOR:
      return SameFloat(vector_.x, other.vector_.x) && SameFloat(vector_.y, other.vector_.y) &&
             SameFloat(vector_.z, other.vector_.z);
    case DA_STRING:
    case DA_FILENAME:
      return string_ == other.string_;
    case DA_CONTAINER:
      return *container_ == *other.container_;
    case DA_ALIASLINK:
      return integer_ == other.integer_;
    default:
      return custom_ && other.custom_ && custom_->IsEqual(*other.custom_);
  }
}
