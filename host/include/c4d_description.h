// Descriptions: the parameter layout of a node type, loaded from the plug-in's res/description
// folder, and what GetDDescription adds to it.
#pragma once

#include <vector>

#include "c4d_baselist.h"

// Description data types and entries of a parameter's description container.
constexpr Int32 DTYPE_NONE = 0;
constexpr Int32 DTYPE_GROUP = 1;
constexpr Int32 DTYPE_LONG = 15;
constexpr Int32 DTYPE_REAL = 19;
constexpr Int32 DTYPE_BOOL = 400006001;
constexpr Int32 DTYPE_STATICTEXT = 12;
constexpr Int32 DTYPE_STRING = 130;
constexpr Int32 DTYPE_FILENAME = 131;
constexpr Int32 DESC_NAME = 1;
constexpr Int32 DESC_SHORT_NAME = 2;
constexpr Int32 DESC_DEFAULT = 24;

enum class DESCFLAGS_DESC : Int32 { NONE = 0, RESOLVEMULTIPLEDATA = 1, LOADED = 2 };
constexpr DESCFLAGS_DESC operator|(DESCFLAGS_DESC a, DESCFLAGS_DESC b) { return DESCFLAGS_DESC(Int32(a) | Int32(b)); }
constexpr Bool operator&(DESCFLAGS_DESC a, DESCFLAGS_DESC b) { return (Int32(a) & Int32(b)) != 0; }
enum class DESCFLAGS_ENABLE : Int32 { NONE = 0 };

// The default description container of a data type: the type under key 0, DESC_NAME empty,
// DESC_DEFAULT the type's zero value (none for groups and static texts).
BaseContainer GetCustomDataTypeDefault(Int32 type);

class Description
{
public:
  struct Parameter
  {
    DescID id;
    BaseContainer settings;  // DESC_NAME, DESC_DEFAULT, the data type under key 0, ...
    DescID group;
  };

  // Loads the description registered for the node type id (the description name given at
  // registration, read from <plug-in folder>/res/description/<name>.json) in place of the
  // parameters held so far. False, nothing changed, when the file is missing or malformed or
  // the host refuses it (host::RefuseDescription). The file:
  //   {"parameters": [{"id": 30202, "type": "bool", "name": "Group by story", "default": 0,
  //                    "group": 30001}, ...]}
  // type: group, bool, long, real, string, filename or statictext; name, default and group
  // are optional; group names a parameter of type group of the same file.
  Bool LoadDescription(Int32 nodeType);
  // Adds a parameter (replacing one of the same id); false when the host refuses it
  // (host::RefuseDescriptionParameter).
  Bool SetParameter(const DescID& id, const BaseContainer& settings, const DescID& group);
  // The single id the host asks for, or null when it asks for all parameters.
  const DescID* GetSingleDescID() const { return single_ ? &singleId_ : nullptr; }
  void SetSingleDescID(const DescID& id) { single_ = true; singleId_ = id; }

  const std::vector<Parameter>& GetParameters() const { return parameters_; }
  const Parameter* Find(Int32 id) const;

private:
  std::vector<Parameter> parameters_;
  Bool single_ = false;
  DescID singleId_;
};
