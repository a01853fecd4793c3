// The guest's yardstick for the tool's time per command: MODE SENSE(6) of
// page 0x20 sent COUNT times through SG_IO on one exclusively opened
// descriptor ("kept"), or with an exclusive open and close around each
// command ("reopen"). Prints the microseconds per command; exits 1 when a
// command fails.
//   sg_loop NODE COUNT kept|reopen

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int OpenFlags = O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC;

bool ModeSense(int fd) {
    unsigned char cdb[6] = {0x1A, 0x08, 0x20, 0x00, 0x40, 0x00};
    unsigned char data[64];
    unsigned char sense[32];
    sg_io_hdr header;
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    header.cmdp = cdb;
    header.cmd_len = sizeof cdb;
    header.dxfer_direction = SG_DXFER_FROM_DEV;
    header.dxferp = data;
    header.dxfer_len = sizeof data;
    header.sbp = sense;
    header.mx_sb_len = sizeof sense;
    header.timeout = 10000;
    return ioctl(fd, SG_IO, &header) == 0 && header.status == 0 && header.host_status == 0 &&
           (header.driver_status & 0x07) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[3], "kept") != 0 && std::strcmp(argv[3], "reopen") != 0)) {
        std::fprintf(stderr, "usage: sg_loop NODE COUNT kept|reopen\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const bool reopen = std::strcmp(argv[3], "reopen") == 0;
    int fd = reopen ? -1 : open(argv[1], OpenFlags);
    if (!reopen && fd < 0) return 1;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (reopen && (fd = open(argv[1], OpenFlags)) < 0) return 1;
        if (!ModeSense(fd)) return 1;
        if (reopen) close(fd);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!reopen) close(fd);
    std::printf("%lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) /
                    (count > 0 ? count : 1));
    return 0;
}
