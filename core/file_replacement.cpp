#include "file_replacement.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "file_error.h"
#include "path_parts.h"

namespace tessarin {
namespace {

std::function<void()> g_before_create;

// The one named temporary file that may exist at a time, for a signal handler to remove.
char g_pending[PATH_MAX + 1];
volatile sig_atomic_t g_has_pending = 0;

void SetPending(const std::string& name) {
    g_has_pending = 0;
    if (name.size() < sizeof g_pending) {
        std::memcpy(g_pending, name.c_str(), name.size() + 1);
        g_has_pending = 1;
    }
}

void ClearPending() {
    g_has_pending = 0;
}

}  // namespace

void RemovePendingTemporaryFile() noexcept {
    if (g_has_pending)
        RemoveFileFromSignalHandler(g_pending);
}

namespace testing {
void SetBeforeCreateHook(std::function<void()> hook) {
    g_before_create = std::move(hook);
}
}  // namespace testing

FileReplacement::FileReplacement(std::string target, ReplacementPolicy policy)
    : target_(std::move(target)), policy_(policy) {
    const std::optional<FileStatus> entry = StatusOfEntry(target_);
    if (!entry) {
        // Absent, or a path that cannot be looked at: creating the new file beside it then
        // meets the same failure and reports it.
        mode_ = DefaultCreationMode();
    } else if (entry->kind == FileStatus::Kind::Folder) {
        errno = EISDIR;
        ThrowSystemError(target_);
    } else if (entry->kind == FileStatus::Kind::Regular && entry->links == 1) {
        kept_ = OpenExistingForWriting(target_, LinkFollow::Refuse);
        old_status_ = StatusOfDescriptor(kept_.Get(), target_);
        replaces_existing_ = true;
        // A file of ours named over the old one must carry its owner and group, or the owner
        // would lose it; where it cannot, an output is kept and filled instead. The settings
        // file is always replaced, as it always was, and then keeps only its permission bits.
        carries_owner_ = CanGiveOwnerAndGroup(old_status_);
        mode_ = old_status_.mode & 0777;
        if (policy_ == ReplacementPolicy::Output && !(carries_owner_ && FolderWritable(Folder())))
            way_ = Way::Copy;
    } else if (policy_ == ReplacementPolicy::Settings) {
        replaces_existing_ = true;
        mode_ =
            entry->kind == FileStatus::Kind::Regular ? entry->mode & 0777 : DefaultCreationMode();
    } else {
        // Written through the link, or under all its names, keeping the file as it is.
        try {
            kept_ = OpenExistingForWriting(target_, LinkFollow::Follow);
        } catch (const FileError& e) {
            // A link to a file not there yet: it is made, as writing through the link would.
            if (e.Code() != error_code::kFileNotFound ||
                entry->kind != FileStatus::Kind::SymbolicLink)
                throw;
            kept_ = OpenForWritingLocked(target_, WriteOpen::Keep);
        }
        old_status_ = StatusOfDescriptor(kept_.Get(), target_);
        replaces_existing_ = true;
        if (old_status_.kind != FileStatus::Kind::Regular) {
            way_ = Way::Direct;
            return;
        }
        way_ = Way::Copy;
    }
    if (g_before_create)
        g_before_create();
    if (way_ == Way::Copy) {
        // Never linked in: named or not, it is anonymous from the start. A folder that cannot
        // be written still lets the file in it be filled, through a file elsewhere.
        try {
            temp_ = CreateTemporaryFile(Folder(), temp_name_, target_);
        } catch (const FileError&) {
            const char* tmpdir = std::getenv("TMPDIR");
            std::string other = tmpdir && *tmpdir == kPathSeparator ? tmpdir : "/tmp";
            if (other.back() != kPathSeparator)
                other += kPathSeparator;
            temp_ = CreateTemporaryFile(other, temp_name_, target_);
        }
        if (!temp_name_.empty()) {
            RemoveFileQuietly(temp_name_);
            temp_name_.clear();
        }
        return;
    }
    temp_ = CreateTemporaryFile(Folder(), temp_name_, target_);
    if (!temp_name_.empty())
        SetPending(temp_name_);
    LockDescriptor(temp_.Get(), LockKind::Exclusive, target_);
}

FileReplacement::~FileReplacement() {
    if (!committed_ && !temp_name_.empty()) {
        ClearPending();
        RemoveFileQuietly(temp_name_);
    }
}

std::string FileReplacement::Folder() const {
    return std::string(FolderPart(target_));
}

void FileReplacement::Commit() {
    switch (way_) {
        case Way::Direct:
            break;
        case Way::Copy:
            CopyContents(temp_.Get(), kept_.Get(), target_);
            SyncDescriptor(kept_.Get(), target_);
            break;
        case Way::Rename: {
            // What replaces a file the user had must be on the disk before the rename, or a
            // crash could lose old and new.
            const bool sync = replaces_existing_ || policy_ == ReplacementPolicy::Settings;
            if (sync)
                SyncDescriptor(temp_.Get(), target_);
            if (carries_owner_)
                CopyOwnerAndAttributes(kept_.Get(), old_status_, temp_.Get(), target_);
            else
                SetPermissions(temp_.Get(), mode_, target_);
            if (temp_name_.empty()) {
                temp_name_ = LinkAnonymousFile(temp_.Get(), Folder(), target_);
                SetPending(temp_name_);
            }
            RenameFile(temp_name_, target_);
            ClearPending();
            temp_name_.clear();
            if (sync)
                SyncFolderQuietly(Folder());
            break;
        }
    }
    committed_ = true;
    temp_.Reset();
    kept_.Close(target_);
}

}  // namespace tessarin
