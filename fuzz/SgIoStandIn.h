// The driver's side of SG_IO for a harness: including this defines the process's ioctl, which hands
// every SG_IO on a file the harness owns to the harness (fuzz::OwnsSgIoFile and fuzz::AnswerSgIo, which
// the harness defines) and every other request to the kernel. Include it in one source file only.
#ifndef VOSKA_FUZZ_SG_IO_STAND_IN_H
#define VOSKA_FUZZ_SG_IO_STAND_IN_H

#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>

namespace fuzz {

// True for a descriptor whose SG_IO requests the harness answers.
bool OwnsSgIoFile(const struct stat& st);
// The ioctl's result (errno set when negative) for one request on such a descriptor; hdr is an
// sg_io_v4 (bsg) or an sg_io_hdr (SCSI generic).
int AnswerSgIo(void* hdr);

}  // namespace fuzz

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    struct stat st {};
    if (request == SG_IO && ::fstat(fd, &st) == 0 && fuzz::OwnsSgIoFile(st)) {
        return fuzz::AnswerSgIo(arg);
    }
    return static_cast<int>(::syscall(SYS_ioctl, fd, request, arg));
}

#endif
