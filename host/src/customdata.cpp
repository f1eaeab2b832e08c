// Gradient and spline custom data: plain value types that containers copy and compare.
#include <algorithm>
#include <new>

#include "c4d_customdata.h"

#include "c4d_basecontainer.h"
#include "c4d_memory.h"

namespace
{
// Inserts knot before position and gives its index, or -1 when the list already holds
// LIMIT_MAX_INT32 knots or the insert throws std::bad_alloc; the cap keeps every index a knot can
// get within Int32.
template <typename Knot>
Int32 AppendKnot(std::vector<Knot>& knots, typename std::vector<Knot>::iterator position, const Knot& knot)
{
  if (knots.size() >= size_t(LIMIT_MAX_INT32))
    return -1;
  // The index is taken before the insert, because inserting can reallocate the vector and leave
  // position pointing at freed storage.
  const auto index = position - knots.begin();
  try
  {
    knots.insert(position, knot);
    return Int32(index);
  }
  catch (const std::bad_alloc&)
  {
    return -1;
  }
}
}  // namespace

// ---- Gradient ----

Gradient::Gradient() = default;

// The CustomDataType base is default-constructed, not copied; only the gradient's own state comes
// across, through CopyFrom.
Gradient::Gradient(const Gradient& other) : CustomDataType()
{
  CopyFrom(other);
}

// Without the self check, ReleaseOwned would free the very data_ and alpha_ that CopyFrom then
// reads.
Gradient& Gradient::operator=(const Gradient& other)
{
  if (this != &other)
  {
    ReleaseOwned();
    CopyFrom(other);
  }
  return *this;
}

Gradient::~Gradient()
{
  ReleaseOwned();
}

// The owned parts are copied on the host allocator; a part that cannot be copied is left out
// (the allocator has recorded the out-of-memory error).
void Gradient::CopyFrom(const Gradient& other)
{
  knots_ = other.knots_;
  mode_ = other.mode_;
  interpolation_ = other.interpolation_;
  if (other.data_)
    data_ = NewObj<BaseContainer>(*other.data_);
  if (other.alpha_)
    alpha_ = NewObj<Gradient>(*other.alpha_);
}

void Gradient::ReleaseOwned()
{
  DeleteObj(data_);
  DeleteObj(alpha_);
}

Gradient* Gradient::Alloc()
{
  return NewObj<Gradient>();
}

void Gradient::Free(Gradient*& gradient)
{
  DeleteObj(gradient);
}

std::unique_ptr<CustomDataType> Gradient::Clone() const
{
  return std::make_unique<Gradient>(*this);
}

// A missing data_ compares as an empty container, so a gradient that never had extra data equals
// one whose container holds no entries.
Bool Gradient::IsEqual(const CustomDataType& other) const
{
  const auto* gradient = dynamic_cast<const Gradient*>(&other);
  if (!gradient)
    return false;
  if (knots_ != gradient->knots_ || mode_ != gradient->mode_ || interpolation_ != gradient->interpolation_)
    return false;
  const BaseContainer empty;
  if (*(data_ ? data_ : &empty) != *(gradient->data_ ? gradient->data_ : &empty))
    return false;
  // When either alpha gradient is absent, they are equal only if both are absent; when both exist,
  // the comparison recurses into them.
  if (!alpha_ || !gradient->alpha_)
    return alpha_ == gradient->alpha_;
  return alpha_->IsEqual(*gradient->alpha_);
}

// Mode and interpolation live in their own fields and take only DA_LONG values; every other id
// goes into data_, which is created on first use, so the call fails only when that creation fails.
Bool Gradient::SetData(Int32 id, const GeData& value)
{
  if (id == GRADIENT_MODE || id == GRADIENT_INTERPOLATION)
  {
    if (value.GetType() != DA_LONG)
      return false;
    (id == GRADIENT_MODE ? mode_ : interpolation_) = value.GetInt32();
    return true;
  }
  if (!data_)
    data_ = NewObj<BaseContainer>();
  if (!data_)
    return false;
  data_->SetData(id, value);
  return true;
}

GeData Gradient::GetData(Int32 id) const
{
  if (id == GRADIENT_MODE)
    return GeData(mode_);
  if (id == GRADIENT_INTERPOLATION)
    return GeData(interpolation_);
  return data_ ? data_->GetData(id) : GeData();
}

// A second call returns the same alpha gradient instead of replacing it; the result is null only
// when the first allocation fails.
Gradient* Gradient::AllocAlphaGradient()
{
  if (!alpha_)
    alpha_ = NewObj<Gradient>();
  return alpha_;
}

// Knots are appended in call order with no sorting, unlike SplineData, so the position in the list
// is the order of insertion.
Int32 Gradient::InsertKnot(const GradientKnot& knot)
{
  return AppendKnot(knots_, knots_.end(), knot);
}

// An index out of range yields a default knot rather than failing; SetKnot below ignores such an
// index.
GradientKnot Gradient::GetKnot(Int32 index) const
{
  if (index < 0 || index >= GetKnotCount())
    return GradientKnot();
  return knots_[size_t(index)];
}

void Gradient::SetKnot(Int32 index, const GradientKnot& knot)
{
  if (index < 0 || index >= GetKnotCount())
    return;
  knots_[size_t(index)] = knot;
}

// ---- SplineData ----

Bool SplineData::IsEqual(const CustomDataType& other) const
{
  const auto* spline = dynamic_cast<const SplineData*>(&other);
  if (!spline)
    return false;
  // Bounds are compared with ==, so a spline whose range holds a NaN never equals another spline,
  // not even a copy of itself.
  return knots_ == spline->knots_ && std::equal(std::begin(range_), std::end(range_), std::begin(spline->range_));
}

Int32 SplineData::InsertKnot(Float x, Float y, Int32 flags)
{
  SplineKnot knot;
  knot.vPos = Vector(x, y, 0.0);
  knot.lFlagsSettings = flags;
  return InsertKnot(knot);
}

// For knots at x 0, 1, 1, 2, a new knot at x 1 lands at index 3, after both existing 1s.
Int32 SplineData::InsertKnot(const SplineKnot& knot)
{
  // After every knot whose x is not greater, so equal x keep their insertion order.
  auto position = std::upper_bound(knots_.begin(), knots_.end(), knot.vPos.x,
                                   [](Float x, const SplineKnot& existing) { return x < existing.vPos.x; });
  return AppendKnot(knots_, position, knot);
}

SplineKnot SplineData::GetKnot(Int32 index) const
{
  if (index < 0 || index >= GetKnotCount())
    return SplineKnot();
  return knots_[size_t(index)];
}

void SplineData::SetRange(Float xMin, Float xMax, Float xSteps, Float yMin, Float yMax, Float ySteps)
{
  range_[0] = xMin;
  range_[1] = xMax;
  range_[2] = xSteps;
  range_[3] = yMin;
  range_[4] = yMax;
  range_[5] = ySteps;
}

// Null targets are skipped, so a caller can fetch only the bounds it needs.
void SplineData::GetRange(Float* xMin, Float* xMax, Float* xSteps, Float* yMin, Float* yMax, Float* ySteps) const
{
  Float* targets[6] = {xMin, xMax, xSteps, yMin, yMax, ySteps};
  for (size_t i = 0; i < 6; ++i)
  {
    if (targets[i])
      *targets[i] = range_[i];
  }
}

// ---- UnitScaleData ----

Bool UnitScaleData::IsEqual(const CustomDataType& other) const
{
  const auto* units = dynamic_cast<const UnitScaleData*>(&other);
  return units && scale_ == units->scale_ && unit_ == units->unit_;
}
