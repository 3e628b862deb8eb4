/*
 * Maps errno values onto the program's error codes and raises them as FileError, keeping the path
 * and the raw errno alongside; SystemPath refuses a path the system could not be handed whole.
 */
#include "system_error.h"

#include <cerrno>

#include "file_error.h"
#include "file_status.h"
#include "path_parts.h"

namespace tessarin {
namespace {

bool FolderOfPathExists(std::string_view path) {
    const std::string_view folder = FolderPart(path);
    if (folder.empty())
        return true;  // the working directory
    const std::optional<FileStatus> status = StatusOfPath(folder);
    return status && status->Kind == FileKind::Folder;
}

}  // namespace

int32_t SystemErrorCode(int err, std::string_view path) {
    switch (err) {
        case ENOENT:
            // A missing entry is told apart by its folder: if the folder exists only the file is
            // missing, otherwise the path itself is not found, as with ENOTDIR.
            return FolderOfPathExists(path) ? error_code::kFileNotFound : error_code::kPathNotFound;
        case ENOTDIR:
            return error_code::kPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return error_code::kAccessDenied;
        case ETXTBSY:
            return error_code::kIoErrorSharingViolation;
        case EMFILE:
        case ENFILE:
            return error_code::kTooManyOpenFiles;
        case EWOULDBLOCK:
            return error_code::kIoErrorSharingViolation;
        case ENOSPC:
        case EDQUOT:
            return error_code::kIoErrorDiskFull;
        case ENAMETOOLONG:
            return error_code::kIoErrorNameTooLong;
        case EINVAL:
        case EILSEQ:
            return error_code::kIoErrorInvalidName;
        case EBADF:
            return error_code::kIoErrorInvalidHandle;
        case ENOMEM:
            return error_code::kIoErrorNotEnoughMemory;
        case EXDEV:
            return error_code::kIoErrorNotSameDevice;
        case ENXIO:
        case ENODEV:
            return error_code::kIoErrorNotReady;
        case EEXIST:
            return error_code::kIoErrorFileExists;
        case EPIPE:
            return error_code::kIoErrorBrokenPipe;
        case EBUSY:
            return error_code::kIoErrorBusy;
        case EFBIG:
        case EOVERFLOW:
            return error_code::kIoErrorFileTooLarge;
        case EIO:
            return error_code::kIoErrorDevice;
        case ELOOP:
            return error_code::kIoErrorCannotResolveName;
        default:
            // Any number not listed above, zero included, falls to the general failure code.
            return error_code::kIoErrorGeneralFailure;
    }
}

void ThrowSystemError(std::string_view path) {
    // errno is read first, since building the path string or the exception may change it.
    const int err = errno;
    throw FileError(SystemErrorCode(err, path), std::string(path), err);
}

std::string SystemPath(std::string_view path) {
    // The refusal carries EINVAL as its system number, so FileErrorText shows the system's words
    // for an invalid argument.
    if (HasNul(path))
        throw FileError(error_code::kIoErrorInvalidName, std::string(path), EINVAL);
    return std::string(path);
}

}  // namespace tessarin
