// Objects and tags of a document.
#pragma once

#include "c4d_baselist.h"

// Object types.
constexpr Int32 Opolygon = 5100;
constexpr Int32 Olight = 5102;
constexpr Int32 Ocamera = 5103;
constexpr Int32 Oinstance = 5126;
constexpr Int32 Onull = 5140;

// Built-in tag types the host knows without a plug-in.
constexpr Int32 Tphong = 5612;
constexpr Int32 Ttexture = 5616;
constexpr Int32 Tuvw = 5671;
constexpr Int32 Ttargetexpression = 5676;

// The target tag points its object at the object linked here.
constexpr Int32 TARGETEXPRESSIONTAG_LINK = 1001;

// Light object parameters (one-level description ids) that the host itself answers.
constexpr Int32 LIGHT_COLOR = 90000;             // Vector
constexpr Int32 LIGHT_BRIGHTNESS = 90001;        // Float
constexpr Int32 LIGHT_TYPE = 90002;              // Int32, one of LIGHT_TYPE_*
constexpr Int32 LIGHT_SHADOWTYPE = 90003;        // Int32
constexpr Int32 LIGHT_PHOTOMETRIC_FILE = 90036;  // Filename
constexpr Int32 LIGHT_PHOTOMETRIC_DATA = 90042;  // Int32 switch: photometric (IES) data on
constexpr Int32 LIGHT_TYPE_OMNI = 0;
constexpr Int32 LIGHT_TYPE_SPOT = 1;
constexpr Int32 LIGHT_TYPE_DISTANT = 3;
constexpr Int32 LIGHT_TYPE_PARALLELSPOT = 4;
constexpr Int32 LIGHT_TYPE_AREA = 8;
constexpr Int32 LIGHT_TYPE_PHOTOMETRIC = 9;

class BaseTag;

class BaseObject : public BaseList2D
{
public:
  // A new object of a known type (null, polygon, light, camera, instance); null otherwise
  // or when out of memory.
  static BaseObject* Alloc(Int32 type);
  // Removes the object from its document and frees it with its children and tags.
  static void Free(BaseObject*& object);

  BaseObject* GetNext() const { return static_cast<BaseObject*>(GeListNode::GetNext()); }
  BaseObject* GetPred() const { return static_cast<BaseObject*>(GeListNode::GetPred()); }
  BaseObject* GetUp() const { return static_cast<BaseObject*>(GeListNode::GetUp()); }
  BaseObject* GetDown() const { return static_cast<BaseObject*>(GeListNode::GetDown()); }
  BaseObject* GetDownLast() const { return static_cast<BaseObject*>(GeListNode::GetDownLast()); }

  Vector GetRelPos() const { return position_; }
  void SetRelPos(const Vector& v) { position_ = v; }
  Vector GetRelRot() const { return rotation_; }  // heading, pitch, bank in radians
  void SetRelRot(const Vector& v) { rotation_ = v; }
  Vector GetRelScale() const { return scale_; }
  void SetRelScale(const Vector& v) { scale_ = v; }

  // Tags in order; GetTag finds the nr-th tag of the type.
  BaseTag* GetFirstTag() const;
  BaseTag* GetLastTag() const;
  BaseTag* GetTag(Int32 type, Int32 nr = 0) const;
  // Makes a tag of the type (a registered plug-in tag through its allocator and Init, or a
  // built-in tag) and inserts it after pred (first when pred is null). Null on failure.
  BaseTag* MakeTag(Int32 type, BaseTag* pred = nullptr);
  void InsertTag(BaseTag* tag, BaseTag* pred = nullptr);
  // Removes and frees the nr-th tag of the type.
  void KillTag(Int32 type, Int32 nr = 0);

protected:
  explicit BaseObject(Int32 type);
  C4DAtom* CloneNode(COPYFLAGS flags) const override;
  void CopyObjectTo(BaseObject* target, COPYFLAGS flags) const;

private:
  friend class BaseTag;
  friend struct host::detail::NodeAccess;
  Vector position_;
  Vector rotation_;
  Vector scale_{1.0, 1.0, 1.0};
  GeListHead tags_{nullptr};
};

class BaseTag : public BaseList2D
{
public:
  // A new tag of the type, not attached to an object; null for an unknown type.
  static BaseTag* Alloc(Int32 type);
  static void Free(BaseTag*& tag);
  // Frees the plug-in data of a plug-in tag (its Free, then the object itself).
  ~BaseTag() override;

  BaseTag* GetNext() const { return static_cast<BaseTag*>(GeListNode::GetNext()); }
  BaseTag* GetPred() const { return static_cast<BaseTag*>(GeListNode::GetPred()); }
  // The object carrying the tag, or null.
  BaseObject* GetObject() const;
  // Removes the tag from its object (it is not freed).
  void RemoveFromObject();

protected:
  explicit BaseTag(Int32 type);
  C4DAtom* CloneNode(COPYFLAGS flags) const override;

private:
  friend class BaseObject;
  friend struct host::detail::NodeAccess;
};

// A polygon: a triangle has d == c.
struct CPolygon
{
  Int32 a = 0, b = 0, c = 0, d = 0;
  CPolygon() = default;
  CPolygon(Int32 aIn, Int32 bIn, Int32 cIn) : a(aIn), b(bIn), c(cIn), d(cIn) {}
  CPolygon(Int32 aIn, Int32 bIn, Int32 cIn, Int32 dIn) : a(aIn), b(bIn), c(cIn), d(dIn) {}
  Bool IsTriangle() const { return c == d; }
  bool operator==(const CPolygon&) const = default;
};

class PolygonObject : public BaseObject
{
public:
  static PolygonObject* Alloc(Int32 pointCount, Int32 polygonCount);

  Int32 GetPointCount() const { return pointCount_; }
  Int32 GetPolygonCount() const { return polygonCount_; }
  const Vector* GetPointR() const { return points_; }
  Vector* GetPointW() { return points_; }
  const CPolygon* GetPolygonR() const { return polygons_; }
  CPolygon* GetPolygonW() { return polygons_; }
  // New counts; kept entries stay, new ones are zero. Per-point and per-polygon tags follow.
  Bool ResizeObject(Int32 pointCount, Int32 polygonCount);

  ~PolygonObject() override;

protected:
  PolygonObject() : BaseObject(Opolygon) {}
  C4DAtom* CloneNode(COPYFLAGS flags) const override;

private:
  friend class BaseObject;
  friend struct host::detail::NodeAccess;
  // Zero-filled arrays from the host allocator, so running out of memory is a failed call.
  Vector* points_ = nullptr;
  CPolygon* polygons_ = nullptr;
  Int32 pointCount_ = 0;
  Int32 polygonCount_ = 0;
};
