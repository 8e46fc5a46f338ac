// The main of a test program that mounts file systems of its own: before any thread starts, the
// program takes a mount namespace of its own, so that whatever a test mounts is seen by it and its
// children alone and is gone when it ends.

#include "private_mounts.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <sched.h>
#include <sys/mount.h>
#include <cerrno>
#include <cstring>

namespace {

QString refusal;

}  // namespace

QString privateMountsRefused() {
    return refusal;
}

int main(int argc, char** argv) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        refusal = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
