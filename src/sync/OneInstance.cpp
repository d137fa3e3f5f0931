#include "OneInstance.h"

#include <QDir>
#include <QStandardPaths>

namespace tillsync {

QString RuntimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

OneInstance::OneInstance(const QString& folder)
    : path_(QDir(folder).absoluteFilePath(kOneCopyName + QStringLiteral(".lock")))
{
}

bool OneInstance::acquire()
{
    lock_ = std::make_unique<QLockFile>(path_);
    // Never stale by age: only a holder that no longer runs gives the lock up.
    lock_->setStaleLockTime(0);
    return lock_->tryLock(0);
}

} // namespace tillsync
