#pragma once

// Lock decisions that see the test's own processes only: a LibreOffice of
// another user, which the real probe cannot look into, does not count.

#include "store/FileLock.h"

namespace quadrilo::testsupport {

class OwnProcessesOnly {
public:
    explicit OwnProcessesOnly(bool unseenOffice = false)
        : m_replaced(store::setFileUsersProbe([unseenOffice](const QString& path) {
            store::FileUsers users = store::processesUsing(path);
            users.unseenOffice = unseenOffice;
            return users;
        }))
    {
    }
    ~OwnProcessesOnly() { store::setFileUsersProbe(std::move(m_replaced)); }
    OwnProcessesOnly(const OwnProcessesOnly&) = delete;
    OwnProcessesOnly& operator=(const OwnProcessesOnly&) = delete;

private:
    store::FileUsersProbe m_replaced;
};

} // namespace quadrilo::testsupport
