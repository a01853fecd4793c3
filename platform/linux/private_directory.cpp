#include "platform/linux/private_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qx::platform::linux_sg {

std::string MakePrivateDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return "cannot make the directory " + path + ": " + std::strerror(errno);
    }
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) return "cannot reach the directory " + path + ": " + std::strerror(errno);
    if (!S_ISDIR(status.st_mode)) return path + " is no directory (a link or a file is in its place)";
    if (status.st_uid != ::geteuid()) return "the directory " + path + " belongs to another user";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "others may write in the directory " + path;
    return {};
}

}  // namespace qx::platform::linux_sg
