// Custom data types carried inside GeData: gradients and splines.
#pragma once

#include <memory>
#include <vector>

#include "c4d_types.h"

class BaseContainer;
class GeData;

namespace CUSTOMDATATYPE
{
constexpr Int32 GRADIENT = 1000481;
constexpr Int32 SPLINE = 1009060;
constexpr Int32 UNITSCALE = 200000275;
}

// Base of every custom data value: clonable and comparable so containers can copy them.
class CustomDataType
{
public:
  virtual ~CustomDataType() = default;
  virtual Int32 GetType() const = 0;
  virtual std::unique_ptr<CustomDataType> Clone() const = 0;
  virtual Bool IsEqual(const CustomDataType& other) const = 0;
};

// Interpolations of a gradient knot.
constexpr Int32 GRADIENT_INTERPOLATION_CUBICKNOT = 0;
constexpr Int32 GRADIENT_INTERPOLATION_SMOOTHKNOT = 2;
constexpr Int32 GRADIENT_INTERPOLATION_LINEARKNOT = 3;

// A new knot is the host's default knot: white, brightness 1, at position 0, bias 0.5,
// smooth-knot interpolation.
struct GradientKnot
{
  Vector col{1.0, 1.0, 1.0};
  Float brightness = 1.0;
  Float pos = 0.0;
  Float bias = 0.5;
  Int32 index = 0;
  Int32 interpolation = GRADIENT_INTERPOLATION_SMOOTHKNOT;
  bool operator==(const GradientKnot&) const = default;
};

enum GRADIENT_MODE : Int32 { GRADIENTMODE_COLOR = 0, GRADIENTMODE_ALPHA = 1, GRADIENTMODE_COLORALPHA = 2 };

// Gradient data entries set by id (Gradient::SetData); the mode and the interpolation of the
// whole gradient are kept in these two, every other id in the gradient's own container.
constexpr Int32 GRADIENT_INTERPOLATION = 1000;
constexpr Int32 GRADIENT_MODE = 1001;

// A gradient: knots, mode, interpolation, data entries by id, and an optional alpha gradient
// that the gradient owns. Copies are deep, the alpha gradient included.
class Gradient final : public CustomDataType
{
public:
  static constexpr Int32 TypeId = CUSTOMDATATYPE::GRADIENT;

  Gradient();
  Gradient(const Gradient& other);
  Gradient& operator=(const Gradient& other);
  ~Gradient() override;

  // Gradient data on the host allocator; null when out of memory. Free releases it and
  // sets the pointer to null.
  static Gradient* Alloc();
  static void Free(Gradient*& gradient);

  Int32 GetType() const override { return TypeId; }
  std::unique_ptr<CustomDataType> Clone() const override;
  Bool IsEqual(const CustomDataType& other) const override;

  // Sets one data entry by id (GRADIENT_MODE and GRADIENT_INTERPOLATION take an Int32);
  // false when the value cannot be stored.
  Bool SetData(Int32 id, const GeData& value);
  // The entry of the id; an empty value when it was never set.
  GeData GetData(Int32 id) const;

  // The alpha gradient, made empty on the first call and owned by this gradient; null when
  // it cannot be allocated.
  Gradient* AllocAlphaGradient();
  Gradient* GetAlphaGradient() const { return alpha_; }

  Int32 GetKnotCount() const { return Int32(knots_.size()); }
  // Adds a knot; returns its index, or -1 when the knot cannot be stored.
  Int32 InsertKnot(const GradientKnot& knot);
  GradientKnot GetKnot(Int32 index) const;  // a default knot for an index out of range
  void SetKnot(Int32 index, const GradientKnot& knot);
  void FlushKnots() { knots_.clear(); }
  void SetMode(Int32 mode) { mode_ = mode; }
  Int32 GetMode() const { return mode_; }
  void SetInterpolation(Int32 interpolation) { interpolation_ = interpolation; }
  Int32 GetInterpolation() const { return interpolation_; }

private:
  void CopyFrom(const Gradient& other);
  void ReleaseOwned();

  std::vector<GradientKnot> knots_;
  Int32 mode_ = GRADIENTMODE_COLOR;
  Int32 interpolation_ = 0;
  BaseContainer* data_ = nullptr;  // owned; made on the first SetData of another id
  Gradient* alpha_ = nullptr;      // owned
};

struct SplineKnot
{
  Vector vPos;
  Int32 lFlagsSettings = 0;
  Vector vTangentLeft;
  Vector vTangentRight;
  Int32 interpol = 0;
  bool operator==(const SplineKnot&) const = default;
};

class SplineData final : public CustomDataType
{
public:
  static constexpr Int32 TypeId = CUSTOMDATATYPE::SPLINE;
  Int32 GetType() const override { return TypeId; }
  std::unique_ptr<CustomDataType> Clone() const override { return std::make_unique<SplineData>(*this); }
  Bool IsEqual(const CustomDataType& other) const override;

  Int32 GetKnotCount() const { return Int32(knots_.size()); }
  // Knots are kept in ascending x order (a knot at an x already present goes after it).
  // Adds a knot at (x, y); returns its index, or -1 when it cannot be stored.
  Int32 InsertKnot(Float x, Float y, Int32 flags = 0);
  // Adds a knot with its tangents and interpolation (what a stored spline restores).
  Int32 InsertKnot(const SplineKnot& knot);
  SplineKnot GetKnot(Int32 index) const;  // a default knot for an index out of range
  void DeleteAllPoints() { knots_.clear(); }
  void SetRange(Float xMin, Float xMax, Float xSteps, Float yMin, Float yMax, Float ySteps);
  void GetRange(Float* xMin, Float* xMax, Float* xSteps, Float* yMin, Float* yMax, Float* ySteps) const;

private:
  std::vector<SplineKnot> knots_;
  Float range_[6] = {0.0, 1.0, 0.01, 0.0, 1.0, 0.01};
};

// Units of a document's unit scale.
enum class DOCUMENT_UNIT : Int32
{
  UNDEFINED = 0,
  KM = 1,
  M = 2,
  CM = 3,
  MM = 4,
  UM = 5,
  NM = 6,
  MILE = 7,
  YARD = 8,
  FOOT = 9,
  INCH = 10,
};

// The unit scale of a document: a factor and its unit (1 centimetre in a new document).
class UnitScaleData final : public CustomDataType
{
public:
  static constexpr Int32 TypeId = CUSTOMDATATYPE::UNITSCALE;
  Int32 GetType() const override { return TypeId; }
  std::unique_ptr<CustomDataType> Clone() const override { return std::make_unique<UnitScaleData>(*this); }
  Bool IsEqual(const CustomDataType& other) const override;

  Bool GetUnitScale(Float& scale, DOCUMENT_UNIT& unit) const
  {
    scale = scale_;
    unit = unit_;
    return true;
  }
  Bool SetUnitScale(Float scale, DOCUMENT_UNIT unit)
  {
    scale_ = scale;
    unit_ = unit;
    return true;
  }

private:
  Float scale_ = 1.0;
  DOCUMENT_UNIT unit_ = DOCUMENT_UNIT::CM;
};
