#pragma once

#include <QString>

#include <sys/types.h>
#include <optional>

// One station per station folder: an exclusive flock on ".quorvanta.lock" in the folder, held
// while this object lives and released by the system however the process ends. The file holds
// the owner's process id for the refusal to quote; it stays in the folder, because a second
// station that found none would lock a new file while the first still held the deleted one.
class StationFolderLock {
  public:
    static constexpr char kFileName[] = ".quorvanta.lock";

    struct Outcome;
    // Takes the lock of `localFolder` without waiting.
    static Outcome take(const QString& localFolder);

    StationFolderLock(StationFolderLock&& other) noexcept;
    StationFolderLock& operator=(StationFolderLock&& other) noexcept;
    StationFolderLock(const StationFolderLock&) = delete;
    StationFolderLock& operator=(const StationFolderLock&) = delete;
    ~StationFolderLock();

  private:
    explicit StationFolderLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

struct StationFolderLock::Outcome {
    std::optional<StationFolderLock> lock;
    // Set when another process holds the lock: its id, or 0 when the file does not say.
    std::optional<pid_t> heldBy;
    // Why the folder could not be locked at all (no folder, a file system without locks).
    QString problem;
};
