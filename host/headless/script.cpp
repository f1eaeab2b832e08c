#include "script.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "host_testing.h"

namespace headless
{
namespace
{
struct BoxAnswerName
{
  const char* name;
  GEMB_R answer;
};
constexpr BoxAnswerName BOX_ANSWERS[] = {
    {"ok", GEMB_R::V_OK},       {"cancel", GEMB_R::V_CANCEL}, {"yes", GEMB_R::V_YES},
    {"no", GEMB_R::V_NO},       {"abort", GEMB_R::V_ABORT},   {"retry", GEMB_R::V_RETRY},
    {"ignore", GEMB_R::V_IGNORE},
};

bool ParseBoxAnswer(const nlohmann::json& value, GEMB_R& answer)
{
  if (!value.is_string())
    return false;
  const std::string name = value.get<std::string>();
  for (const BoxAnswerName& entry : BOX_ANSWERS)
  {
    if (name == entry.name)
    {
      answer = entry.answer;
      return true;
    }
  }
  return false;
}

bool ParseBoxes(const nlohmann::json& list, Script& script, std::string& error)
{
  if (!list.is_array())
  {
    error = "\"boxes\" must be a list";
    return false;
  }
  for (const nlohmann::json& value : list)
  {
    GEMB_R answer = GEMB_R::V_UNDEFINED;
    if (!ParseBoxAnswer(value, answer))
    {
      error = "unknown box answer " + value.dump();
      return false;
    }
    script.boxes.push_back(answer);
  }
  return true;
}

bool ParseFiles(const nlohmann::json& list, Script& script, std::string& error)
{
  if (!list.is_array())
  {
    error = "\"files\" must be a list";
    return false;
  }
  for (const nlohmann::json& value : list)
  {
    if (value.is_null())
    {
      script.files.emplace_back(std::nullopt);
      continue;
    }
    if (!value.is_string())
    {
      error = "a file answer must be a path or null, not " + value.dump();
      return false;
    }
    script.files.emplace_back(value.get<std::string>());
  }
  return true;
}
}  // namespace

bool LoadScript(const std::string& path, Script& script, std::string& error)
{
  std::ifstream in(path);
  if (!in)
  {
    error = "cannot read script " + path;
    return false;
  }
  const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
  if (document.is_discarded() || !document.is_object())
  {
    error = "script " + path + " is not a JSON object";
    return false;
  }
  for (const auto& [key, value] : document.items())
  {
    if (key == "boxes" && ParseBoxes(value, script, error))
      continue;
    if (key == "files" && ParseFiles(value, script, error))
      continue;
    if (error.empty())
      error = "unknown key \"" + key + "\"";
    error = "script " + path + ": " + error;
    return false;
  }
  return true;
}

void QueueScript(const Script& script)
{
  for (const GEMB_R answer : script.boxes)
    host::ScriptBoxAnswer(answer);
  for (const auto& file : script.files)
    host::ScriptFileSelect(file);
}
}  // namespace headless
