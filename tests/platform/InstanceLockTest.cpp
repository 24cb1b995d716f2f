/*
 * Tests TInstanceLock across processes. TOtherInstance forks a child that takes the same lock file
 * and keeps it until its parent closes a pipe. The child reports through a second pipe whether it
 * got the lock, and the parent's constructor blocks on that byte, so once the constructor returns
 * the child holds the lock or has failed to. Exit closes the release pipe and reaps the child. The
 * tests check OtherInstanceAlive while the child lives and after it ends, after Release, and for
 * lock paths that cannot be opened as files.
 */
#include "platform/instancelock/InstanceLock.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace paxid {
namespace {

// A second process that holds the lock until the pipe is closed.
class TOtherInstance {
public:
    explicit TOtherInstance(const std::string& lockFile) {
        int ready[2];
        // If either pipe fails, the constructor returns with FChild at -1, so Held is false and
        // Exit does nothing.
        if (::pipe(FRelease) != 0 || ::pipe(ready) != 0) {
            return;
        }
        FChild = ::fork();
        // The child closes the write end of the release pipe. Without that, its own open copy
        // would keep its read from ever seeing end of file once the parent closes its end.
        if (FChild == 0) {
            ::close(FRelease[1]);
            ::close(ready[0]);
            // The lock is held until the blocking read below returns. _exit then ends the child
            // without running exit handlers or flushing stdio buffers inherited from the parent.
            TInstanceLock lock(lockFile);
            const char held = lock.IsHeld() ? '1' : '0';
            (void)!::write(ready[1], &held, 1);
            char byte;
            (void)!::read(FRelease[0], &byte, 1);
            ::_exit(0);
        }
        ::close(FRelease[0]);
        ::close(ready[1]);
        // If the child ends before writing, the read gets no byte and held stays '0'.
        char held = '0';
        (void)!::read(ready[0], &held, 1);
        ::close(ready[0]);
        FHeld = held == '1';
    }

    ~TOtherInstance() { Exit(); }

    bool Held() const { return FHeld; }

    void Exit() {
        // Closing the last write end makes the child's read return, and waitpid waits for it to
        // end. Setting FChild to -1 makes a later call, such as the destructor's, do nothing.
        if (FChild > 0) {
            ::close(FRelease[1]);
            ::waitpid(FChild, nullptr, 0);
            FChild = -1;
        }
    }

private:
    int FRelease[2] = {-1, -1};
    pid_t FChild = -1;
    bool FHeld = false;
};

TEST(InstanceLock, SeesAnotherLiveProcessAndItsEnd) {
    test::TScratchFolder folder;
    const std::string lockFile = folder / TInstanceLock::kLockFileName;
    TInstanceLock own(lockFile);
    ASSERT_TRUE(own.IsHeld());
    EXPECT_FALSE(own.OtherInstanceAlive());

    TOtherInstance other(lockFile);
    ASSERT_TRUE(other.Held());
    EXPECT_TRUE(own.OtherInstanceAlive());
    // The second call checks that the first call left the own lock usable for testing again.
    EXPECT_TRUE(own.OtherInstanceAlive()) << "the test must take the own lock back";

    other.Exit();
    EXPECT_FALSE(own.OtherInstanceAlive());
}

TEST(InstanceLock, ReleasedLockIsTakenAgainBeforeTesting) {
    test::TScratchFolder folder;
    const std::string lockFile = folder / TInstanceLock::kLockFileName;
    TInstanceLock own(lockFile);
    TOtherInstance other(lockFile);
    // OtherInstanceAlive is expected to take the released lock back before testing, so IsHeld is
    // true afterwards.
    own.Release();
    EXPECT_FALSE(own.IsHeld());
    EXPECT_TRUE(own.OtherInstanceAlive()) << "a released lock must not hide the other viewer";
    EXPECT_TRUE(own.IsHeld());
    TInstanceLock again(lockFile);
    EXPECT_TRUE(again.OtherInstanceAlive());
    other.Exit();
    own.Release();
    EXPECT_FALSE(again.OtherInstanceAlive()) << "the other has gone and the own lock is released";
}

TEST(InstanceLock, ALockFileThatCannotBeOpenedMeansAnotherViewerMayLive) {
    test::TScratchFolder folder;
    std::filesystem::create_directories(folder / "dir");
    const struct {
        const char* Behaviour;
        std::string LockFile;
    } cases[] = {
        {"folder missing", folder / "missing/lock"},
        {"a folder in its place", folder / "dir"},
        {"a symbolic link in its place", folder / "link"},
    };
    // The link points at a file that does not exist. The final check shows that opening the lock
    // never created that file.
    std::filesystem::create_symlink(folder / "target", folder / "link");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        TInstanceLock lock(c.LockFile);
        EXPECT_FALSE(lock.IsHeld());
        // A lock file that cannot be opened counts as a sign that another viewer may be alive.
        EXPECT_TRUE(lock.OtherInstanceAlive());
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "target")) << "the link is never followed";
}

}  // namespace
}  // namespace paxid
