// Replacing a file: the output of a conversion, the settings file. One type owns the whole of it,
// so that every failure leaves the old file as it was and nothing half-written behind.
#pragma once

#include <functional>
#include <string>

#include "file_descriptor.h"
#include "file_status.h"

namespace tessarin {

enum class ReplacementPolicy {
    // An output the user named. A symbolic link stays a link: the file it leads to is replaced
    // as one named itself would be, where that can be done, and a link to nothing gets its file
    // only once the conversion has succeeded. A file of several names keeps its identity: the
    // finished output is copied into it. So does a file whose owner and group a new file of ours
    // could not be given, or one in a folder the user cannot write. Devices and FIFOs are
    // written directly.
    Output,
    // The settings file, always replaced by a new file renamed over it. A symbolic link or a
    // file of several names is replaced too; whatever it pointed to is never opened, created or
    // changed.
    Settings,
};

class FileReplacement {
  public:
    enum class Way {
        Direct,  // written as it is: a device or FIFO
        Rename,  // a new file, given the old one's owner and attributes, renamed over it
        Copy,    // a new file, whose bytes are copied into the old one once complete
    };

    // Checks the target (permissions, another program's lock) without changing it and opens the
    // file to write. Raises FileError naming `target`, or std::system_error naming the folder
    // of temporary files (TMPDIR) when a file to copy from can be made neither beside the
    // target nor there; nothing has changed then. `between` runs after the check and before the
    // new file is made: where a test changes what stands at the target in that gap.
    FileReplacement(std::string target, ReplacementPolicy policy,
                    const std::function<void()>& between = {});
    // Without Commit, whatever was written goes and the target stays as it was.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Where the new contents are written.
    int Descriptor() const { return way_ == Way::Direct ? kept_.Get() : temp_.Get(); }
    const std::string& Target() const { return target_; }
    Way GetWay() const { return way_; }
    // Whether Commit syncs the new file, written from its start, before it takes its place.
    bool SyncsNewFile() const {
        return way_ == Way::Rename &&
               (replaces_existing_ || policy_ == ReplacementPolicy::Settings);
    }

    // Puts what was written in the target's place: synced, given its owner and attributes,
    // linked in and renamed over it, or copied into it. Raises FileError naming the target; the
    // target is then as it was, but where room cannot be reserved before copying into it (see
    // CopyContents): a failure part-way then leaves it part new, part old.
    void Commit();

  private:
    // For a name that is a link, or a file that is no regular file of one name: whether the
    // new file is made at all (not for a device or FIFO, written directly).
    bool KeepWhatTheNameLeadsTo(bool link);
    // The folder of the new file that is renamed into place.
    std::string Folder() const;

    std::string target_;
    std::string place_;  // what is replaced: the target, or where the link that it is leads
    ReplacementPolicy policy_;
    Way way_ = Way::Rename;
    FileDescriptor kept_;  // the old file, held locked until it is replaced
    FileDescriptor temp_;
    std::string temp_name_;  // empty while the new file has no name
    FileStatus old_status_;
    bool carries_owner_ = false;
    bool replaces_existing_ = false;
    bool new_at_place_ = false;  // a link to nothing, whose file is made at the commit
    mode_t mode_ = 0;
    bool committed_ = false;
};

// Removes the named temporary file of a replacement in progress, if there is one. Safe to call
// from a signal handler.
void RemovePendingTemporaryFile() noexcept;

// Makes every signal that would end the program (but those ignored from its start) remove that
// file first, then end the program by the same signal, so that its exit status still names it.
void RemovePendingTemporaryFileOnSignals();

}  // namespace tessarin
