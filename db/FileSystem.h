#pragma once

#include <QString>

// Whether the file at the path lies on a file system that other machines
// share (NFS, SMB, a cluster's file system, or one in user space, which may
// be any of them). Their locks and shared memory hold for one machine only.
bool onNetworkShare(const QString& path);
