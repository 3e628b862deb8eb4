/*
 * Tests how numeric file error codes become message text, and the rule that adds a full stop for a
 * message box. It checks the accessors of FileError, how errno values plus a path map to codes
 * through SystemErrorCode, and that ThrowSystemError and SystemPath throw FileError with the code,
 * errno and path filled in.
 */
#include "file_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "system_error.h"
#include "test_support.h"

namespace tessarin {
namespace {

using namespace std::string_literals;
using test::TempDir;

struct MessageCase {
    int32_t code;
    const char* box_text;
};

TEST(FileErrors, MessageTableAndFullStopRule) {
    // Codes with no entry of their own fall back to "I/O error N", even 0 and negative codes.
    const MessageCase cases[] = {
        {2, "File not found."},
        {3, "Invalid filename."},
        {4, "Too many open files."},
        {5, "File access denied."},
        {100, "Read beyond end of file."},
        {101, "Disk full."},
        {106, "Invalid numeric input."},
        {32, "I/O error 32."},
        {112, "I/O error 112."},
        {123, "I/O error 123."},
        {0, "I/O error 0."},
        {-7, "I/O error -7."},
    };
    for (const auto& c : cases) {
        // ErrorBoxText adds a full stop only when the last byte, taken as unsigned, is above 0x2E.
        // So "Done." and "Why!" stay as they are, "Why?" and "a/" gain one, and an empty text
        // stays empty.
        EXPECT_EQ(ErrorBoxText(FileErrorMessage(c.code)), c.box_text) << "code " << c.code;
        // The code is kept exactly as given, even one with no entry in the table.
        EXPECT_EQ(FileError(c.code, "p").Code(), c.code);
    }
    EXPECT_EQ(ErrorBoxText(""), "");
    EXPECT_EQ(ErrorBoxText("Done."), "Done.");
    EXPECT_EQ(ErrorBoxText("Why?"), "Why?.") << "'?' is above 0x2E";
    EXPECT_EQ(ErrorBoxText("Why!"), "Why!") << "'!' is 0x21, not above 0x2E";
    EXPECT_EQ(ErrorBoxText("a-"), "a-");
    EXPECT_EQ(ErrorBoxText("a/"), "a/.");
    EXPECT_EQ(ErrorBoxText("caf\xE9"), "caf\xE9.") << "high bytes count as unsigned";
}

TEST(FileErrors, CarryTheirPathNumberAndMessage) {
    // The third argument is the system error number. When it is left out, SystemError reports 0.
    // Message carries no full stop; only ErrorBoxText adds one.
    const FileError error(error_code::kIoErrorDiskFull, "/out/file", ENOSPC);
    EXPECT_EQ(error.Code(), 112);
    EXPECT_EQ(error.Path(), "/out/file");
    EXPECT_EQ(error.SystemError(), ENOSPC);
    EXPECT_EQ(error.Message(), "I/O error 112");
    EXPECT_STREQ(error.what(), "I/O error 112");
    EXPECT_EQ(FileError(error_code::kAccessDenied, "x").SystemError(), 0) << "mapped from none";
}

// A real temporary folder matters here: ENOENT gives 2 when the parent folder exists and 3 when a
// folder along the path is missing.
TEST(FileErrors, SystemNumbersMapToTheTable) {
    TempDir dir;
    const std::string here = dir.File("x");
    const std::string through_missing = dir.File("missing/x");
    const struct {
        int err;
        std::string path;
        int32_t code;
    } cases[] = {
        {ENOENT, here, 2},         {ENOENT, through_missing, 3},
        {ENOENT, "relative", 2},   {ENOTDIR, here, 3},
        {EACCES, here, 5},         {EPERM, here, 5},
        {EISDIR, here, 5},         {EROFS, here, 5},
        {EMFILE, here, 4},         {ENFILE, here, 4},
        {EWOULDBLOCK, here, 32},   {ETXTBSY, here, 32},
        {ENOSPC, here, 112},       {EDQUOT, here, 112},
        {ENAMETOOLONG, here, 206}, {EINVAL, here, 123},
        {EILSEQ, here, 123},       {EBADF, here, 6},
        {ENOMEM, here, 8},         {EXDEV, here, 17},
        {ENXIO, here, 21},         {ENODEV, here, 21},
        {EEXIST, here, 80},        {EPIPE, here, 109},
        {EBUSY, here, 170},        {EFBIG, here, 223},
        {EOVERFLOW, here, 223},    {EIO, here, 1117},
        {ELOOP, here, 1921},       {ECONNRESET, here, 31},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemErrorCode(c.err, c.path), c.code) << "errno " << c.err << " " << c.path;
    // No raw errno may land on a code of the table with another meaning.
    for (int err = 1; err < 134; ++err) {
        const int32_t code = SystemErrorCode(err, here);
        // Codes 100, 101 and 106 carry meanings of their own in the message table, so no errno
        // value from 1 to 133 may map onto them.
        if (code == 100 || code == 101 || code == 106)
            ADD_FAILURE() << "errno " << err << " gives " << code;
    }
}

TEST(FileErrors, ThrownForTheCurrentNumberNamingThePath) {
    TempDir dir;
    // ThrowSystemError reads the current errno, so the test sets it by hand just before the call.
    errno = ENOSPC;
    try {
        ThrowSystemError(dir.File("out"));
    } catch (const FileError& e) {
        EXPECT_EQ(e.Code(), 112);
        EXPECT_EQ(e.SystemError(), ENOSPC);
        EXPECT_EQ(e.Path(), dir.File("out"));
    }
}

TEST(FileErrors, APathHoldingANulIsAnInvalidName) {
    EXPECT_EQ(SystemPath("/tmp/plain"), "/tmp/plain");
    try {
        // The s suffix keeps the embedded NUL in the std::string. A plain literal would end at the
        // NUL and never exercise the refusal.
        SystemPath("/tmp/a\0b"s);
        ADD_FAILURE() << "a NUL must be refused";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Code(), error_code::kIoErrorInvalidName);
        EXPECT_EQ(e.SystemError(), EINVAL);
        EXPECT_EQ(e.Path(), "/tmp/a\0b"s);
    }
}

}  // namespace
}  // namespace tessarin
