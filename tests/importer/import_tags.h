// Registers the plug-in's four tag types with the host, for tests that build objects
// without starting the whole plug-in.
#pragma once

#include "VARKO_import_c4d_Ids.h"
#include "VARKO_import_c4d_Tag_NoSort.h"
#include "VARKO_import_c4d_Tag_NoUpdate.h"
#include "VARKO_import_c4d_Tag_Null.h"
#include "VARKO_import_c4d_Tag_Varko.h"
#include "c4d.h"

inline bool RegisterImportTags()
{
  return RegisterTagPlugin(ID_VARKO_TAG, "Varko Import", 0, cTagVarkoPlugin::Alloc, "", nullptr, 0) &&
         RegisterTagPlugin(ID_VARKO_NEWNULL_TAG, "New", 0, cTagNewNullPlugin::Alloc, "", nullptr, 0) &&
         RegisterTagPlugin(ID_VARKO_NOSORT_TAG, "No Sort", 0, cTagSortPlugin::Alloc, "", nullptr, 0) &&
         RegisterTagPlugin(ID_VARKO_NOUPDATE_TAG, "No Update", 0, cTagUpdatePlugin::Alloc, "", nullptr, 0);
}
