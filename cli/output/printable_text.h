#pragma once
// Text from outside the tool (a device's answers, a backup or scenario
// file's content, names the system found) as the text output shows it.

#include <string>
#include <string_view>

namespace qx::cli {

// `text` with every byte outside 0x20-0x7E replaced by '?': an escape
// sequence, a carriage return, a bell or a C1 control (0x9B, or U+009B in
// UTF-8) from a device cannot act on the user's terminal. JSON needs none of
// this; its writer escapes such bytes.
std::string PrintableText(std::string_view text);

// A word of the command line as a message repeats it: printable, and cut to
// 200 characters (then ending in "..."), so a huge argument cannot bury the
// message.
std::string EchoedArgument(std::string_view word);

}  // namespace qx::cli
