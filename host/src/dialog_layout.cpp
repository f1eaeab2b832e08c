// Dialog layout files: <resource folder>/dialogs/<id>.json (format in c4d_gui.h), read
// strictly so that a mistake in a layout shows at once instead of as a missing gadget.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "container_json.h"
#include "dialog_internal.h"
#include "host_internal.h"

using json = nlohmann::ordered_json;

namespace
{
constexpr std::uintmax_t kMaxLayoutBytes = 1u << 20;
// ReadGadget refuses "children" once depth reaches 32, and top-level gadgets sit at depth 0, so at
// most 33 levels of gadgets are read. This also bounds the recursion between ReadGadget and
// ReadGadgets.
constexpr Int32 kMaxDepth = 32;

struct KindName
{
  const char* name;
  DIALOGGADGET kind;
};
// The lookup is an exact, case-sensitive match against these 15 names. An absent "kind" leaves the
// read text empty, which no entry matches, so the gadget is refused as unknown.
constexpr KindName KIND_NAMES[] = {
    {"group", DIALOGGADGET::GROUP},       {"radiogroup", DIALOGGADGET::RADIOGROUP}, {"radio", DIALOGGADGET::RADIO},
    {"checkbox", DIALOGGADGET::CHECKBOX}, {"number", DIALOGGADGET::NUMBER},         {"static", DIALOGGADGET::STATIC},
    {"edittext", DIALOGGADGET::EDITTEXT}, {"filename", DIALOGGADGET::FILENAME},     {"button", DIALOGGADGET::BUTTON},
    {"combo", DIALOGGADGET::COMBO},       {"popup", DIALOGGADGET::POPUP},           {"userarea", DIALOGGADGET::USERAREA},
    {"listview", DIALOGGADGET::LISTVIEW}, {"custom", DIALOGGADGET::CUSTOM},         {"separator", DIALOGGADGET::SEPARATOR},
};

struct FormatName
{
  const char* name;
  Int32 format;
};
// Format names for "format" on number gadgets; any other name is refused by ReadNumberFields.
constexpr FormatName FORMAT_NAMES[] = {
    {"float", FORMAT_FLOAT}, {"int", FORMAT_INT}, {"degree", FORMAT_DEGREE}, {"meter", FORMAT_METER}, {"percent", FORMAT_PERCENT},
};

std::optional<DIALOGGADGET> KindOfName(const std::string& name)
{
  for (const KindName& entry : KIND_NAMES)
  {
    if (name == entry.name)
      return entry.kind;
  }
  return std::nullopt;
}

std::optional<Int32> FormatOfName(const std::string& name)
{
  for (const FormatName& entry : FORMAT_NAMES)
  {
    if (name == entry.name)
      return entry.format;
  }
  return std::nullopt;
}

// The value a gadget of the kind holds before anything was set.
GeData InitialValue(DIALOGGADGET kind)
{
  switch (kind)
  {
    case DIALOGGADGET::CHECKBOX:
    case DIALOGGADGET::RADIO: return GeData(false);
    case DIALOGGADGET::NUMBER: return GeData(0.0);
    case DIALOGGADGET::COMBO:
    case DIALOGGADGET::POPUP: return GeData(Int32(0));
    case DIALOGGADGET::EDITTEXT:
    case DIALOGGADGET::STATIC: return GeData(String());
    case DIALOGGADGET::FILENAME: return GeData(Filename());
    // Groups, radio groups, buttons, user areas, list views, custom gadgets and separators start
    // with an empty GeData.
    default: return GeData();
  }
}

Bool IdRequired(DIALOGGADGET kind)
{
  // Only groups, statics and separators may leave out "id"; every other kind, radio groups
  // included, must carry one.
  return kind != DIALOGGADGET::GROUP && kind != DIALOGGADGET::STATIC && kind != DIALOGGADGET::SEPARATOR;
}

Bool TakesChildren(DIALOGGADGET kind)
{
  return kind == DIALOGGADGET::GROUP || kind == DIALOGGADGET::RADIOGROUP;
}

Bool TakesItems(DIALOGGADGET kind)
{
  return kind == DIALOGGADGET::COMBO || kind == DIALOGGADGET::POPUP;
}

// One reader serves one document. ids_ gathers gadget ids from every nesting level, so a duplicate
// anywhere in the tree is refused. error_ is the caller's string and receives only the first
// failure.
class LayoutReader
{
public:
  explicit LayoutReader(std::string& error) : error_(error) {}

  std::optional<host::detail::DialogLayout> Read(const json& document)
  {
    static const std::set<std::string> keys = {"id", "name", "title", "gadgets"};
    // OnlyKeys fails first on an unknown key and records its own, more specific message; this Fail
    // then leaves error_ unchanged.
    if (!document.is_object() || !OnlyKeys(document, keys, "the layout"))
      return Fail("the layout is not a JSON object of id, name, title and gadgets");
    host::detail::DialogLayout layout;
    const std::optional<Int32> id = document.contains("id") ? host::detail::JsonToInt32(document["id"]) : std::nullopt;
    if (!id || *id <= 0)
      return Fail("the layout needs an id above 0");
    layout.id = *id;
    // "name" and "title" are optional, and an absent key leaves the field as the layout was built.
    if (!ReadText(document, "name", layout.name) || !ReadText(document, "title", layout.title))
      return std::nullopt;
    const auto gadgets = document.find("gadgets");
    if (gadgets == document.end() || !gadgets->is_array())
      return Fail("\"gadgets\" must be a list");
    // Top-level gadgets get parent 0, which no gadget id can take because ids must be above 0.
    // Passing GROUP as the parent kind means a radio button at the top level is refused.
    if (!ReadGadgets(*gadgets, 0, DIALOGGADGET::GROUP, 0, layout))
      return std::nullopt;
    return layout;
  }

private:
  std::nullopt_t Fail(const std::string& reason)
  {
    // Callers report failures from the inside out, so keeping only the first reason keeps the most
    // precise one. For example, a gadget with the key "colour" leaves "a gadget has the unknown
    // key \"colour\"", and the later "a gadget must be an object" is dropped.
    if (error_.empty())
      error_ = reason;
    return std::nullopt;
  }

  // Only checks that no key is unknown; callers check for required keys themselves.
  Bool OnlyKeys(const json& object, const std::set<std::string>& keys, const std::string& what)
  {
    for (const auto& item : object.items())
    {
      if (keys.count(item.key()) == 0)
      {
        Fail(what + " has the unknown key \"" + item.key() + "\"");
        return false;
      }
    }
    return true;
  }

  // An absent key counts as success and leaves text untouched, so defaults survive. A present key
  // that is not a string fails.
  Bool ReadText(const json& object, const char* key, std::string& text)
  {
    const auto value = object.find(key);
    if (value == object.end())
      return true;
    if (!value->is_string())
    {
      Fail(std::string("\"") + key + "\" must be a text");
      return false;
    }
    text = value->get<std::string>();
    return true;
  }

  Bool ReadNumber(const json& object, const char* key, Float& number)
  {
    const auto value = object.find(key);
    if (value == object.end())
      return true;
    // is_number accepts integers as well, so "min": 5 is read as 5.0.
    if (!value->is_number() || !std::isfinite(value->get<double>()))
    {
      Fail(std::string("\"") + key + "\" must be a finite number");
      return false;
    }
    number = value->get<double>();
    return true;
  }

  Bool ReadSize(const json& object, const char* key, Int32& size)
  {
    const auto value = object.find(key);
    if (value == object.end())
      return true;
    const std::optional<Int32> number = host::detail::JsonToInt32(*value);
    // Both bounds are inclusive: 0 and 65536 pass, -1 and 65537 fail.
    if (!number || *number < 0 || *number > 65536)
    {
      Fail(std::string("\"") + key + "\" must be a size from 0 to 65536");
      return false;
    }
    size = *number;
    return true;
  }

  Bool ReadItems(const json& list, host::detail::Gadget& gadget)
  {
    if (!list.is_array())
      return Fail("\"items\" must be a list"), false;
    // Item ids only need to be unique within this one list; they are not checked against gadget
    // ids, and any Int32 is allowed.
    std::set<Int32> ids;
    for (const json& item : list)
    {
      static const std::set<std::string> keys = {"id", "text"};
      if (!item.is_object() || !OnlyKeys(item, keys, "an item"))
        return Fail("an item must be an object of id and text"), false;
      const std::optional<Int32> id = item.contains("id") ? host::detail::JsonToInt32(item["id"]) : std::nullopt;
      std::string text;
      // If the text is bad, ReadText has already recorded its own message, so "needs an id of its
      // own" survives only for a missing or repeated id.
      if (!id || !ids.insert(*id).second || !ReadText(item, "text", text))
        return Fail("an item needs an id of its own"), false;
      gadget.children.emplace_back(*id, String(text));
    }
    return true;
  }

  Bool ReadNumberFields(const json& entry, host::detail::Gadget& gadget)
  {
    std::string format;
    if (!ReadText(entry, "format", format))
      return false;
    // An absent or empty "format" leaves gadget.format as it was.
    if (!format.empty())
    {
      const std::optional<Int32> known = FormatOfName(format);
      if (!known)
        return Fail("unknown number format \"" + format + "\""), false;
      gadget.format = *known;
    }
    if (!ReadNumber(entry, "min", gadget.min) || !ReadNumber(entry, "max", gadget.max) ||
        !ReadNumber(entry, "step", gadget.step))
      return false;
    // min and max are compared in the layout's own units, before any degree conversion.
    // Multiplying by a positive factor keeps their order afterwards.
    if (gadget.min > gadget.max)
      return Fail("\"min\" is above \"max\""), false;
    if (gadget.format == FORMAT_DEGREE)
    {
      // The layout gives degrees, the gadget keeps radians like its value.
      constexpr Float kRadiansPerDegree = 3.14159265358979323846 / 180.0;
      // Bounds at or beyond ±1e300 are left unconverted. For example, min 90 becomes about 1.5708,
      // while min -1e300 stays as it is.
      if (gadget.min > -1.0e300)
        gadget.min *= kRadiansPerDegree;
      if (gadget.max < 1.0e300)
        gadget.max *= kRadiansPerDegree;
    }
    return true;
  }

  // Fields that only some kinds take are refused on the others.
  Bool KindFieldsFit(const json& entry, DIALOGGADGET kind)
  {
    // Checks only whether keys are present, before any value is read, so a misplaced field is
    // refused even when its value would be valid.
    const Bool number = kind == DIALOGGADGET::NUMBER;
    const Bool userArea = kind == DIALOGGADGET::USERAREA;
    if (!number && (entry.contains("format") || entry.contains("min") || entry.contains("max") || entry.contains("step")))
      return Fail("only number gadgets take format, min, max and step"), false;
    if (!userArea && (entry.contains("width") || entry.contains("height")))
      return Fail("only user areas take width and height"), false;
    if (kind != DIALOGGADGET::CUSTOM && entry.contains("gui"))
      return Fail("only custom gadgets take gui"), false;
    if (!TakesItems(kind) && entry.contains("items"))
      return Fail("only combo and popup buttons take items"), false;
    if (!TakesChildren(kind) && entry.contains("children"))
      return Fail("only groups take children"), false;
    return true;
  }

  Bool ReadGadget(const json& entry, Int32 parent, DIALOGGADGET parentKind, Int32 depth,
                  host::detail::DialogLayout& layout)
  {
    static const std::set<std::string> keys = {"id",    "kind",   "text", "format", "min",   "max",     "step",
                                               "width", "height", "gui",  "items",  "children"};
    if (!entry.is_object() || !OnlyKeys(entry, keys, "a gadget"))
      return Fail("a gadget must be an object"), false;
    std::string kindName;
    if (!ReadText(entry, "kind", kindName))
      return false;
    const std::optional<DIALOGGADGET> kind = KindOfName(kindName);
    if (!kind)
      return Fail("unknown gadget kind \"" + kindName + "\""), false;
    // Both sides must agree. A radio button inside a plain group fails, and so does a checkbox
    // inside a radio group.
    if ((parentKind == DIALOGGADGET::RADIOGROUP) != (*kind == DIALOGGADGET::RADIO))
      return Fail("radio buttons belong in a radio group, and a radio group holds only them"), false;
    if (!KindFieldsFit(entry, *kind))
      return false;

    host::detail::LayoutGadget read;
    host::detail::Gadget& gadget = read.gadget;
    gadget.kind = *kind;
    gadget.parent = parent;
    gadget.value = InitialValue(*kind);
    if (entry.contains("id"))
    {
      const std::optional<Int32> id = host::detail::JsonToInt32(entry["id"]);
      // The insert into ids_ happens only after the range check passes. The message quotes the raw
      // JSON through dump(), so a non-integer id is shown exactly as written.
      if (!id || *id <= 0 || !ids_.insert(*id).second)
        return Fail("gadget ids must be above 0 and unique (" + entry["id"].dump() + ")"), false;
      gadget.id = *id;
      read.hasId = true;
    }
    else if (IdRequired(*kind))
      return Fail("a " + kindName + " gadget needs an id"), false;

    std::string text;
    if (!ReadText(entry, "text", text))
      return false;
    gadget.text = String(text);
    // A static gadget's value is its text rather than the empty String from InitialValue.
    if (*kind == DIALOGGADGET::STATIC)
      gadget.value = GeData(gadget.text);
    if (*kind == DIALOGGADGET::NUMBER && !ReadNumberFields(entry, gadget))
      return false;
    // KindFieldsFit has already refused width and height on every kind but user areas, so for
    // those kinds ReadSize finds no key and returns true.
    if (!ReadSize(entry, "width", gadget.minWidth) || !ReadSize(entry, "height", gadget.minHeight))
      return false;
    if (entry.contains("gui"))
    {
      const std::optional<Int32> gui = host::detail::JsonToInt32(entry["gui"]);
      if (!gui)
        return Fail("\"gui\" must be an Int32"), false;
      gadget.guiType = *gui;
    }
    if (entry.contains("items") && !ReadItems(entry["items"], gadget))
      return false;
    // The gadget is appended before its children are read, so layout.gadgets is in pre-order with
    // each group ahead of its members.
    layout.gadgets.push_back(read);

    if (!entry.contains("children"))
      return true;
    if (depth >= kMaxDepth)
      return Fail("groups are nested too deep"), false;
    // The children take this gadget's id as their parent and its kind as parentKind, which is what
    // enforces the radio-group rule one level down.
    return ReadGadgets(entry["children"], read.gadget.id, *kind, depth + 1, layout);
  }

  Bool ReadGadgets(const json& list, Int32 parent, DIALOGGADGET parentKind, Int32 depth,
                   host::detail::DialogLayout& layout)
  {
    if (!list.is_array())
      return Fail("\"children\" must be a list"), false;
    // Stops at the first bad gadget. Gadgets already appended stay in the layout, but Read then
    // returns nullopt and the whole layout is dropped.
    for (const json& entry : list)
    {
      if (!ReadGadget(entry, parent, parentKind, depth, layout))
        return false;
    }
    return true;
  }

  std::string& error_;
  std::set<Int32> ids_;
};
}  // namespace

namespace host::detail
{
std::optional<DialogLayout> ReadDialogLayout(const std::string& path, std::string& error)
{
  const std::optional<std::string> text = ReadFileText(path, kMaxLayoutBytes);
  if (!text)
  {
    error = "cannot read " + path;
    return std::nullopt;
  }
  // A null callback and allow_exceptions set to false make invalid JSON come back as a discarded
  // value instead of throwing.
  const json document = json::parse(*text, nullptr, false);
  if (document.is_discarded())
  {
    error = path + " is not JSON";
    return std::nullopt;
  }
  std::string reason;
  std::optional<DialogLayout> layout = LayoutReader(reason).Read(document);
  // error is written only on failure, and always carries the file path in front of the reason.
  if (!layout)
    error = path + ": " + reason;
  return layout;
}
}  // namespace host::detail

namespace host
{
Bool ReadDialogLayouts(const std::string& resourceFolder, std::vector<DialogLayoutInfo>& layouts, std::string& error)
{
  // Cleared first, so after a failure the list holds only the layouts of the files sorted before
  // the failing one.
  layouts.clear();
  const std::filesystem::path folder = std::filesystem::path(resourceFolder) / "dialogs";
  std::error_code failure;
  std::vector<std::filesystem::path> files;
  // The error_code overload does not throw when the folder cannot be opened; the loop then runs
  // zero times and the check below reports it. The ".json" comparison is case-sensitive.
  for (const auto& entry : std::filesystem::directory_iterator(folder, failure))
  {
    if (entry.path().extension() == ".json")
      files.push_back(entry.path());
  }
  if (failure)
  {
    error = "cannot list " + folder.string();
    return false;
  }
  // Sorting by path makes the order of layouts independent of the order the directory listing
  // returns.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files)
  {
    std::optional<detail::DialogLayout> layout = detail::ReadDialogLayout(file.string(), error);
    // The first unreadable or invalid file ends the whole read, with error set by
    // ReadDialogLayout.
    if (!layout)
      return false;
    DialogLayoutInfo info;
    info.id = layout->id;
    info.name = layout->name;
    for (const detail::LayoutGadget& read : layout->gadgets)
    {
      // Only gadgets that carried an "id" are listed; groups, statics and separators without one
      // are skipped.
      if (read.hasId)
        info.gadgets.emplace(read.gadget.id, read.gadget.kind);
    }
    layouts.push_back(std::move(info));
  }
  return true;
}
}  // namespace host
