// Ownership of one object made with NewObj: the owner destroys and frees it (DeleteObj) when
// it goes out of scope, on every way out, also when an exception (std::bad_alloc from a call
// that runs the object, such as a modal dialog's Run) passes through.
#pragma once

#include <memory>

#include "c4d.h"

struct DeleteObjDeleter
{
  template <typename T>
  void operator()(T* object) const
  {
    DeleteObj(object);
  }
};

template <typename T>
using OwnedObj = std::unique_ptr<T, DeleteObjDeleter>;
