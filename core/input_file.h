// An input of a run that may have more inputs than files it can hold open. Each is looked at
// before the output is touched: held open from the start while the open-file limit leaves room,
// else checked (it is there and can be read) with its identity kept, and opened again when its
// turn comes, when it must still be the file that was checked.
#pragma once

#include <cstdint>
#include <string>

#include "conversion_failure.h"
#include "os_file.h"

namespace tessarin {

// Descriptors left free beside the inputs held open: the output, its new file, the field and
// settings files, and what the system opens for us.
inline constexpr size_t kDescriptorsBesideInputs = 16;

// An input checked at the start that is another file when its turn comes.
class InputReplaced : public ConversionFailure {
  public:
    explicit InputReplaced(const std::string& path);
};

class InputFile {
  public:
    // Opens the file with a shared lock, or with `hold` false only checks it so; `how` as for
    // OpenForReadingLocked. Raises FileError naming `path`.
    InputFile(std::string path, bool hold, ReadOpen how = ReadOpen::AnyFile);

    const std::string& Path() const { return path_; }
    const FileIdentity& Identity() const { return identity_; }
    // As found at the start: a regular file, and its size (0 for anything else).
    bool Regular() const { return regular_; }
    int64_t Size() const { return size_; }

    // The open descriptor, opening the file again first if it was only checked. Raises
    // FileError, or InputReplaced when the name now leads to another file.
    int Open();
    // Closes; raises FileError for a failed close.
    void Close();

  private:
    void Look(int fd);

    std::string path_;
    ReadOpen how_;
    FileDescriptor fd_;
    FileIdentity identity_;
    bool regular_ = false;
    int64_t size_ = 0;
};

}  // namespace tessarin
