#pragma once

#include <QtGlobal>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, the test's files are written as their permissions say even
// when the tests run as root: root's right to write any file is set aside.
class PermissionsHold {
public:
    PermissionsHold() {
        if (syscall(SYS_capget, &header_, saved_) != 0)
            qFatal("capget failed");
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        if (syscall(SYS_capset, &header_, lowered) != 0)
            qFatal("capset failed");
    }
    ~PermissionsHold() { syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};
