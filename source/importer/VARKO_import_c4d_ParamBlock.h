// Parameter blocks: exported ArchiCAD parameters of one material or one light.
//
// The material blocks go, exactly as they lie in memory, to the external material library,
// so the layout of AcParamBlock, AcParam and AcParamCell is an interface of that library and
// is fixed per build (Windows x86-64, and the LP64 layout of macOS that Linux shares). Every
// offset is pinned with static_assert below.
//
// Ownership: the scene reader allocates every block's parameter array and every cell table
// zero-filled on the host allocator and releases them with FreeParamBlock.
#pragma once

#include <cstddef>

#include "c4d.h"

#if defined(_WIN64)
// Integers that the Windows build keeps in 4 bytes.
using AcInt = Int32;
#else
// The macOS build (and this LP64 build) keeps them in 8 bytes.
using AcInt = Int64;
#endif

// Parameter types as stored in the file; every other value is a table of Reals.
namespace ACPARAMTYPE
{
constexpr Int32 NONE = 0;
constexpr Int32 REAL = 1;
constexpr Int32 TEXT = 2;
constexpr Int32 TEXT_TABLE = 4;
}  // namespace ACPARAMTYPE

constexpr Int ACPARAM_NAME_SIZE = 64;    // name, prefix, group, param and key fields
constexpr Int ACPARAM_TEXT_SIZE = 256;   // text of a parameter and of a cell
constexpr Int ACBLOCK_NAME_SIZE = 2048;  // material name of a block

// One cell of a table: only the member that the parameter's type names is set.
struct AcParamCell
{
  Char text[ACPARAM_TEXT_SIZE];  // table of C strings (type 4)
  Float value;                   // table of Reals (every other table type)
};

struct AcParam
{
  Char name[ACPARAM_NAME_SIZE];    // zero-terminated as read
  Char prefix[ACPARAM_NAME_SIZE];  // "C4D" for a valid name
  Char group[ACPARAM_NAME_SIZE];   // upper case
  Char param[ACPARAM_NAME_SIZE];   // upper case
  Char key[ACPARAM_NAME_SIZE];     // prefix_group_param
#if defined(_WIN64)
  Int32 index;
  Int32 valid;
  Int32 type;
  Int32 rows;
  Int32 columns;
  Int32 padding;
#else
  Int64 index;
  Int32 valid;
  Int32 padding1;
  Int32 type;
  Int32 padding2;
  Int64 rows;
  Int64 columns;
#endif
  Char text[ACPARAM_TEXT_SIZE];  // type 2
  Float value;                   // type 1
  AcParamCell* cells;            // table types: rows x max(columns, 1) cells; null otherwise
};

struct AcParamBlock
{
  AcInt materialParamId;         // the header's value for material blocks, 0 for light blocks
  Char name[ACBLOCK_NAME_SIZE];  // material name (material blocks), empty for light blocks
  AcInt validCount;              // parameters whose name split succeeded
  AcInt paramCount;
#if defined(_WIN64)
  Int32 padding;
#endif
  AcParam* params;  // paramCount records; null when paramCount is 0
};

static_assert(sizeof(AcParamCell) == 264);
static_assert(offsetof(AcParamCell, text) == 0);
static_assert(offsetof(AcParamCell, value) == 256);

static_assert(offsetof(AcParam, name) == 0);
static_assert(offsetof(AcParam, prefix) == 64);
static_assert(offsetof(AcParam, group) == 128);
static_assert(offsetof(AcParam, param) == 192);
static_assert(offsetof(AcParam, key) == 256);
static_assert(offsetof(AcParam, index) == 320);
#if defined(_WIN64)
static_assert(offsetof(AcParam, valid) == 324);
static_assert(offsetof(AcParam, type) == 328);
static_assert(offsetof(AcParam, rows) == 332);
static_assert(offsetof(AcParam, columns) == 336);
static_assert(offsetof(AcParam, text) == 344);
static_assert(offsetof(AcParam, value) == 600);
static_assert(offsetof(AcParam, cells) == 608);
static_assert(sizeof(AcParam) == 616);

static_assert(offsetof(AcParamBlock, materialParamId) == 0);
static_assert(offsetof(AcParamBlock, name) == 4);
static_assert(offsetof(AcParamBlock, validCount) == 2052);
static_assert(offsetof(AcParamBlock, paramCount) == 2056);
static_assert(offsetof(AcParamBlock, params) == 2064);
static_assert(sizeof(AcParamBlock) == 2072);
#else
static_assert(sizeof(void*) == 8, "the macOS block layout needs 64-bit pointers");
static_assert(offsetof(AcParam, valid) == 328);
static_assert(offsetof(AcParam, type) == 336);
static_assert(offsetof(AcParam, rows) == 344);
static_assert(offsetof(AcParam, columns) == 352);
static_assert(offsetof(AcParam, text) == 360);
static_assert(offsetof(AcParam, value) == 616);
static_assert(offsetof(AcParam, cells) == 624);
static_assert(sizeof(AcParam) == 632);

static_assert(offsetof(AcParamBlock, materialParamId) == 0);
static_assert(offsetof(AcParamBlock, name) == 8);
static_assert(offsetof(AcParamBlock, validCount) == 2056);
static_assert(offsetof(AcParamBlock, paramCount) == 2064);
static_assert(offsetof(AcParamBlock, params) == 2072);
static_assert(sizeof(AcParamBlock) == 2080);
#endif

// Splits a parameter name made of "C4D", a group, a parameter and an optional index, joined by
// "_". On success fills prefix, group, param (upper case), key ("C4D_GROUP_PARAM"), index (the
// fourth part as a number, else 0) and valid = 1, and answers true. Any other name leaves the
// record unchanged and answers false. The first part must be exactly "C4D".
Bool SplitParamName(const String& name, AcParam& param);

// Number of cells of a table parameter: rows x max(columns, 1); 0 for negative sizes.
Int64 AcParamCellCount(const AcParam& param);

// Releases the parameter array and every cell table of the block and leaves it empty
// (paramCount and validCount 0); the id and name stay.
void FreeParamBlock(AcParamBlock& block);
