// Console logging of the plug-in. Outside text (file names, names from a scene file, addresses
// from the network) never goes into the format: pass it through "%s" or PrintConsoleString.
// Every console line shows control characters that come from such text, and bytes of it that
// are no well-formed UTF-8, as '?', so a name can neither break a line nor forge one nor send
// a terminal its control sequences.
#pragma once

#include "c4d.h"

// Formats into a 2048-byte line (cut at 2047 bytes, never inside a UTF-8 sequence) and
// writes the result as one console line. The line feeds of the format are dropped; every
// control character the arguments bring (line feeds among them), and every byte of them outside
// a well-formed UTF-8 sequence, shows as '?'.
void PrintConsole(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the String as one console line; every control character in it, and every code
// point UTF-8 cannot hold (a surrogate, a value beyond U+10FFFF), shows as '?'.
void PrintConsoleString(const String& text);
// Removes every line-feed byte in place; a carriage return stays. Null is ignored.
void RemoveNewLines(char* text);
// Replaces every control character of the UTF-8 text in place (C0, DEL and the two-byte C1
// characters) by one '?', and every byte outside a well-formed sequence (a stray continuation
// byte such as a raw 0x9B, a sequence cut short, an overlong form, a surrogate, a value beyond
// U+10FFFF) by one '?' of its own. Null is ignored.
void MaskControlCharacters(char* text);
