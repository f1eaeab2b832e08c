// Splitting and cleaning of host Strings. The routines keep no state between calls.
#pragma once

#include <vector>

#include "c4d.h"
#include "pravik_Vector.h"

// A UTF-8 copy of a String on the host allocator, freed when it goes out of scope.
class CString
{
public:
  explicit CString(const String& text) : text_(text.GetCStringCopy()) {}
  ~CString() { HostFree(text_); }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  const char* Get() const { return text_; }

private:
  Char* text_;
};

// Splits the source at every occurrence of the separator (one character; "_" or ",").
// The result holds (number of separators + 1) parts in source order, empty parts included:
// an empty source gives one empty part. A part whose element cannot be allocated is left
// out and the split goes on. The caller releases the result with pravik_FreeVector.
// An empty separator does not split: the result is the source as its only part.
pravik_Vector<String> SplitString(const String& source, const String& separator);

// The parts of SplitString, each read as atol reads a decimal number (leading blanks,
// optional sign, digits up to the first other character; no digits gives 0). A value
// outside the Int32 range is clamped to the nearest limit.
pravik_Vector<Int32> SplitStringToInt(const String& source, const String& separator);

// Empties the target, then appends the parts of SplitString. A part that the array cannot
// take is skipped. (The host's BaseArray of Strings is a std::vector in this host.)
void SplitStringToArray(const String& source, const String& separator, std::vector<String>& target);

// The text without its ASCII blanks (tab, line feed, vertical tab, form feed, carriage
// return, space); every other character stays, in order (a no-break space too).
String RemoveWhiteSpace(const String& text);

// suffix: the file name's suffix (empty when it has none); name: the file part, without
// folders, of the file name with its suffix cleared. The folders end at the last '/' or '\\'
// whatever system the path came from: the exporter stores Windows paths.
void SplitFileName(const String& path, String& name, String& suffix);
