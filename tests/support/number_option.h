// The value of a command-line option that takes a whole number, for the scene generator and the
// benchmarks: a word that is no number and a number out of the option's range are refused with
// different words, so the user learns which of the two it was.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

// Reads text as a whole number from min to max into value. Answers the refusal, without the
// program's name ("option '--repeat' needs a number, not 'abc'" for the subject
// "option '--repeat'"), or empty when it was read.
inline std::string ReadNumberOption(const std::string& subject, const char* text, long long min, long long max,
                                    long long& value)
{
  char* end = nullptr;
  errno = 0;
  const long long number = std::strtoll(text, &end, 10);
  const bool isNumber = end != text && *end == '\0' && !std::isspace(static_cast<unsigned char>(text[0]));
  if (!isNumber)
    return subject + " needs a number, not '" + text + "'";
  if (errno == ERANGE || number < min || number > max)
    return subject + " needs a number from " + std::to_string(min) + " to " + std::to_string(max) +
           ", not '" + text + "'";
  value = number;
  return std::string();
}
