// What the option table's entries say in words, and the check of a value
// typed against its entry: the tool's own words for each kind of value, so
// that a wrong value is refused with its range or its choices spelled out.
#ifndef DENOIR_TOOLS_OPTION_VALUES_H
#define DENOIR_TOOLS_OPTION_VALUES_H

#include <string>

#include "tools/front/options.h"

namespace denoir::cli {

// The name messages and usage lines give the option: its long name
// ("--jobs"), a positional's NAME.
std::string OptionName(const Option& option);
bool IsPositional(const Option& option);
// Whether it takes a value (all but flags and the tool's own).
bool TakesValue(const Option& option);

// The word for its value: the choices as "8|16|32", a module's with "|PATH"
// after them, else the table's word.
std::string ValueWord(const Option& option);
// The choices in prose, "u8, u16, half or float"; a module's end "or the path
// of a module"; with their notes in brackets when notes is set.
std::string ChoiceWords(const Option& option, bool notes);
// The help text, its "{...}" filled in.
std::string HelpText(const Option& option);

// Checks text, typed for option, and returns it as a value. Throws
// UsageError, naming the option and what it takes.
Value CheckedValue(const Option& option, const std::string& text);

}  // namespace denoir::cli

#endif
