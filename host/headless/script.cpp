/*
 * Reads the JSON script into a Script, checks its dialog steps against the plug-in's layouts and
 * queues its answers with the host. LoadScript sends each top-level key to ParseBoxes, ParseFiles
 * or ParseDialogs, which append entries in the script's order. ParseDialogStep turns one entry
 * into a host::DialogStep, and ParseDialogs stores the JSON value kind beside it for the checks.
 * CheckScriptDialogs runs after loading and reads layouts from the resource folder. QueueScript
 * then hands boxes, files and steps to the host.
 */
#include "script.h"

#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "c4d_treeview.h"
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
// These are the only answer names accepted, both in "boxes" and as a "box" step's button. Matching
// is exact, so "OK" or "Yes" is refused.
constexpr BoxAnswerName BOX_ANSWERS[] = {
    {"ok", GEMB_R::V_OK},       {"cancel", GEMB_R::V_CANCEL}, {"yes", GEMB_R::V_YES},
    {"no", GEMB_R::V_NO},       {"abort", GEMB_R::V_ABORT},   {"retry", GEMB_R::V_RETRY},
    {"ignore", GEMB_R::V_IGNORE},
};

// On false, answer is left untouched. A non-string value such as 1 is refused before any lookup.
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
    // Answers keep the list's order, which is the order the boxes are answered in.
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
    // A null keeps its place as a cancelled file dialog, so the later answers still meet their own
    // dialogs.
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
// ---- Dialog steps ----

// A value as the script wrote it, for messages: true, 3, 2.5, "text" (a long text cut short).
std::string Written(const nlohmann::json& value)
{
  constexpr size_t SHOWN_TEXT = 40;
  const auto dump = [](const nlohmann::json& shown) {
    // The replace handler makes dump substitute invalid UTF-8 instead of throwing. A cut at 40
    // bytes can split a multi-byte character.
    return shown.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (!value.is_string() || value.get_ref<const std::string&>().size() <= SHOWN_TEXT)
    return dump(value);
  std::string text = dump(nlohmann::json(value.get_ref<const std::string&>().substr(0, SHOWN_TEXT)));
  // size() - 1 is the dumped string's closing quote, so a 50-character text shows as its first 40
  // followed by "..." inside the quotes.
  text.insert(text.size() - 1, "...");
  return text;
}

std::optional<GeData> ParseValue(const nlohmann::json& value)
{
  if (value.is_boolean())
    return GeData(value.get<bool>());
  // Only integers within the Int32 limits become Int32. A larger one, such as 3000000000, falls to
  // the next test and is stored as a double. Arrays, objects and null give nothing.
  if (value.is_number_integer() && value.get<long long>() >= LIMIT_MIN_INT32 && value.get<long long>() <= LIMIT_MAX_INT32)
    return GeData(Int32(value.get<long long>()));
  if (value.is_number())
    return GeData(value.get<double>());
  if (value.is_string())
    return GeData(String(value.get<std::string>()));
  return std::nullopt;
}

std::optional<Int32> ParseGadget(const nlohmann::json& value)
{
  // Gadget ids must be positive: 0, negatives, fractions and ids above the Int32 maximum give
  // nothing, so the step is refused.
  if (!value.is_number_integer() || value.get<long long>() <= 0 || value.get<long long>() > LIMIT_MAX_INT32)
    return std::nullopt;
  return Int32(value.get<long long>());
}

bool ParseRows(const nlohmann::json& list, std::vector<Int32>& rows)
{
  if (!list.is_array())
    return false;
  for (const nlohmann::json& row : list)
  {
    // Rows may be any Int32, negatives included. Any entry that is not such an integer refuses the
    // whole list; an empty list is accepted.
    if (!row.is_number_integer() || row.get<long long>() < LIMIT_MIN_INT32 || row.get<long long>() > LIMIT_MAX_INT32)
      return false;
    rows.push_back(Int32(row.get<long long>()));
  }
  return true;
}

// "button": ok, cancel or close for a dialog; a box answer for "box".
bool ParseButton(const nlohmann::json& value, host::DialogStep& step)
{
  // For "box" the button names a box answer, the same names as in "boxes".
  if (step.dialog == "box")
  {
    GEMB_R answer = GEMB_R::V_UNDEFINED;
    if (!ParseBoxAnswer(value, answer))
      return false;
    step.action = host::DialogStep::Action::Answer;
    step.answer = answer;
    return true;
  }
  // A non-string button becomes the empty name and is refused by the final else.
  const std::string name = value.is_string() ? value.get<std::string>() : std::string();
  if (name == "ok")
    step.action = host::DialogStep::Action::Ok;
  else if (name == "cancel")
    step.action = host::DialogStep::Action::Cancel;
  else if (name == "close" && step.dialog != "rename")
    step.action = host::DialogStep::Action::Close;
  else
    return false;
  return true;
}

// ---- Choices of library parts in the instance dialog ----

constexpr Int32 INSTANCE_TREE_VIEW = 20002;
constexpr Int32 COLUMN_OBJECTS = 1668244074;    // 'cobj'
constexpr Int32 COLUMN_INSTANCES = 1667853939;  // 'cins'
constexpr Int32 COLUMN_KEEP = 1668640868;       // 'cupd'
constexpr Int32 GREYED_ICON = 3;                // bits of a greyed icon's drawing mode

// None turns the objects and instances icons off. Copies turns objects on and instances off.
// Instances turns instances on and keep off. Keep turns instances and keep on. See ChoosePart.
enum class PartChoice { None, Copies, Instances, Keep };

std::optional<PartChoice> ParsePartChoice(const nlohmann::json& value)
{
  const std::string name = value.is_string() ? value.get<std::string>() : std::string();
  if (name == "none")
    return PartChoice::None;
  if (name == "copies")
    return PartChoice::Copies;
  if (name == "instances")
    return PartChoice::Instances;
  if (name == "keep")
    return PartChoice::Keep;
  return std::nullopt;
}

// Whether the cell's icon is drawn switched on (not greyed), as the user sees it.
bool CellOn(const TreeViewCustomGui& tree, Int32 line, Int32 column)
{
  for (const UserAreaDrawCall& call : tree.CellDrawing(line, column))
  {
    if (call.kind == UserAreaDrawCall::Bitmap)
      return (call.values[8] & GREYED_ICON) != GREYED_ICON;
  }
  return false;
}

bool ClickIf(TreeViewCustomGui& tree, bool needed, Int32 line, Int32 column)
{
  if (!needed)
    return true;
  const bool clicked = tree.ClickCell(line, column);
  // Refreshed after each click, so the next CellOn reads the drawing as it is after this click.
  tree.Refresh();
  return clicked;
}

// What a user does to give the part this choice: finds its row by the name shown, reads the
// three choice icons and clicks those that differ. Answers why it could not, empty when done.
std::string ChoosePart(GeDialog& dialog, const std::string& part, PartChoice choice)
{
  auto* tree = static_cast<TreeViewCustomGui*>(dialog.FindCustomGui(INSTANCE_TREE_VIEW, CUSTOMGUI_TREEVIEW));
  // Row names come from GetFunctions()->GetName, so the functions must be there as well as the
  // gadget.
  if (!tree || !tree->GetFunctions())
    return "the dialog shows no library parts";
  tree->Refresh();
  const std::vector<void*> rows = tree->VisibleRows();
  Int32 line = -1;
  // Only visible rows are searched, and the first whose shown name matches exactly in UTF-8 wins.
  // A later row of the same name is never chosen.
  for (size_t i = 0; i < rows.size() && line < 0; ++i)
  {
    if (tree->GetFunctions()->GetName(tree->GetRoot(), tree->GetUserData(), rows[i]).ToUtf8() == part)
      line = Int32(i);
  }
  if (line < 0)
    return "the dialog shows no part of that name";
  tree->ScrollTo(line);
  tree->Refresh();
  const bool wantObjects = choice == PartChoice::Copies;
  const bool wantInstances = choice == PartChoice::Instances || choice == PartChoice::Keep;
  // Objects change only when instances are not wanted, so for Instances and Keep that icon stays
  // as found. The && chain stops at the first click not taken and leaves the later icons
  // untouched.
  bool ok = ClickIf(*tree, CellOn(*tree, line, COLUMN_OBJECTS) != wantObjects && !wantInstances, line, COLUMN_OBJECTS);
  ok = ok && ClickIf(*tree, CellOn(*tree, line, COLUMN_INSTANCES) != wantInstances, line, COLUMN_INSTANCES);
  // The keep icon is looked at only when instances are wanted; for None and Copies it keeps its
  // state.
  if (wantInstances)
    ok = ok && ClickIf(*tree, CellOn(*tree, line, COLUMN_KEEP) != (choice == PartChoice::Keep), line, COLUMN_KEEP);
  return ok ? std::string() : "a click was not taken";
}

// The dialog a step names: its name, or its id written as a text or as a whole number (the
// host matches a step by either); none for a value of another kind.
std::optional<std::string> DialogName(const nlohmann::json& name)
{
  if (name.is_string())
    return name.get<std::string>();
  // Unsigned is tested first because nlohmann reports a non-negative whole number as both kinds.
  // Reading it as unsigned long long keeps values above the long long range exact. A fraction such
  // as 2.5 gives nothing.
  if (name.is_number_unsigned())
    return std::to_string(name.get<unsigned long long>());
  if (name.is_number_integer())
    return std::to_string(name.get<long long>());
  return std::nullopt;
}

// Exactly one of set (with value), press, select (with rows), button, part (with choice), or
// for the rename dialog a value alone.
bool ParseDialogStep(const nlohmann::json& entry, host::DialogStep& step, std::string& error)
{
  // contains is tested before entry["dialog"], because operator[] on a const json with a missing
  // key is undefined.
  const std::optional<std::string> dialog =
      entry.is_object() && entry.contains("dialog") ? DialogName(entry["dialog"]) : std::nullopt;
  if (!dialog || dialog->empty())
  {
    error = "a dialog step must be an object naming its \"dialog\": " + entry.dump();
    return false;
  }
  step.dialog = *dialog;
  const bool isRename = step.dialog == "rename";
  // Every key is checked before any is used, so a misspelt "vlaue" is reported instead of ignored.
  for (const auto& [key, value] : entry.items())
  {
    if (key == "dialog")
      continue;
    const bool known = key == "set" || key == "press" || key == "select" || key == "button" || key == "value" ||
                       key == "rows" || key == "part" || key == "choice";
    if (!known)
    {
      error = "unknown key \"" + key + "\" in the dialog step " + entry.dump();
      return false;
    }
  }
  // This counts the action keys, and "value" counts only for rename without "set".
  // {"dialog":"rename","value":"x"} counts 1. {"dialog":"options","set":5,"press":6} counts 2 and
  // is refused. {"dialog":"options","value":true} counts 0.
  const int actions = int(entry.contains("set")) + int(entry.contains("press")) + int(entry.contains("select")) +
                      int(entry.contains("button")) + int(entry.contains("part")) +
                      int(isRename && entry.contains("value") && !entry.contains("set"));
  bool ok = actions == 1;
  if (ok && entry.contains("set"))
  {
    const std::optional<Int32> gadget = ParseGadget(entry["set"]);
    const std::optional<GeData> value = entry.contains("value") ? ParseValue(entry["value"]) : std::nullopt;
    // A set needs a valid gadget and a value that ParseValue reads; "rows" is refused.
    ok = gadget && value && !entry.contains("rows");
    if (ok)
      step = host::DialogStep::Set(step.dialog, *gadget, *value);
  }
  else if (ok && entry.contains("press"))
  {
    const std::optional<Int32> gadget = ParseGadget(entry["press"]);
    ok = gadget && !entry.contains("value") && !entry.contains("rows");
    if (ok)
      step = host::DialogStep::Press(step.dialog, *gadget);
  }
  else if (ok && entry.contains("select"))
  {
    const std::optional<Int32> gadget = ParseGadget(entry["select"]);
    std::vector<Int32> rows;
    ok = gadget && entry.contains("rows") && ParseRows(entry["rows"], rows) && !entry.contains("value");
    if (ok)
      step = host::DialogStep::SelectRows(step.dialog, *gadget, std::move(rows));
  }
  else if (ok && entry.contains("part"))
  {
    const std::optional<PartChoice> choice = entry.contains("choice") ? ParsePartChoice(entry["choice"]) : std::nullopt;
    // choice must be none, copies, instances or keep, and neither the rename nor the box dialog
    // takes a part step.
    ok = entry["part"].is_string() && choice && !entry.contains("value") && !entry.contains("rows") && !isRename &&
         step.dialog != "box";
    if (ok)
    {
      const std::string part = entry["part"].get<std::string>();
      const PartChoice chosen = *choice;
      // entry["choice"] is a string here, since ParsePartChoice accepted it.
      const std::string text =
          step.dialog + ": part " + Written(entry["part"]) + " = " + entry["choice"].get<std::string>();
      // part and chosen are captured by value, because the action runs later on the host's dialog,
      // after entry is gone.
      step = host::DialogStep::Act(step.dialog, text,
                                   [part, chosen](GeDialog& dialog) { return ChoosePart(dialog, part, chosen); });
    }
  }
  else if (ok && entry.contains("button"))
    ok = ParseButton(entry["button"], step) && !entry.contains("value") && !entry.contains("rows");
  else if (ok)
  {
    // Only a rename step with a lone "value" reaches this branch, since every other count of 1 is
    // taken above. Rename takes a text.
    ok = entry["value"].is_string() && !entry.contains("rows");
    if (ok)
      step = host::DialogStep::Rename(entry["value"].get<std::string>());
  }
  // A box step may only answer, so set, press and select on "box" are refused here.
  if (ok && step.dialog == "box" && step.action != host::DialogStep::Action::Answer)
    ok = false;
  if (!ok)
    error = "cannot read the dialog step " + entry.dump();
  return ok;
}

ScriptValueKind ValueKindOf(const nlohmann::json& entry)
{
  // The kind is read from the raw JSON. Integer is tested before number because every integer is
  // also a number. Arrays, objects and null give None.
  if (!entry.is_object() || !entry.contains("value"))
    return ScriptValueKind::None;
  const nlohmann::json& value = entry["value"];
  if (value.is_boolean())
    return ScriptValueKind::Boolean;
  if (value.is_number_integer())
    return ScriptValueKind::Integer;
  if (value.is_number())
    return ScriptValueKind::Number;
  return value.is_string() ? ScriptValueKind::Text : ScriptValueKind::None;
}

bool ParseDialogs(const nlohmann::json& list, Script& script, std::string& error)
{
  if (!list.is_array())
  {
    error = "\"dialogs\" must be a list";
    return false;
  }
  for (const nlohmann::json& entry : list)
  {
    // Steps are numbered from 1 in list order, matching the numbers CheckScriptDialogs reports.
    const Int32 number = Int32(script.dialogs.size() + 1);
    // A dialog name of the wrong type gets this message with its step number; errors from
    // ParseDialogStep carry no number.
    if (entry.is_object() && entry.contains("dialog") && !DialogName(entry["dialog"]))
    {
      error = "dialog step " + std::to_string(number) +
              ": a dialog is named by a string (its name) or a number (its id), not " + Written(entry["dialog"]);
      return false;
    }
    host::DialogStep step;
    if (!ParseDialogStep(entry, step, error))
      return false;
    step.number = number;
    if (step.action == host::DialogStep::Action::Set)
      step.text = step.dialog + ": set " + std::to_string(step.gadget) + " = " + Written(entry["value"]);
    script.dialogs.push_back({std::move(step), ValueKindOf(entry)});
  }
  return true;
}

const host::DialogLayoutInfo* FindLayout(const std::vector<host::DialogLayoutInfo>& layouts, const std::string& name)
{
  for (const host::DialogLayoutInfo& layout : layouts)
  {
    // A step names a layout by name or by its id as decimal text, and the first layout in list
    // order that matches either wins.
    if (layout.name == name || std::to_string(layout.id) == name)
      return &layout;
  }
  return nullptr;
}

// The gadget kinds a step may act on.
bool StepFitsKind(host::DialogStep::Action action, DIALOGGADGET kind)
{
  switch (action)
  {
    case host::DialogStep::Action::Press: return kind == DIALOGGADGET::BUTTON || kind == DIALOGGADGET::CHECKBOX;
    case host::DialogStep::Action::SelectRows: return kind == DIALOGGADGET::LISTVIEW;
    case host::DialogStep::Action::Set:
      return kind == DIALOGGADGET::CHECKBOX || kind == DIALOGGADGET::RADIO || kind == DIALOGGADGET::NUMBER ||
             kind == DIALOGGADGET::EDITTEXT || kind == DIALOGGADGET::FILENAME || kind == DIALOGGADGET::COMBO ||
             kind == DIALOGGADGET::POPUP;
    // CheckStep calls this only for set, press and select, so default is not reached from there.
    default: return true;
  }
}

// A text that the number field reads as a number, as if typed.
bool IsNumberText(const GeData& value)
{
  // The value counts as a number only when ParseToFloat clears failed.
  Bool failed = true;
  value.GetString().ParseToFloat(&failed);
  return !failed;
}

// What a set step's value must be for the gadget; nothing when the value fits.
std::optional<std::string> ValueMisfit(DIALOGGADGET kind, ScriptValueKind valueKind, const GeData& value)
{
  switch (kind)
  {
    case DIALOGGADGET::CHECKBOX:
      if (valueKind != ScriptValueKind::Boolean)
        return "a check box takes true or false";
      break;
    case DIALOGGADGET::RADIO:
      if (valueKind != ScriptValueKind::Boolean || !value.GetBool())
        return "a radio button takes true (another one of its group is chosen to switch it off)";
      break;
    case DIALOGGADGET::NUMBER:
    {
      const bool number = valueKind == ScriptValueKind::Integer || valueKind == ScriptValueKind::Number;
      // Besides Integer and Number, a text that parses as a number, such as "2.5", is taken; "abc"
      // is refused.
      if (!number && !(valueKind == ScriptValueKind::Text && IsNumberText(value)))
        return "a number field takes a number";
      break;
    }
    case DIALOGGADGET::EDITTEXT:
    case DIALOGGADGET::FILENAME:
      if (valueKind != ScriptValueKind::Text)
        return "a text field takes a text";
      break;
    case DIALOGGADGET::COMBO:
    case DIALOGGADGET::POPUP:
      // Only the Integer kind fits: 2.0 in the script is read as a Number and refused.
      if (valueKind != ScriptValueKind::Integer)
        return "a combo or popup button takes the id of a line";
      break;
    // A set step that passed StepFitsKind always hits one of the cases above, so default adds no
    // rule.
    default: break;
  }
  return std::nullopt;
}

bool CheckStep(const ScriptDialogStep& scripted, const std::vector<host::DialogLayoutInfo>& layouts,
               std::string& error)
{
  const host::DialogStep& step = scripted.step;
  // rename and box are the host's own dialogs rather than plug-in layouts, so nothing is checked
  // for them.
  if (step.dialog == "rename" || step.dialog == "box")
    return true;
  const host::DialogLayoutInfo* layout = FindLayout(layouts, step.dialog);
  if (!layout)
  {
    error = "the plug-in has no dialog \"" + step.dialog + "\"";
    return false;
  }
  // Button and part steps name no gadget, so for them the dialog only has to exist.
  const bool actsOnGadget = step.action == host::DialogStep::Action::Set ||
                            step.action == host::DialogStep::Action::Press ||
                            step.action == host::DialogStep::Action::SelectRows;
  if (!actsOnGadget)
    return true;
  const auto gadget = layout->gadgets.find(step.gadget);
  if (gadget == layout->gadgets.end())
  {
    error = "the dialog \"" + step.dialog + "\" has no gadget " + std::to_string(step.gadget);
    return false;
  }
  if (!StepFitsKind(step.action, gadget->second))
  {
    error = "the step \"" + step.Describe() + "\" does not fit the kind of gadget " + std::to_string(step.gadget);
    return false;
  }
  if (step.action != host::DialogStep::Action::Set)
    return true;
  if (const std::optional<std::string> misfit = ValueMisfit(gadget->second, scripted.valueKind, step.value))
  {
    error = step.Describe() + ": " + *misfit;
    return false;
  }
  return true;
}
}  // namespace

bool CheckScriptDialogs(const Script& script, const std::string& resourceFolder, std::string& error)
{
  // With no dialog steps the resource folder is never read, so a script of boxes and files alone
  // passes even where the layouts cannot be read.
  if (script.dialogs.empty())
    return true;
  std::vector<host::DialogLayoutInfo> layouts;
  std::string reason;
  if (!host::ReadDialogLayouts(resourceFolder, layouts, reason))
  {
    error = "cannot read the plug-in's dialogs: " + reason;
    return false;
  }
  for (size_t i = 0; i < script.dialogs.size(); ++i)
  {
    if (!CheckStep(script.dialogs[i], layouts, error))
    {
      // CheckStep's message gets the 1-based step number in front, as in: dialog step 3: the
      // plug-in has no dialog "x".
      error = "dialog step " + std::to_string(i + 1) + ": " + error;
      return false;
    }
  }
  return true;
}

bool LoadScript(const std::string& path, Script& script, std::string& error)
{
  std::ifstream in(path);
  if (!in)
  {
    error = "cannot read script " + path;
    return false;
  }
  // With allow_exceptions false, bad JSON gives a discarded value instead of throwing. A valid
  // array or number is still refused, since it is not an object.
  const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
  if (document.is_discarded() || !document.is_object())
  {
    error = "script " + path + " is not a JSON object";
    return false;
  }
  for (const auto& [key, value] : document.items())
  {
    // A known key whose parse fails falls through with error already set, so the unknown-key text
    // is used only for other keys. The first bad key ends loading, and script keeps what was
    // appended before it.
    if (key == "boxes" && ParseBoxes(value, script, error))
      continue;
    if (key == "files" && ParseFiles(value, script, error))
      continue;
    if (key == "dialogs" && ParseDialogs(value, script, error))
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
  // Each list goes to its own host call, entry by entry in the script's order.
  for (const GEMB_R answer : script.boxes)
    host::ScriptBoxAnswer(answer);
  for (const auto& file : script.files)
    host::ScriptFileSelect(file);
  for (const ScriptDialogStep& scripted : script.dialogs)
    host::ScriptDialogStep(scripted.step);
}
}  // namespace headless
