#include "VARKO_import_c4d_Cleaner.h"
