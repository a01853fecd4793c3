#pragma once
// Every file a run reads or writes is checked before the first command is
// sent, so that a bad file (exit status 2) always means that nothing was
// sent: the roles of the files, the backup a restore writes back (read and
// checked whole, then kept in the invocation), and the FILE a backup makes.

#include "cli/output/exit_status.h"
#include "cli/command_line/options.h"
#include "cli/output/report.h"

namespace qx::cli {

// Done, or Usage (or a file kind of its own) after reporting the first file
// that stands in the way. Fills `invocation.fileText` for restore.
ExitStatus CheckFilesBeforeRun(Invocation& invocation, Report& report);

}  // namespace qx::cli
