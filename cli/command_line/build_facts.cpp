/*
 * Joins two build-time macros into two lines of text; the build stops if either is undefined, and
 * an empty description gets a fixed phrase.
 */
#include "cli/command_line/build_facts.h"

#if !defined(QX_GIT_DESCRIBE) || !defined(QX_COMPILER)
#error "QX_GIT_DESCRIBE and QX_COMPILER must say what the build was made from"
#endif

namespace qx::cli {

std::string BuildFacts() {
    const std::string describe = QX_GIT_DESCRIBE;
    return "built from: " + (describe.empty() ? std::string("a source tree outside a git checkout") : describe) +
           "\ncompiler: " + QX_COMPILER + "\n";
}

}  // namespace qx::cli
