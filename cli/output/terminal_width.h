#pragma once
// How wide the help text may be.

namespace qx::cli {

// The columns of the terminal standard output shows on (at least 40); 80
// when it is no terminal (a file, a pipe) or the system does not say.
int TerminalColumns();

}  // namespace qx::cli
