// Whether a file is there, on Windows, as Qt's file information sees it.

#include "engine/filechecks.h"

#include <QFile>
#include <QFileInfo>

namespace xa {

bool fileExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isFile()) // follows links; a folder or a dangling link fails
        return false;
    if (info.isSymLink()) {
        QFile target(path);
        return target.open(QIODevice::ReadOnly);
    }
    return true;
}

bool targetExists(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && !info.isDir();
}

} // namespace xa
