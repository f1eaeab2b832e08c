// The command line of the benchmark programs that have their own options: --help or -h
// anywhere prints the usage and ends with 0; an unknown option, a missing value and a number
// that is no number or out of its range are refused with one line naming it, exit code 2.
#pragma once

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "number_option.h"

namespace varko_bench
{
class ArgumentReader
{
public:
  // usage: the whole text --help prints (it ends with a line feed).
  ArgumentReader(const char* program, const char* usage) : program_(program), usage_(usage) {}

  void Switch(const char* name, bool& field)
  {
    options_.push_back({name, false, [&field](const char*) {
                          field = true;
                          return std::string();
                        }});
  }

  void Text(const char* name, std::string& field)
  {
    options_.push_back({name, true, [&field](const char* value) {
                          field = value;
                          return std::string();
                        }});
  }

  void Number(const char* name, int& field, int min, int max)
  {
    options_.push_back({name, true, NumberTaker("option '" + std::string(name) + "'", field, min, max)});
  }

  // A number given without an option name (at most one), as "light_tables_bench 11".
  void Positional(const char* name, int& field, int min, int max)
  {
    positional_ = Option{name, true, NumberTaker(name, field, min, max)};
  }

  // Reads the command line into the fields. Answers the exit code when the program ends here
  // (0 after the usage, 2 after a refusal), nothing when it goes on.
  std::optional<int> Read(int argc, char** argv)
  {
    for (int i = 1; i < argc; ++i)
    {
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
      {
        std::fputs(usage_, stdout);
        return 0;
      }
    }
    bool positionalTaken = false;
    for (int i = 1; i < argc; ++i)
    {
      const std::string word = argv[i];
      const Option* option = Find(word);
      if (!option && positional_ && !positionalTaken && !word.starts_with("--"))
      {
        positionalTaken = true;
        if (std::string refusal = positional_->take(argv[i]); !refusal.empty())
          return Refuse(refusal);
        continue;
      }
      if (!option)
        return Refuse((word.starts_with("-") ? "unknown option '" : "unexpected argument '") + word + "'");
      const char* value = nullptr;
      if (option->takesValue)
      {
        if (i + 1 >= argc)
          return Refuse("option '" + word + "' needs a value");
        value = argv[++i];
      }
      if (std::string refusal = option->take(value); !refusal.empty())
        return Refuse(refusal);
    }
    return std::nullopt;
  }

private:
  struct Option
  {
    std::string name;
    bool takesValue;
    std::function<std::string(const char*)> take;  // answers the refusal, empty when taken
  };

  static std::function<std::string(const char*)> NumberTaker(std::string subject, int& field, int min, int max)
  {
    return [&field, subject, min, max](const char* value) {
      long long number = 0;
      std::string refusal = ReadNumberOption(subject, value, min, max, number);
      if (refusal.empty())
        field = int(number);
      return refusal;
    };
  }

  const Option* Find(const std::string& word) const
  {
    for (const Option& option : options_)
    {
      if (option.name == word)
        return &option;
    }
    return nullptr;
  }

  int Refuse(const std::string& refusal) const
  {
    std::fprintf(stderr, "%s: %s (see --help)\n", program_, refusal.c_str());
    return 2;
  }

  const char* program_;
  const char* usage_;
  std::vector<Option> options_;
  std::optional<Option> positional_;
};
}  // namespace varko_bench
