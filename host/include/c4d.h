// The host SDK surface the plug-in compiles against.
//
// Rules that bind the host and every caller of it:
// - Every host operation that can fail says so (false, or null), as the real host's do, and
//   leaves things as they were when it fails. No operation reports success after an
//   allocation it needed has failed.
// - Every caller checks that answer and fails with its own result code; nothing is built on
//   a result that was not checked.
// - One allocator: all memory of the plug-in comes from the host allocator (c4d_memory.h),
//   so that fault injection reaches every allocation of an import.
#pragma once

#include "c4d_basecontainer.h"
#include "c4d_basedocument.h"
#include "c4d_baselist.h"
#include "c4d_baseobject.h"
#include "c4d_bitmap.h"
#include "c4d_customdata.h"
#include "c4d_description.h"
#include "c4d_entry.h"
#include "c4d_file.h"
#include "c4d_gedata.h"
#include "c4d_general.h"
#include "c4d_gui.h"
#include "c4d_material.h"
#include "c4d_modeling.h"
#include "c4d_memory.h"
#include "c4d_plugin.h"
#include "c4d_string.h"
#include "c4d_tags.h"
#include "c4d_types.h"
