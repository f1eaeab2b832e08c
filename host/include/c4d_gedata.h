// GeData: the host's variant value, and the type ids it reports.
#pragma once

#include <memory>
#include <variant>

#include "c4d_customdata.h"
#include "c4d_file.h"
#include "c4d_string.h"

class BaseContainer;
class BaseList2D;

// Type ids (GeData::GetType).
constexpr Int32 DA_NIL = 0;
constexpr Int32 DA_LLONG = 5;
constexpr Int32 DA_LONG = 15;  // Int32; Bool is stored as Int32 too
constexpr Int32 DA_REAL = 19;
constexpr Int32 DA_VECTOR = 23;
constexpr Int32 DA_STRING = 130;
constexpr Int32 DA_FILENAME = 131;
constexpr Int32 DA_ALIASLINK = 133;
constexpr Int32 DA_CONTAINER = 132;
// Custom data report their own type id (CUSTOMDATATYPE::GRADIENT and so on).

class GeData
{
public:
  GeData();
  GeData(Int32 value);
  GeData(Bool value);
  GeData(Int64 value);
  GeData(Float value);
  GeData(const Vector& value);
  GeData(const String& value);
  GeData(const Char* value);
  GeData(const Filename& value);
  GeData(const BaseContainer& value);
  GeData(const CustomDataType& value);  // stores a copy
  GeData(BaseList2D* link);             // a link to a host node (not owned)
  GeData(const GeData& other);
  GeData& operator=(const GeData& other);
  GeData(GeData&& other) noexcept;
  GeData& operator=(GeData&& other) noexcept;
  ~GeData();

  Int32 GetType() const { return type_; }
  Bool IsNil() const { return type_ == DA_NIL; }
  void SetNil();

  // Readers convert between the number types; a value of another kind reads as 0 or empty.
  Int32 GetInt32() const;
  Bool GetBool() const { return GetInt32() != 0; }
  Int64 GetInt64() const;
  Float GetFloat() const;
  Vector GetVector() const;
  String GetString() const;
  Filename GetFilename() const;
  const BaseContainer* GetContainer() const;  // null unless DA_CONTAINER
  BaseContainer* GetContainer();              // the stored container itself; null unless DA_CONTAINER
  const CustomDataType* GetCustomDataType(Int32 type) const;  // null unless that custom type
  BaseList2D* GetLink() const;

  Bool operator==(const GeData& other) const;
  Bool operator!=(const GeData& other) const { return !(*this == other); }

private:
  friend class BaseContainer;  // hands out the stored sub-container itself (GetContainerInstance)

  void CopyFrom(const GeData& other);
  Int64 Integer() const { return std::holds_alternative<Int64>(value_) ? std::get<Int64>(value_) : 0; }
  Float Real() const { return std::holds_alternative<Float>(value_) ? std::get<Float>(value_) : 0.0; }
  const CustomDataType* Custom() const
  {
    const auto* custom = std::get_if<std::unique_ptr<CustomDataType>>(&value_);
    return custom ? custom->get() : nullptr;
  }

  // One alternative per kind of value: integers (and a link's node identity), reals,
  // vectors, strings (and file names), owned sub-containers and owned custom data. A value
  // costs the largest of them, not their sum, which keeps the host's containers small.
  using Value = std::variant<std::monostate, Int64, Float, Vector, String, std::unique_ptr<BaseContainer>,
                             std::unique_ptr<CustomDataType>>;

  Int32 type_ = DA_NIL;
  Value value_;
};
