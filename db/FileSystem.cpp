#include "db/FileSystem.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <sys/vfs.h>

namespace {

// The kernel's numbers for the file systems of a network or a cluster.
constexpr std::array<unsigned long, 12> sharedKinds = {
    0x6969,     // NFS
    0x517B,     // SMB
    0xFF534D42, // CIFS
    0xFE534D42, // SMB2
    0x73757245, // Coda
    0x5346414F, // AFS
    0x01021997, // 9P
    0x00C36400, // Ceph
    0x0BD00BD0, // Lustre
    0x01161970, // GFS2
    0x7461636F, // OCFS2
    0x65735546, // FUSE: sshfs and the desktop's shares among them
};

} // namespace

bool onNetworkShare(const QString& path) {
    struct statfs status {};
    if (::statfs(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    const auto kind = static_cast<unsigned long>(static_cast<unsigned int>(status.f_type));
    return std::find(sharedKinds.begin(), sharedKinds.end(), kind) != sharedKinds.end();
}
