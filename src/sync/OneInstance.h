#pragma once
#include <QLockFile>
#include <QString>
#include <memory>

// One TillSync per machine: a lock file in the runtime folder. The lock of a
// process that ended without releasing it (killed, crashed) does not block the
// next start; a live holder keeps it however long it runs.
namespace tillsync {

inline const QString kOneCopyName = QStringLiteral("DataSyncOneCopy");

// The folder the lock lives in: the user's runtime folder, or the temporary
// folder where the system has none.
QString RuntimeFolder();

class OneInstance {
public:
    explicit OneInstance(const QString& folder = RuntimeFolder());
    // True when this process now holds the lock; false while another live one does.
    bool acquire();
    QString lockPath() const { return path_; }

private:
    QString path_;
    std::unique_ptr<QLockFile> lock_;
};

} // namespace tillsync
