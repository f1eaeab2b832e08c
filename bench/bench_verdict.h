// The verdict printed beside every target a benchmark prints: "met" or "NOT MET". The figures
// of a smoke run (bench_smoke.h) mean nothing, so its lines say "(smoke run: no verdict)".
#pragma once

#include <cstdio>
#include <string>

#include "bench_smoke.h"

namespace varko_bench
{
inline const char* Verdict(bool met)
{
  if (SmokeRun())
    return "(smoke run: no verdict)";
  return met ? "met" : "NOT MET";
}

// "NAME VALUE (target at most LIMIT) VERDICT", for a figure that must stay at or below its
// limit (a figure that is no number, from a failed run, does not meet it).
inline std::string AtMost(const std::string& name, double value, double limit)
{
  char text[96];
  std::snprintf(text, sizeof(text), " %.2f (target at most %g) ", value, limit);
  return name + text + Verdict(value <= limit);
}
}  // namespace varko_bench
