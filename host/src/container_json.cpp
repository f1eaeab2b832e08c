// JSON form of a container:
//   {"id": <Int32>, "entries": [{"id": <Int32>, "type": "<kind>", "value": <value>}, ...]}
// kinds and their values:
//   nil        (no value)
//   int32      integer in the Int32 range (Bools are Int32 entries)
//   int64      integer in the Int64 range
//   float      number, or "nan", "inf", "-inf"; finite doubles are written with enough
//              digits to read back bit for bit
//   vector     [x, y, z] of floats
//   string, filename   UTF-8 text
//   container  a container as above
//   gradient   {"mode", "interpolation", "knots": [{"color", "brightness", "position",
//              "bias", "index", "interpolation"}], optional "alpha": a gradient as this one}
//   spline     {"range": [xMin, xMax, xSteps, yMin, yMax, ySteps],
//              "knots": [{"position", "flags", "tangentLeft", "tangentRight", "interpolation"}]}
// Reading is strict: a missing field, a value of the wrong kind or range, a repeated entry
// id or containers nested deeper than kMaxNesting reject the whole value. The ids are checked
// unique as they come, so every entry is appended without a search (linear in the entries).
#include "container_json.h"

#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>

#include "c4d_gedata.h"
#include "json_tree_reader.h"

using json = nlohmann::ordered_json;

namespace host::detail
{
nlohmann::ordered_json FloatToJson(Float value)
{
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value > 0 ? "inf" : "-inf";
  return value;
}

nlohmann::ordered_json VectorToJson(const Vector& value)
{
  return nlohmann::ordered_json::array({FloatToJson(value.x), FloatToJson(value.y), FloatToJson(value.z)});
}

const json* JsonField(const json& object, const char* name)
{
  if (!object.is_object())
    return nullptr;
  auto field = object.find(name);
  return field != object.end() ? &*field : nullptr;
}

std::optional<Float> JsonToFloat(const json* value)
{
  if (!value)
    return std::nullopt;
  if (value->is_number())
    return value->get<double>();
  if (!value->is_string())
    return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  if (text == "nan")
    return std::numeric_limits<Float>::quiet_NaN();
  if (text == "inf")
    return std::numeric_limits<Float>::infinity();
  if (text == "-inf")
    return -std::numeric_limits<Float>::infinity();
  return std::nullopt;
}

std::optional<Vector> JsonToVector(const json* value)
{
  if (!value || !value->is_array() || value->size() != 3)
    return std::nullopt;
  std::optional<Float> x = JsonToFloat(&(*value)[0]);
  std::optional<Float> y = JsonToFloat(&(*value)[1]);
  std::optional<Float> z = JsonToFloat(&(*value)[2]);
  if (!x || !y || !z)
    return std::nullopt;
  return Vector(*x, *y, *z);
}

std::optional<String> JsonToString(const json* value)
{
  if (!value || !value->is_string())
    return std::nullopt;
  return String(value->get_ref<const std::string&>());
}
}  // namespace host::detail

namespace
{
using host::detail::FloatToJson;
using host::detail::JsonField;
using host::detail::JsonToFloat;
using host::detail::JsonToString;
using host::detail::JsonToVector;
using host::detail::VectorToJson;
constexpr int kMaxNesting = 100;

// ---- writing ----
// Every value is built where it ends up, inside the caller's tree: a lack of memory then
// leaves no half-built temporary behind whose freeing would itself need memory (nlohmann's
// destructor takes a block for each container it frees). The caller's tree is freed without
// allocating (JsonTree).

void VectorInto(const Vector& value, json& out)
{
  out = json::array();
  out.push_back(FloatToJson(value.x));
  out.push_back(FloatToJson(value.y));
  out.push_back(FloatToJson(value.z));
}

void GradientInto(const Gradient& gradient, json& out)
{
  out = json::object();
  out["mode"] = gradient.GetMode();
  out["interpolation"] = gradient.GetInterpolation();
  json& knots = out["knots"] = json::array();
  for (Int32 i = 0; i < gradient.GetKnotCount(); ++i)
  {
    const GradientKnot knot = gradient.GetKnot(i);
    json& item = knots.emplace_back(json::object());
    VectorInto(knot.col, item["color"]);
    item["brightness"] = FloatToJson(knot.brightness);
    item["position"] = FloatToJson(knot.pos);
    item["bias"] = FloatToJson(knot.bias);
    item["index"] = knot.index;
    item["interpolation"] = knot.interpolation;
  }
  if (const Gradient* alpha = gradient.GetAlphaGradient())
    GradientInto(*alpha, out["alpha"]);
}

void SplineInto(const SplineData& spline, json& out)
{
  Float range[6];
  spline.GetRange(&range[0], &range[1], &range[2], &range[3], &range[4], &range[5]);
  out = json::object();
  json& rangeJson = out["range"] = json::array();
  for (Float bound : range)
    rangeJson.push_back(FloatToJson(bound));
  json& knots = out["knots"] = json::array();
  for (Int32 i = 0; i < spline.GetKnotCount(); ++i)
  {
    const SplineKnot knot = spline.GetKnot(i);
    json& item = knots.emplace_back(json::object());
    VectorInto(knot.vPos, item["position"]);
    item["flags"] = knot.lFlagsSettings;
    VectorInto(knot.vTangentLeft, item["tangentLeft"]);
    VectorInto(knot.vTangentRight, item["tangentRight"]);
    item["interpolation"] = knot.interpol;
  }
}

// The kind an entry is written as; nothing for values that are not kept (links, unknown
// custom data).
const char* EntryKind(const GeData& value)
{
  switch (value.GetType())
  {
    case DA_NIL: return "nil";
    case DA_LONG: return "int32";
    case DA_LLONG: return "int64";
    case DA_REAL: return "float";
    case DA_VECTOR: return "vector";
    case DA_STRING: return "string";
    case DA_FILENAME: return "filename";
    case DA_CONTAINER: return "container";
    default: break;
  }
  if (value.GetCustomDataType(Gradient::TypeId))
    return "gradient";
  if (value.GetCustomDataType(SplineData::TypeId))
    return "spline";
  return nullptr;
}

void EntryValueInto(const GeData& value, json& out)
{
  switch (value.GetType())
  {
    case DA_NIL: return;
    case DA_LONG: out = value.GetInt32(); return;
    case DA_LLONG: out = value.GetInt64(); return;
    case DA_REAL: out = FloatToJson(value.GetFloat()); return;
    case DA_VECTOR: VectorInto(value.GetVector(), out); return;
    case DA_STRING: out = value.GetString().ToUtf8(); return;
    case DA_FILENAME: out = value.GetFilename().GetString().ToUtf8(); return;
    case DA_CONTAINER: host::detail::ContainerToJsonInto(*value.GetContainer(), out); return;
    default: break;
  }
  if (const auto* gradient = static_cast<const Gradient*>(value.GetCustomDataType(Gradient::TypeId)))
    GradientInto(*gradient, out);
  else if (const auto* spline = static_cast<const SplineData*>(value.GetCustomDataType(SplineData::TypeId)))
    SplineInto(*spline, out);
}

// Appends the entry to entries when its value is kept.
void AppendEntry(Int32 id, const GeData& value, json& entries)
{
  const char* kind = EntryKind(value);
  if (!kind)
    return;
  json& entry = entries.emplace_back(json::object());
  entry["id"] = id;
  entry["type"] = kind;
  if (value.GetType() != DA_NIL)
    EntryValueInto(value, entry["value"]);
}

// ---- reading ----

std::optional<Int64> ReadInt64(const json* value)
{
  if (!value)
    return std::nullopt;
  if (value->is_number_unsigned())
  {
    const auto unsignedValue = value->get<std::uint64_t>();
    if (unsignedValue > std::uint64_t(std::numeric_limits<Int64>::max()))
      return std::nullopt;
    return Int64(unsignedValue);
  }
  if (value->is_number_integer())
    return value->get<std::int64_t>();
  return std::nullopt;
}

std::optional<Int32> ReadInt32(const json* value)
{
  std::optional<Int64> wide = ReadInt64(value);
  if (!wide || *wide < LIMIT_MIN_INT32 || *wide > LIMIT_MAX_INT32)
    return std::nullopt;
  return Int32(*wide);
}

std::optional<GradientKnot> ReadGradientKnot(const json& value)
{
  std::optional<Vector> color = JsonToVector(JsonField(value, "color"));
  std::optional<Float> brightness = JsonToFloat(JsonField(value, "brightness"));
  std::optional<Float> position = JsonToFloat(JsonField(value, "position"));
  std::optional<Float> bias = JsonToFloat(JsonField(value, "bias"));
  std::optional<Int32> index = ReadInt32(JsonField(value, "index"));
  std::optional<Int32> interpolation = ReadInt32(JsonField(value, "interpolation"));
  if (!color || !brightness || !position || !bias || !index || !interpolation)
    return std::nullopt;
  GradientKnot knot;
  knot.col = *color;
  knot.brightness = *brightness;
  knot.pos = *position;
  knot.bias = *bias;
  knot.index = *index;
  knot.interpolation = *interpolation;
  return knot;
}

// Fills the gradient; false on a malformed value. Alpha gradients nest at most kMaxNesting deep.
Bool ReadGradientInto(const json* value, Gradient& gradient, int depth)
{
  if (depth > kMaxNesting)
    return false;
  std::optional<Int32> mode = ReadInt32(value ? JsonField(*value, "mode") : nullptr);
  std::optional<Int32> interpolation = ReadInt32(value ? JsonField(*value, "interpolation") : nullptr);
  const json* knots = value ? JsonField(*value, "knots") : nullptr;
  if (!mode || !interpolation || !knots || !knots->is_array())
    return false;
  gradient.SetMode(*mode);
  gradient.SetInterpolation(*interpolation);
  for (const json& knotJson : *knots)
  {
    std::optional<GradientKnot> knot = ReadGradientKnot(knotJson);
    if (!knot || gradient.InsertKnot(*knot) < 0)
      return false;
  }
  const json* alpha = JsonField(*value, "alpha");
  if (!alpha)
    return true;
  Gradient* alphaGradient = gradient.AllocAlphaGradient();
  return alphaGradient && ReadGradientInto(alpha, *alphaGradient, depth + 1);
}

std::optional<GeData> ReadGradient(const json* value)
{
  Gradient gradient;
  if (!value || !ReadGradientInto(value, gradient, 0))
    return std::nullopt;
  return GeData(gradient);
}

std::optional<SplineKnot> ReadSplineKnot(const json& value)
{
  std::optional<Vector> position = JsonToVector(JsonField(value, "position"));
  std::optional<Int32> flags = ReadInt32(JsonField(value, "flags"));
  std::optional<Vector> left = JsonToVector(JsonField(value, "tangentLeft"));
  std::optional<Vector> right = JsonToVector(JsonField(value, "tangentRight"));
  std::optional<Int32> interpolation = ReadInt32(JsonField(value, "interpolation"));
  if (!position || !flags || !left || !right || !interpolation)
    return std::nullopt;
  SplineKnot knot;
  knot.vPos = *position;
  knot.lFlagsSettings = *flags;
  knot.vTangentLeft = *left;
  knot.vTangentRight = *right;
  knot.interpol = *interpolation;
  return knot;
}

std::optional<GeData> ReadSpline(const json* value)
{
  const json* range = value ? JsonField(*value, "range") : nullptr;
  const json* knots = value ? JsonField(*value, "knots") : nullptr;
  if (!range || !range->is_array() || range->size() != 6 || !knots || !knots->is_array())
    return std::nullopt;
  Float bounds[6];
  for (size_t i = 0; i < 6; ++i)
  {
    std::optional<Float> bound = JsonToFloat(&(*range)[i]);
    if (!bound)
      return std::nullopt;
    bounds[i] = *bound;
  }
  SplineData spline;
  spline.SetRange(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5]);
  for (const json& knotJson : *knots)
  {
    std::optional<SplineKnot> knot = ReadSplineKnot(knotJson);
    if (!knot || spline.InsertKnot(*knot) < 0)
      return std::nullopt;
  }
  return GeData(spline);
}

std::optional<BaseContainer> ReadContainer(const json& value, int depth);

template <typename T>
std::optional<GeData> AsData(const std::optional<T>& value)
{
  if (!value)
    return std::nullopt;
  return GeData(*value);
}

std::optional<GeData> ReadEntryValue(const std::string& type, const json* value, int depth)
{
  if (type == "nil")
    return GeData();
  if (type == "int32")
    return AsData(ReadInt32(value));
  if (type == "int64")
    return AsData(ReadInt64(value));
  if (type == "float")
    return AsData(JsonToFloat(value));
  if (type == "vector")
    return AsData(JsonToVector(value));
  if (type == "string")
    return AsData(JsonToString(value));
  if (type == "filename")
  {
    std::optional<String> path = JsonToString(value);
    return path ? std::optional<GeData>(GeData(Filename(*path))) : std::nullopt;
  }
  if (type == "container")
    return value ? AsData(ReadContainer(*value, depth + 1)) : std::nullopt;
  if (type == "gradient")
    return ReadGradient(value);
  if (type == "spline")
    return ReadSpline(value);
  return std::nullopt;
}

// The type and value of an entry of a container at the given depth.
std::optional<GeData> ReadEntry(const json& entry, int depth)
{
  const json* type = JsonField(entry, "type");
  if (!type || !type->is_string())
    return std::nullopt;
  return ReadEntryValue(type->get_ref<const std::string&>(), JsonField(entry, "value"), depth);
}

std::optional<BaseContainer> ReadContainer(const json& value, int depth)
{
  if (depth > kMaxNesting)
    return std::nullopt;
  std::optional<Int32> id = ReadInt32(JsonField(value, "id"));
  const json* entries = JsonField(value, "entries");
  if (!id || !entries || !entries->is_array())
    return std::nullopt;
  BaseContainer container(*id);
  std::unordered_set<Int32> seen;
  seen.reserve(entries->size());
  for (const json& entry : *entries)
  {
    std::optional<Int32> entryId = ReadInt32(JsonField(entry, "id"));
    if (!entryId || !seen.insert(*entryId).second)
      return std::nullopt;
    std::optional<GeData> data = ReadEntry(entry, depth);
    if (!data)
      return std::nullopt;
    container.InsData(*entryId, *data);
  }
  return container;
}
}  // namespace

namespace host::detail
{
void ContainerToJsonInto(const BaseContainer& container, json& out)
{
  out = json::object();
  out["id"] = container.GetId();
  json& entries = out["entries"] = json::array();
  for (Int32 i = 0; i < container.GetCount(); ++i)
    AppendEntry(container.GetIndexId(i), *container.GetIndexData(i), entries);
}

json ContainerToJsonValue(const BaseContainer& container)
{
  JsonTree tree;
  ContainerToJsonInto(container, tree.root);
  return std::move(tree.root);
}

std::optional<Int32> JsonToInt32(const json& value)
{
  return ReadInt32(&value);
}

std::optional<GeData> ContainerEntryValueFromJson(const json& entry)
{
  return ReadEntry(entry, 0);
}

Bool ContainerFromJsonValue(const json& value, BaseContainer& container)
{
  std::optional<BaseContainer> read = ReadContainer(value, 0);
  if (!read)
    return false;
  container = std::move(*read);
  return true;
}
}  // namespace host::detail
