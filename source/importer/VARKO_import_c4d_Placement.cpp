#include "VARKO_import_c4d_Placement.h"

#include <cmath>

#include "VARKO_import_c4d_Loader.h"

namespace
{
Float Finite(Float value, Bool& replaced)
{
  if (std::isfinite(value))
    return value;
  replaced = true;
  return 0.0;
}

// numerator / denominator; 1 for a zero denominator (an element without size information)
// and, marked as replaced, for a quotient that is no finite number.
Float Factor(Float numerator, Float denominator, Bool& replaced)
{
  if (denominator == 0.0)
    return 1.0;
  const Float quotient = numerator / denominator;
  if (std::isfinite(quotient))
    return quotient;
  replaced = true;
  return 1.0;
}
}  // namespace

ElementPlacement PlacementOf(const ElementRecord& element)
{
  ElementPlacement placement;
  Bool& replaced = placement.replaced;
  placement.position = Vector(Finite(element.position.x, replaced), Finite(element.position.y, replaced),
                              Finite(element.position.z, replaced));
  placement.heading = Finite(element.rotation, replaced);
  // The sizes keep the file's order: their third value is vertical (y), their second is z.
  const Vector& size = element.size;
  const Vector& base = element.baseSize;
  placement.scale = Vector(Factor(size.x, base.x, replaced), Factor(size.z, base.z, replaced),
                           Factor(size.y, base.y, replaced));
  placement.inverse = Vector(Factor(base.x, size.x, replaced), Factor(base.z, size.z, replaced),
                             Factor(base.y, size.y, replaced));
  return placement;
}
