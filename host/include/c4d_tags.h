// Built-in tags with data of their own: texture, texture coordinates (UVW), phong.
#pragma once

#include "c4d_basedocument.h"

// Texture tag parameters.
constexpr Int32 TEXTURETAG_MATERIAL = 1010;    // link
constexpr Int32 TEXTURETAG_OFFSETX = 1002;     // Real (the plug-in writes sizes here)
constexpr Int32 TEXTURETAG_OFFSETY = 1003;     // Real
constexpr Int32 TEXTURETAG_PROJECTION = 1004;  // Int32

class TextureTag : public BaseTag
{
public:
  static TextureTag* Alloc();
  void SetMaterial(BaseMaterial* material);
  BaseMaterial* GetMaterial() const;  // null when none or no longer alive
  // Texture placement: position, scale (1, 1, 1 for a new tag) and rotation (h, p, b).
  Vector GetPos() const;
  void SetPos(const Vector& v);
  Vector GetScale() const;
  void SetScale(const Vector& v);
  Vector GetRot() const;
  void SetRot(const Vector& v);

protected:
  TextureTag() : BaseTag(Ttexture) {}
};

// Texture coordinates of the four corners of one polygon (d unused by a triangle).
struct UVWStruct
{
  Vector a, b, c, d;
  bool operator==(const UVWStruct&) const = default;
};

// One UVWStruct per polygon of its object. The polygon object keeps the tag's count equal to
// its polygon count when modeling commands change the polygons.
class UVWTag : public BaseTag
{
public:
  // A tag for `count` polygons, all coordinates zero; null on failure or a negative count.
  static UVWTag* Alloc(Int32 count);
  Int32 GetDataCount() const;
  // Out-of-range indices read zero and write nothing. Every value reads back bit for bit as
  // written. The tag keeps its values no larger than they need (single precision, no w, while
  // the values allow), so a write of a value that needs more space widens the whole tag: false
  // when the memory for that is lacking, the tag then unchanged. Writing back values read from
  // the same tag never needs more space and cannot fail.
  UVWStruct GetSlow(Int32 index) const;
  [[nodiscard]] Bool SetSlow(Int32 index, const UVWStruct& value);
  Bool Resize(Int32 count);

protected:
  UVWTag() : BaseTag(Tuvw) {}
};

// Phong tag parameters.
constexpr Int32 PHONGTAG_PHONG_ANGLELIMIT = 1000;  // Bool
constexpr Int32 PHONGTAG_PHONG_ANGLE = 1001;       // Real, radians

// Replaces any phong tag of the object by a new one with these values (a host call on
// objects); false when the tag cannot be made.
Bool SetPhong(BaseObject* object, Bool on, Bool angleLimit, Float angle);
