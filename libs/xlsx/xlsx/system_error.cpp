#include <xlsx/detail/system_error.hpp>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace xlsx::detail {

ErrorKind last_system_error_kind(ErrorKind otherwise) {
#ifdef _WIN32
    // The C runtime turns a sharing violation into EACCES, like a denied
    // access; only the last error tells them apart.
    switch (GetLastError()) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return ErrorKind::Locked;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: return ErrorKind::Missing;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ErrorKind::NoSpace;
        default: break;
    }
#endif
    switch (errno) {
        case ENOENT:
        case ENOTDIR: return ErrorKind::Missing;
        case EBUSY:
        case ETXTBSY: return ErrorKind::Locked;
        case EACCES:
        case EPERM:
        case EROFS: return ErrorKind::AccessDenied;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return ErrorKind::NoSpace;
        default: return otherwise;
    }
}

}  // namespace xlsx::detail
