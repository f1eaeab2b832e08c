// Host nodes: atoms with parameters, list nodes with names and data containers.
// Only what the plug-in reaches through its helper wrappers lives here so far.
#pragma once

#include <vector>

#include "c4d_basecontainer.h"

struct DescLevel
{
  Int32 id = 0;
  Int32 dtype = 0;
  Int32 creator = 0;
  DescLevel() = default;
  DescLevel(Int32 idIn, Int32 dtypeIn = 0, Int32 creatorIn = 0) : id(idIn), dtype(dtypeIn), creator(creatorIn) {}
};

class DescID
{
public:
  DescID() = default;
  DescID(Int32 id) : levels_{DescLevel(id)} {}
  DescID(const DescLevel& level) : levels_{level} {}
  DescID(const DescLevel& a, const DescLevel& b) : levels_{a, b} {}
  Int32 GetDepth() const { return Int32(levels_.size()); }
  const DescLevel& operator[](Int32 index) const { return levels_[size_t(index)]; }

private:
  std::vector<DescLevel> levels_;
};

class C4DAtom
{
public:
  explicit C4DAtom(Int32 type) : type_(type) {}
  virtual ~C4DAtom() = default;
  Int32 GetType() const { return type_; }

private:
  Int32 type_;
};

class GeListNode : public C4DAtom
{
public:
  using C4DAtom::C4DAtom;
};

class BaseList2D : public GeListNode
{
public:
  using GeListNode::GeListNode;
  String GetName() const { return name_; }
  void SetName(const String& name) { name_ = name; }
  BaseContainer* GetDataInstance() { return &data_; }
  const BaseContainer* GetDataInstance() const { return &data_; }
  BaseContainer GetData() const { return data_; }

private:
  String name_;
  BaseContainer data_;
};

enum class UNDOTYPE : Int32 { NONE = 0, CHANGE = 40, CHANGE_NOCHILDREN = 41, CHANGE_SMALL = 42, NEWOBJ = 44, DELETEOBJ = 45 };

constexpr Int32 Tbasedocument = 110059;

// A host document. So far it records undo groups and steps; the object tree comes later.
class BaseDocument : public BaseList2D
{
public:
  struct UndoStep
  {
    UNDOTYPE type;
    const void* node;
    Int32 group;  // number of the undo group the step belongs to, -1 outside a group
  };

  BaseDocument() : BaseList2D(Tbasedocument) {}
  static BaseDocument* Alloc();
  static void Free(BaseDocument*& document);

  Bool StartUndo();
  Bool EndUndo();
  Bool AddUndo(UNDOTYPE type, void* node, Bool allowFromThread = false);
  Bool IsUndoGroupOpen() const { return undoDepth_ > 0; }
  const std::vector<UndoStep>& GetUndoSteps() const { return undoSteps_; }

private:
  Int32 undoDepth_ = 0;
  Int32 undoGroups_ = 0;
  std::vector<UndoStep> undoSteps_;
};
