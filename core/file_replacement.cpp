#include "file_replacement.h"

#include <pthread.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "file_error.h"
#include "file_open.h"
#include "file_replacement_steps.h"
#include "path_parts.h"
#include "system_error.h"

namespace tessarin {
namespace {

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

// Holds every signal back while a named file is made and recorded (or made and removed again),
// so that a handler never runs between the two and leaves the file behind.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

  private:
    sigset_t old_;
};

}  // namespace

void RemovePendingTemporaryFile() noexcept {
    if (g_has_pending)
        RemoveFileFromSignalHandler(g_pending);
}

namespace {

// A signal that ends the program removes a temporary file that has a name already. The handler
// does only what is safe there: unlink and raise.
void RemoveTemporaryAndDie(int signal) {
    RemovePendingTemporaryFile();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void RemovePendingTemporaryFileOnSignals() {
    // Every signal whose default ends the process; SIGPIPE and SIGXFSZ the programs ignore.
    static constexpr int kEnding[] = {
        SIGHUP,  SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
        SIGPOLL, SIGPWR, SIGSYS,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,    SIGSEGV};
    struct sigaction action = {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (const int signal : kEnding) {
        struct sigaction found = {};
        // One ignored from the start (nohup's SIGHUP) stays ignored, as the user wanted.
        if (::sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

FileReplacement::FileReplacement(std::string target, ReplacementPolicy policy,
                                 const std::function<void()>& between)
    : target_(std::move(target)), place_(target_), policy_(policy) {
    const std::optional<FileStatus> entry = StatusOfPath(target_, LinkFollow::Refuse);
    if (!entry) {
        // Absent, or a path that cannot be looked at: creating the new file beside it then
        // meets the same failure and reports it.
        mode_ = DefaultCreationMode();
    } else if (entry->Kind == FileKind::Folder) {
        errno = EISDIR;
        ThrowSystemError(target_);
    } else if (entry->Kind == FileKind::Regular && entry->Links == 1) {
        kept_ = OpenExistingForWriting(target_, LinkFollow::Refuse);
        old_status_ = StatusOfDescriptor(kept_.Get(), target_);
        replaces_existing_ = true;
        // A file of ours named over the old one must carry its owner and group, or the owner
        // would lose it; where it cannot, an output is kept and filled instead. The settings
        // file is always replaced, as it always was, and then keeps only its permission bits.
        carries_owner_ = CanGiveOwnerAndGroup(old_status_);
        mode_ = old_status_.Mode & 0777;
        if (policy_ == ReplacementPolicy::Output && !(carries_owner_ && FolderWritable(Folder())))
            way_ = Way::Copy;
    } else if (policy_ == ReplacementPolicy::Settings) {
        replaces_existing_ = true;
        mode_ = entry->Kind == FileKind::Regular ? entry->Mode & 0777 : DefaultCreationMode();
    } else if (!KeepWhatTheNameLeadsTo(entry->Kind == FileKind::SymbolicLink)) {
        return;
    }
    if (between)
        between();
    if (way_ == Way::Copy) {
        // Never linked in: named or not, it is anonymous from the start. A folder that cannot
        // be written still lets the file in it be filled, through a file elsewhere.
        const SignalsHeld held;
        try {
            temp_ = CreateTemporaryFile(FolderPart(target_), temp_name_, target_);
        } catch (const FileError&) {
            const char* tmpdir = std::getenv("TMPDIR");
            const std::string other = tmpdir && *tmpdir == kPathSeparator ? tmpdir : "/tmp";
            try {
                temp_ = CreateTemporaryFile(
                    other.back() == kPathSeparator ? other : other + kPathSeparator, temp_name_,
                    target_);
            } catch (const FileError& e) {
                // What is missing or refused is that folder, not the output, which is there.
                throw std::system_error(e.SystemError(), std::generic_category(), other);
            }
        }
        if (!temp_name_.empty()) {
            RemoveFileQuietly(temp_name_);
            temp_name_.clear();
        }
        return;
    }
    {
        const SignalsHeld held;
        temp_ = CreateTemporaryFile(Folder(), temp_name_, target_);
        if (!temp_name_.empty())
            SetPending(temp_name_);
    }
    LockDescriptor(temp_.Get(), LockKind::Exclusive, target_);
}

bool FileReplacement::KeepWhatTheNameLeadsTo(bool link) {
    if (link)
        place_ = ResolvedLinkTarget(target_);
    try {
        kept_ = OpenExistingForWriting(target_, LinkFollow::Follow);
    } catch (const FileError& e) {
        // A link to a file not there yet: the file is made where the link leads once the
        // conversion has succeeded, so that a failed run creates nothing there.
        if (e.Code() != error_code::kFileNotFound || !link)
            throw;
        mode_ = DefaultCreationMode();
        new_at_place_ = true;
        return true;
    }
    old_status_ = StatusOfDescriptor(kept_.Get(), target_);
    replaces_existing_ = true;
    if (old_status_.Kind != FileKind::Regular) {
        way_ = Way::Direct;
        return false;
    }
    // A link to a file that could be replaced as a file named itself is, is replaced so, and
    // stays a link: a disk too full for the new file then leaves the old one whole.
    carries_owner_ = CanGiveOwnerAndGroup(old_status_);
    mode_ = old_status_.Mode & 0777;
    const bool replaceable =
        link && old_status_.Links == 1 && carries_owner_ && FolderWritable(Folder()) &&
        IdentityOf(StatusOfPath(place_)) == IdentityOf(StatusOfDescriptor(kept_.Get()));
    way_ = replaceable ? Way::Rename : Way::Copy;
    return true;
}

FileReplacement::~FileReplacement() {
    if (!committed_ && !temp_name_.empty()) {
        ClearPending();
        RemoveFileQuietly(temp_name_);
    }
}

std::string FileReplacement::Folder() const {
    return std::string(FolderPart(place_));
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
            const bool sync = SyncsNewFile();
            if (sync)
                SyncDescriptor(temp_.Get(), target_);
            if (carries_owner_)
                CopyOwnerAndAttributes(kept_.Get(), old_status_, temp_.Get(), target_);
            else
                SetPermissions(temp_.Get(), mode_, target_);
            if (temp_name_.empty()) {
                const SignalsHeld held;
                temp_name_ = LinkAnonymousFile(temp_.Get(), Folder(), target_);
                SetPending(temp_name_);
            }
            if (new_at_place_)
                MoveToNewName(temp_name_, place_, target_);
            else
                RenameFile(temp_name_, place_, target_);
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
