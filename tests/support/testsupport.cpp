// Helpers shared by the test suites: fixtures, files and links made for a
// test, child processes.

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <filesystem>
#include <system_error>
#else
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

using namespace Qt::StringLiterals;

namespace testsupport {

// XA_FIXTURE_DIR has to be a string literal, since QStringLiteral builds the string at compile
// time. Whether the file exists is not checked here; readFile shows a missing one as its marker
// text.
QString fixture(const QString &name)
{
    return QStringLiteral(XA_FIXTURE_DIR) + u'/' + name;
}

// Opened without QIODevice::Text, so CR LF pairs reach the comparison untouched on every platform.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// WriteOnly alone truncates an existing file, so no old tail survives a shorter text. A short
// write counts as failure too. The file closes on return, so the caller can read it straight away.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The last line gets its CR LF as well: the lines "a" and "" give five bytes, a CR LF CR LF, and
// an empty list gives none.
QByteArray textFile(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toLatin1() + "\r\n";
    return bytes;
}

QStringList kleinTagLines()
{
    return {
        u"<events project_name=\"Kleine Anlage\">"_s,
        u"<event_group name=\"Hof\" enabled=\"1\">"_s,
        u"<event name=\"Tor\" enabled=\"1\">"_s,
        u"<trigger name=\"Taste\">"_s,
        u"<property name=\"nr\" value=\"3\"/>"_s,
        u"</trigger>"_s,
        u"<actions>"_s,
        u"<action name=\"Öffnen\">"_s,
        u"<property name=\"tür\" value=\"ü\"/>"_s,
        u"</action>"_s,
        u"</actions>"_s,
        u"</event>"_s,
        u"</event_group>"_s,
        u"</events>"_s,
    };
}

// Both variants have eight lines: without braces the closing one becomes an empty line instead of
// vanishing. The line after it holds one blank and is not empty, and the two blanks ending the
// property lines count in a comparison.
QStringList kleinListing(Braces braces)
{
    // The trigger's name column is "Taste" and 50 blanks, the action's
    // "Öffnen" and 49 blanks.
    const bool with = braces == Braces::With;
    return {
        u"Projekt:   Kleine Anlage"_s,
        with ? u"Gruppe:    Hof {"_s : u"Gruppe:    Hof"_s,
        u"  Ereignis:  Tor"_s,
        u"    Auslöser:  Taste"_s + QString(50, u' ') + u"nr='3'  "_s,
        u"    Aktion:    Öffnen"_s + QString(49, u' ') + u"tür='ü'  "_s,
        with ? u"}"_s : QString(),
        u" "_s,
        u"*** Ende ***"_s,
    };
}

EventFileBuilder::EventFileBuilder(const QByteArray &project, const QByteArray &declaration)
        : m_xml(declaration + "\n<events project_name=\"" + project + "\">\n")
{}

// Only the depth is remembered, because a closing tag carries no name. After two opens and one
// close, the next event lands in the outer group.
EventFileBuilder &EventFileBuilder::openGroup(const QByteArray &name)
{
    m_xml += "<event_group name=\"" + name + "\" enabled=\"1\">\n";
    ++m_openGroups;
    return *this;
}

EventFileBuilder &EventFileBuilder::closeGroup()
{
    // Closing needs an open group; otherwise the text would get an unmatched end tag and the count
    // would drop below zero.
    Q_ASSERT(m_openGroups > 0);
    m_xml += "</event_group>\n";
    --m_openGroups;
    return *this;
}

EventFileBuilder &EventFileBuilder::event(const Event &event)
{
    m_xml += "<event name=\"" + event.name + "\" enabled=\"1\"";
    // An empty trigger ends the event here, so an action given without a trigger is not written.
    if (event.trigger.isEmpty()) {
        m_xml += "/>\n";
        return *this;
    }
    // A tag with its one property inside, or closing itself without one.
    const auto element = [this](const char *tag, const QByteArray &name, const std::optional<Property> &property) {
        // The first literal is wrapped in QByteArray because two plain char pointers cannot be
        // added.
        m_xml += QByteArray("<") + tag + " name=\"" + name + "\"";
        // Presence decides, not content: a Property with empty name and value is still written.
        if (!property) {
            m_xml += "/>";
            return;
        }
        m_xml += "><property name=\"" + property->name + "\" value=\"" + property->value + "\"/></" + tag + ">";
    };
    m_xml += ">";
    element("trigger", event.trigger, event.triggerProperty);
    m_xml += "<actions>";
    element("action", event.action, event.actionProperty);
    m_xml += "</actions></event>\n";
    return *this;
}

// Groups closed here stay closed in m_xml, but the root's end tag goes only into the returned
// copy. A second call therefore gives the same bytes, and size() never counts that end tag.
QByteArray EventFileBuilder::finish()
{
    while (m_openGroups > 0)
        closeGroup();
    return m_xml + "</events>\n";
}

LinkOutcome makeLink(LinkKind kind, const QString &target, const QString &name)
{
    LinkOutcome outcome;
#ifdef Q_OS_WIN
    // CreateHardLinkW takes the new name first, while the std::filesystem functions below take the
    // target first.
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    const std::wstring from = QDir::toNativeSeparators(name).toStdWString();
    if (kind == LinkKind::Hard) {
        outcome.made = CreateHardLinkW(from.c_str(), to.c_str(), nullptr) != 0;
        if (!outcome.made)
            outcome.problem = QStringLiteral("CreateHardLinkW failed: %1").arg(GetLastError());
        return outcome;
    }
    // QFile::link makes shell shortcuts here, plain files unless named *.lnk.
    std::error_code error;
    // Windows keeps links to folders and links to files apart, so the caller's kind picks the
    // call; on other systems both kinds go through symlink().
    if (kind == LinkKind::ToFolder)
        std::filesystem::create_directory_symlink(to, from, error);
    else
        std::filesystem::create_symlink(to, from, error);
    // A call that reports no error is not enough: a link must also be found under the name.
    // Failure here sets unsupported, so XA_MAKE_LINK skips the test, whereas a failed hard link
    // makes it fail.
    outcome.made = !error && QFileInfo(name).isSymLink();
    if (!outcome.made) {
        outcome.unsupported = true;
        outcome.problem = QStringLiteral("no symbolic links here (MinGW's std::filesystem and Wine make none; "
                                         "Windows needs developer mode or the privilege)");
    }
#else
    // Both calls take the target first. A relative target of a symbolic link is resolved from the
    // link's folder, that of a hard link from the working directory.
    const QByteArray to = QFile::encodeName(target);
    const QByteArray from = QFile::encodeName(name);
    const int result = kind == LinkKind::Hard ? ::link(to.constData(), from.constData())
                                              : ::symlink(to.constData(), from.constData());
    outcome.made = result == 0;
    if (!outcome.made)
        outcome.problem
            = QStringLiteral("%1 -> %2: %3").arg(name, target, QString::fromLocal8Bit(std::strerror(errno)));
#endif
    return outcome;
}

// Opened at once, so a test can write to it directly; with the default limit of 0 the first write
// already fails.
FailingDevice::FailingDevice(qint64 limit) : m_limit(limit)
{
    open(QIODevice::WriteOnly);
}

qint64 FailingDevice::writeData(const char *data, qint64 size)
{
    // With a limit of 10, two writes of 6 bytes take 6 and then 4, and a third returns -1. The cut
    // write reports its short count, not an error, so a caller has to compare counts to notice it.
    const qint64 room = m_limit - m_written.size();
    if (room <= 0) {
        setErrorString(QStringLiteral("no space left on the device"));
        return -1;
    }
    const qint64 taken = std::min(room, size);
    m_written.append(data, taken);
    return taken;
}

ProcessOutcome runProcess(const QString &program, const QStringList &args, const ProcessOptions &options)
{
    ProcessOutcome outcome;
    QProcess process;
    if (options.environment)
        process.setProcessEnvironment(*options.environment);
    // Runs after the environment is set, so prepare can still change it, and before the start,
    // when such settings take effect.
    if (options.prepare)
        options.prepare(process);
    process.start(program, args);
    outcome.started = process.waitForStarted();
    // A program that never started leaves the outcome's defaults: not finished, CrashExit and exit
    // code -1.
    if (!outcome.started) {
        outcome.errorString = process.errorString();
        return outcome;
    }
    // An empty but present input still closes the channel, so a child reading to the end of its
    // input sees that end.
    if (options.input) {
        process.write(*options.input);
        process.closeWriteChannel();
    }
    // The time runs from here, after the start, and does not include waiting for the start.
    outcome.finished = process.waitForFinished(options.timeoutMs);
    // Read before a kill: what is left unread then is lost.
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    if (!outcome.finished) {
        // Taken before the kill, which would replace the timeout's message with one about a crash.
        // The second wait lets the child end before QProcess is destroyed, and the exit fields
        // keep their defaults.
        outcome.errorString = process.errorString();
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitStatus = process.exitStatus();
    outcome.exitCode = process.exitCode();
    return outcome;
}

#ifdef Q_OS_LINUX
// The filter checks the architecture first, since call numbers differ between architectures, and
// lets foreign ones pass. It then picks the flags argument, third for openat and second for open,
// and tests it. Jump offsets count the instructions skipped, so adding or removing one means
// recounting them; where __NR_open is missing, a repeated openat test keeps the length the same.
bool withoutNamelessFiles()
{
#if defined(__x86_64__)
    constexpr __u32 kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr __u32 kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
    // On a big-endian machine the low word would sit four bytes further on, and the offsets
    // computed below would read the wrong half.
    return false;
#endif
    // The low word of a system call's argument, where the flags are.
    constexpr auto argument = [](int i) { return __u32(offsetof(seccomp_data, args) + 8 * i); };
    // O_TMPFILE includes O_DIRECTORY, so that bit is taken out; left in the mask, it would tie the
    // test to a flag that ordinary folder opens also carry.
    constexpr __u32 kNameless = O_TMPFILE & ~O_DIRECTORY;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 0),
#ifdef __NR_open
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 3, 0),
#else
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 3, 0),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(2)), // openat(dir, path, flags, mode)
        BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(1)), // open(path, flags, mode)
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kNameless),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kNameless, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without the no-new-privileges flag, the kernel refuses a filter from an unprivileged
    // process, so it must be set first. Both settings pass on to forked children and survive exec.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}
#endif

} // namespace testsupport
