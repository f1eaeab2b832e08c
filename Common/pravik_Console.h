// Console logging of the plug-in. Outside text (file names, names from a scene file) never
// goes into the format: pass it through "%s" or PrintConsoleString.
#pragma once

#include "c4d.h"

// Formats into a 2048-byte line (cut at 2047 bytes, never inside a UTF-8 sequence), drops
// every line feed and writes the result as one console line.
void PrintConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the String as one console line; newlines inside it stay.
void PrintConsoleString(const String& text);
// Removes every line-feed byte in place; a carriage return stays. Null is ignored.
void RemoveNewLines(char* text);
