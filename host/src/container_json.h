// The JSON form of containers, shared by the preferences file and the document file.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "c4d_basecontainer.h"
#include "c4d_gedata.h"

namespace host::detail
{
// Entries keep their order (and objects their keys, for readable files); links and custom
// data other than gradients and splines are not written.
nlohmann::ordered_json ContainerToJsonValue(const BaseContainer& container);
// The same, built in place into out (which a lack of memory leaves holding part of it, to be
// freed without allocating: see JsonTree).
void ContainerToJsonInto(const BaseContainer& container, nlohmann::ordered_json& out);
// Replaces container with the value's container; false (container untouched) when the
// value is not a well-formed container.
Bool ContainerFromJsonValue(const nlohmann::ordered_json& value, BaseContainer& container);
// The value of one entry of a container's JSON form ({"id", "type", "value"}; the id is left to
// the caller); nothing when its type or value is malformed.
std::optional<GeData> ContainerEntryValueFromJson(const nlohmann::ordered_json& entry);
// A float as a JSON number, or "nan", "inf", "-inf"; a vector as an array of three of them.
nlohmann::ordered_json FloatToJson(Float value);
nlohmann::ordered_json VectorToJson(const Vector& value);
// An integer in the Int32 range; nothing for any other value.
std::optional<Int32> JsonToInt32(const nlohmann::ordered_json& value);
// The readers of both file formats. Each gives nothing for a missing value (null) or a value
// of another kind: a field of an object; a float as FloatToJson writes it; a vector as
// VectorToJson writes it; a UTF-8 string.
const nlohmann::ordered_json* JsonField(const nlohmann::ordered_json& object, const char* name);
std::optional<Float> JsonToFloat(const nlohmann::ordered_json* value);
std::optional<Vector> JsonToVector(const nlohmann::ordered_json* value);
std::optional<String> JsonToString(const nlohmann::ordered_json* value);
}  // namespace host::detail
