// libFuzzer target: the batch tool's command line. The input, split at NUL
// bytes, is the argument list; every "/" in it becomes "_", so that each name
// stays inside a private folder that holds one small event file, "a.xml".
// Whatever the arguments, the tool ends with 0, 1 or 2, and its messages carry
// no control character but the line feed. It works in its folder: give it
// the corpus by an absolute path.

#include "cli/clirun.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// Made once and never removed: a static QTemporaryDir would be removed after
// Qt's own statics are gone, when the fuzzer exits.
const QTemporaryDir &sandbox()
{
    static const QTemporaryDir *dir = [] {
        auto *made = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/xml-auswerter-fuzz-XXXXXX"));
        made->setAutoRemove(false);
        QFile file(made->filePath(QStringLiteral("a.xml")));
        if (file.open(QIODevice::WriteOnly))
            file.write("<?xml version=\"1.0\"?><events project_name=\"P\"><event_group name=\"G\">"
                       "<event name=\"E\" enabled=\"1\"/></event_group></events>");
        return made;
    }();
    return *dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool entered = QDir::setCurrent(sandbox().path());
    if (!entered)
        std::abort();

    QList<QByteArray> args{QByteArrayLiteral("xml-auswerter-cli")};
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    input.replace('/', '_');
    for (const QByteArray &arg : input.split('\0'))
        args.append(arg);

    QBuffer out;
    QBuffer err;
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);
    const int status = xa::cli::run(args, out, err, false);
    if (status < 0 || status > 2)
        std::abort();
    for (const char c : err.data()) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
            std::abort();
    }

    // Outputs the arguments named are removed again; the event file stays.
    const QDir here(sandbox().path());
    for (const QString &name : here.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name != u"a.xml")
            QFile::remove(here.filePath(name));
    }
    return 0;
}
