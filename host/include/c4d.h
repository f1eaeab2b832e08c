// The host SDK surface the plug-in compiles against.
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
#include "c4d_memory.h"
#include "c4d_plugin.h"
#include "c4d_string.h"
#include "c4d_types.h"
