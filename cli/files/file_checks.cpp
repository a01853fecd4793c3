#include "cli/files/file_checks.h"

#include <filesystem>
#include <system_error>

#include "cli/files/file_output.h"
#include "cli/files/file_roles.h"
#include "cli/files/no_follow_file.h"
#include "cli/files/page_backup.h"
#include "cli/output/printable_text.h"
#include "platform/utf8_path.h"

namespace qx::cli {
namespace {

ExitStatus CheckBackupToRead(Invocation& invocation, Report& report) {
    try {
        invocation.fileText = ReadBackupFile(invocation.file);
        const PageBackup backup = ParseBackupFile(invocation.file, *invocation.fileText);
        if (const std::string problem = BackupPageProblem(backup); !problem.empty()) {
            return report.Fail(ErrorKind::BadFile, "bad backup file " + EchoedArgument(invocation.file) + ": " +
                                                       problem + "; nothing was sent");
        }
    } catch (const BackupError& error) {
        return report.Fail(ErrorKind::BadFile, "bad backup file " + PrintableText(error.what()));
    }
    return ExitStatus::Done;
}

// The write at the end checks again, without replacing, in one step. A dry
// run meets every refusal the write would meet, its temporary copy's folder
// included (the copy is made empty and removed again).
ExitStatus CheckBackupToWrite(const Invocation& invocation, Report& report) {
    if (invocation.file == "-") return ExitStatus::Done;
    const std::string name = EchoedArgument(invocation.file);
    std::error_code unknown;  // a file whose kind cannot be told is left to the write's own check
    const std::filesystem::file_status found = std::filesystem::symlink_status(platform::Utf8Path(invocation.file), unknown);
    if (found.type() != std::filesystem::file_type::not_found && !unknown) {
        if (!invocation.Forces(Check::ExistingFile)) {
            return report.Fail(ErrorKind::FileExists, name + " exists; --force replaces it");
        }
        if (found.type() == std::filesystem::file_type::symlink) {
            return report.Fail(ErrorKind::Usage, "cannot write " + name + ": " + LinkRefusal);
        }
        // Only a file is replaced: a FIFO or a device node in its place is no backup file.
        if (found.type() != std::filesystem::file_type::regular) {
            return report.Fail(ErrorKind::Usage, "cannot write " + name +
                                                     ": it is no regular file, and --force replaces regular files only");
        }
    }
    if (const auto problem = CheckFileCanBeWritten(invocation.file)) {
        return report.Fail(ErrorKind::Usage, PrintableText(*problem));
    }
    if (found.type() == std::filesystem::file_type::regular && !unknown) {
        report.Forced(CheckWord(Check::ExistingFile),
                      name + (invocation.dryRun ? " exists; a run without --dry-run replaces it, as --force asks"
                                                : " exists; replacing it, as --force asks"));
    }
    return ExitStatus::Done;
}

}  // namespace

ExitStatus CheckFilesBeforeRun(Invocation& invocation, Report& report) {
    if (const ExitStatus roles = CheckFileRoles(invocation, report); roles != ExitStatus::Done) return roles;
    if (invocation.command == Command::Restore) return CheckBackupToRead(invocation, report);
    if (invocation.command == Command::Backup) return CheckBackupToWrite(invocation, report);
    return ExitStatus::Done;
}

}  // namespace qx::cli
