// libFuzzer target: the checks of a chosen file name and the save dialog's
// proposal, on any name. The existence test only ever sees names inside a
// private temporary folder, so fuzzing never looks around the machine.

#include "engine/filechecks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

bool endsWithXmlInAsciiCase(const QString &path)
{
    if (path.size() < 4)
        return false;
    const QString end = path.right(4);
    return end.at(0) == u'.' && (end.at(1) == u'x' || end.at(1) == u'X') && (end.at(2) == u'm' || end.at(2) == u'M')
        && (end.at(3) == u'l' || end.at(3) == u'L');
}

// Made once and never removed: a static QTemporaryDir would be removed after
// Qt's own statics are gone, when the fuzzer exits.
const QTemporaryDir &sandbox()
{
    static const QTemporaryDir *dir = [] {
        auto *made = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/xml-auswerter-fuzz-XXXXXX"));
        made->setAutoRemove(false);
        QFile(made->filePath(QStringLiteral("da.xml"))).open(QIODevice::WriteOnly);
        QDir(made->path()).mkdir(QStringLiteral("ordner.xml"));
        return made;
    }();
    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    // The extension test accepts exactly the names that end in ".xml" in any
    // ASCII case, with no delimiter after the dot.
    if (xa::hasXmlExtension(path) && !endsWithXmlInAsciiCase(path))
        std::abort();

    // The proposal splits the path into its folder and a name without one.
    const xa::SaveDialogProposal proposal = xa::proposeSaveDialog(path);
    if (!path.startsWith(proposal.initialDir) || !proposal.fileName.endsWith(u".txt")
        || proposal.fileName.contains(u'/'))
        std::abort();
    if (xa::fileFolder(path) != proposal.initialDir)
        std::abort();

    // Inside the sandbox only its one file passes, whatever the name does.
    const QString inside = sandbox().path() + u'/' + QString(path).remove(u'/').remove(QChar(0));
    const bool exists = xa::fileExists(inside);
    if (exists
        && QFileInfo(inside).canonicalFilePath()
            != QFileInfo(sandbox().filePath(QStringLiteral("da.xml"))).canonicalFilePath())
        std::abort();
    return 0;
}
