// Preloaded into mkpayload by a test: every fsync fails, as on a disk that
// lost the bytes, so that the test sees the maker both sync its payload and
// heed the answer.

#include <cerrno>

extern "C" int fsync(int) {
    errno = EIO;
    return -1;
}
