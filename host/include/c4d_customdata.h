// Custom data types carried inside GeData: gradients and splines.
#pragma once

#include <memory>
#include <vector>

#include "c4d_types.h"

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

struct GradientKnot
{
  Vector col;
  Float brightness = 1.0;
  Float pos = 0.0;
  Float bias = 0.5;
  Int32 index = 0;
  Int32 interpolation = 0;
  bool operator==(const GradientKnot&) const = default;
};

enum GRADIENT_MODE : Int32 { GRADIENTMODE_COLOR = 0, GRADIENTMODE_ALPHA = 1, GRADIENTMODE_COLORALPHA = 2 };

class Gradient final : public CustomDataType
{
public:
  static constexpr Int32 TypeId = CUSTOMDATATYPE::GRADIENT;
  Int32 GetType() const override { return TypeId; }
  std::unique_ptr<CustomDataType> Clone() const override { return std::make_unique<Gradient>(*this); }
  Bool IsEqual(const CustomDataType& other) const override;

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
  std::vector<GradientKnot> knots_;
  Int32 mode_ = GRADIENTMODE_COLOR;
  Int32 interpolation_ = 0;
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
