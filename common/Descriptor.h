// Descriptors closed with the thread's cancellation held off.
//
// close() is a cancellation point, and glibc acts on a pending cancellation before it closes
// anything: a cancellation met there leaves the descriptor open, and one met in a destructor ends the
// process, which cannot pass the unwinding on out of it. A close that cleans up never ends a thread.
#ifndef SHARED_DESCRIPTOR_H
#define SHARED_DESCRIPTOR_H

// Closes fd (nothing when it is negative) with cancellation held off; close's own result.
int CloseNoCancel(int fd);

// Owns one descriptor and closes it, with CloseNoCancel, when it goes out of scope.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset(o.release());
        }
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            CloseNoCancel(fd_);
        }
        fd_ = fd;
    }
    // Closes now and answers close's result (a write-back error shows here); -1 and EBADF when empty.
    int close();

  private:
    int fd_ = -1;
};

#endif
