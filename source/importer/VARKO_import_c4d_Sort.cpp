#include "VARKO_import_c4d_Sort.h"
