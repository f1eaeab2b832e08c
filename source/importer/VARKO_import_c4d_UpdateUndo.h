// The undo steps an update records for the objects of the earlier import that it changes in
// place (the root, nulls and instances it places again, marks, hides or re-orders, polygon
// objects it empties and refills, objects it puts on a layer or optimises).
//
// Each such object gets one change step, recorded before its first change: the step keeps
// the whole object as it was (container, place, tags, geometry and the order of its
// children), and undoing it gives all of that back whatever changed after it, so a second
// step would only cost memory. Objects the update makes need none: their new-object step
// takes them back whole.
#pragma once

#include "c4d.h"
#include "pravik_Allocator.h"

class cUpdateUndo
{
public:
  cUpdateUndo() = default;
  cUpdateUndo(const cUpdateUndo&) = delete;
  cUpdateUndo& operator=(const cUpdateUndo&) = delete;

  // Before the update changes anything: the earlier import's root and every object below it,
  // whose change steps go into the document's open undo group. Throws std::bad_alloc when the
  // list cannot be kept.
  void Capture(BaseDocument* document, BaseObject* root);
  // Forgets the list: no steps are recorded until the next Capture.
  void Clear();

  // The object lay below the earlier root (or was that root) when the update began, and is
  // still that object.
  Bool IsEarlierObject(const BaseObject* object) const;
  // The earlier root while it lives, else null.
  BaseObject* Root() const;

  // To be called before the update changes the object: records its change step unless the
  // object is none of the earlier import's or has its step already. False when the document
  // refused the step (nothing may then be changed). Allocates nothing but the step.
  Bool RecordChange(BaseObject* object);

private:
  // An earlier object by address (sorted) and by weak link: the address is found without
  // allocating, the link tells whether it still is that object.
  struct EarlierObject
  {
    const BaseObject* address;
    GeData link;
    Bool recorded;
  };
  EarlierObject* Find(const BaseObject* object);
  const EarlierObject* Find(const BaseObject* object) const;

  BaseDocument* document = nullptr;
  GeData root;  // weak
  pravik_HostVector<EarlierObject> objects;
};
