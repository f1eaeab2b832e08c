// The materials of a saved document that the material library made: the stand-in library
// writes its source name into the container of every material it writes, and a material
// cloned from its file keeps it.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The id under which the stand-in library names the source of a material.
constexpr int kLibraryMaterialSourceId = 90001;

// The names of the document's materials that did not come from the material library.
inline std::vector<std::string> MaterialsNotFromLibrary(const nlohmann::json& document)
{
  std::vector<std::string> others;
  for (const nlohmann::json& material : document.value("materials", nlohmann::json::array()))
  {
    bool fromLibrary = false;
    for (const nlohmann::json& entry : material["container"]["entries"])
      fromLibrary = fromLibrary || entry["id"] == kLibraryMaterialSourceId;
    if (!fromLibrary)
      others.push_back(material.value("name", std::string()));
  }
  return others;
}
