/*
 * Checks one input of a run: with `hold` the locked descriptor is opened at once and kept,
 * otherwise a non-waiting open only records its identity, kind and size. Open later reopens a
 * checked input with the stored `how` and refuses one whose identity changed.
 */
#include "input_file.h"

#include <utility>

#include "messages.h"

namespace tessarin {

InputReplaced::InputReplaced(const std::string& path)
    : ConversionFailure(path + ": " + std::string(kInputReplacedMessage)) {}

InputFile::InputFile(std::string path, bool hold, ReadOpen how)
    : path_(std::move(path)), how_(how) {
    if (hold) {
        fd_ = OpenForReadingLocked(path_, how_);
        Look(fd_.Get());
        return;
    }
    // A FIFO is looked at without waiting for its writer, which may come only later.
    FileDescriptor checked = OpenForReadingLocked(path_, ReadOpen::NoWait);
    Look(checked.Get());
}

void InputFile::Look(int fd) {
    const FileStatus status = StatusOfDescriptor(fd, path_);
    identity_ = status.Identity;
    regular_ = status.Kind == FileKind::Regular;
    size_ = status.Size;
}

int InputFile::Open() {
    if (!fd_.IsOpen()) {
        FileDescriptor fd = OpenForReadingLocked(path_, how_);
        // A descriptor that cannot be looked at gives no identity and so also counts as replaced.
        if (IdentityOf(StatusOfDescriptor(fd.Get())) != identity_)
            throw InputReplaced(path_);
        fd_ = std::move(fd);
    }
    return fd_.Get();
}

void InputFile::Close() {
    fd_.Close(path_);
}

}  // namespace tessarin
