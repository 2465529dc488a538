/*
 * Moves the process into its own user and mount namespaces during static initialization and
 * records whether that worked.
 */
#include "PrivateMounts.h"

#include <QString>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

bool writeProcFile(const char* path, const char* text) {
    const int fd = ::open(path, O_WRONLY);
    const bool written = fd >= 0 && ::write(fd, text, strlen(text)) == ssize_t(strlen(text));
    if (fd >= 0)
        ::close(fd);
    return written;
}

bool enterPrivateMounts() {
    // Read before unshare, since afterwards the ids are unmapped.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // Linux lets an unprivileged process write gid_map only after setgroups is denied.
    writeProcFile("/proc/self/setgroups", "deny");
    return writeProcFile("/proc/self/uid_map", qPrintable(QStringLiteral("%1 %1 1").arg(uid))) &&
           writeProcFile("/proc/self/gid_map", qPrintable(QStringLiteral("%1 %1 1").arg(gid)));
}

} // namespace

const bool privateMounts = enterPrivateMounts();
