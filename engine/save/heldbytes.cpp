// Holds a listing's bytes in memory and, beyond a few megabytes, in a
// temporary file that no one sees.

#include "save/heldbytes.h"

#include "common/systemreason.h"
#include "engine/errors.h"
#include "engine/filenames.h"
#include "engine/messages.h"
#include "save/filewritedevice.h"
#include "save/savetarget.h"

#include <QDir>

#include <optional>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#else
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace xa {

namespace {

constexpr qint64 kMemoryBytes = 8 * 1024 * 1024;
constexpr qint64 kPieceBytes = 256 * 1024;

} // namespace

// The part beyond memory, in a file of the temporary folder that vanishes
// with its last handle, also when the program is killed.
class HeldBytes::Spill
{
public:
    // Valid when the file could be made.
    Spill() : m_folder(QDir::tempPath())
    {
#ifdef Q_OS_WIN
        for (int attempt = 0; attempt < 100 && m_file == kNoFile; ++attempt) {
            const QString name = QDir::toNativeSeparators(
                m_folder + u'/' + QString::fromLatin1(savetarget_detail::temporaryFileName()));
            m_file = CreateFileW(reinterpret_cast<const wchar_t *>(name.utf16()), GENERIC_READ | GENERIC_WRITE | DELETE,
                                 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (m_file == kNoFile && GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
#else
        const QByteArray folder = fileNameBytes(m_folder);
#ifdef O_TMPFILE
        m_file = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_file < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
#endif
        {
            // A file system without nameless files: the name goes at once.
            QByteArray name = folder + "/xml-auswerter-XXXXXX";
            m_file = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_file >= 0)
                ::unlink(name.constData());
        }
#endif
        if (m_file != kNoFile)
            m_writer.emplace(m_file);
    }
    ~Spill()
    {
        m_writer.reset();
        if (m_file != kNoFile) {
#ifdef Q_OS_WIN
            CloseHandle(m_file);
#else
            ::close(m_file);
#endif
        }
    }
    Spill(const Spill &) = delete;
    Spill &operator=(const Spill &) = delete;

    bool isValid() const
    {
        return m_writer.has_value();
    }
    // Once a write has failed, the rest is dropped: the bytes are not whole.
    void write(const char *data, qint64 size)
    {
        m_writer->write(data, size);
    }
    unsigned long error() const
    {
        return m_writer->error();
    }
    const QString &folder() const
    {
        return m_folder;
    }

    // Hands the bytes back, in pieces, to out; false when either fails.
    bool writeTo(QIODevice &out)
    {
        QByteArray piece(kPieceBytes, Qt::Uninitialized);
#ifdef Q_OS_WIN
        LARGE_INTEGER start{};
        if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN))
            return false;
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(m_file, piece.data(), DWORD(kPieceBytes), &n, nullptr))
                return false;
            if (n == 0)
                return true;
            if (out.write(piece.constData(), qint64(n)) != qint64(n))
                return false;
        }
#else
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(m_file, piece.data(), size_t(kPieceBytes), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return n == 0;
            if (out.write(piece.constData(), n) != n)
                return false;
            at += n;
        }
#endif
    }

private:
#ifdef Q_OS_WIN
    static inline const HANDLE kNoFile = INVALID_HANDLE_VALUE;
#else
    static constexpr int kNoFile = -1;
#endif
    QString m_folder;
    NativeFile m_file = kNoFile;
    std::optional<FileWriteDevice> m_writer;
};

HeldBytes::HeldBytes()
{
    open(QIODevice::WriteOnly);
}

HeldBytes::~HeldBytes() = default;

qint64 HeldBytes::writeData(const char *data, qint64 size)
{
    if (m_inMemory + size > kMemoryBytes && !m_spill && !m_noSpill) {
        m_spill = std::make_unique<Spill>();
        if (!m_spill->isValid()) {
            m_spill.reset();
            m_noSpill = true;
        }
    }
    if (m_spill) {
        m_spill->write(data, size);
    } else {
        m_pieces.emplace_back(data, qsizetype(size));
        m_inMemory += size;
    }
    m_size += size;
    return size;
}

void HeldBytes::checkWhole() const
{
    if (m_spill && m_spill->error() != 0)
        throw SaveError(cannotHoldMessage(m_spill->folder(), systemReason(m_spill->error())));
}

bool HeldBytes::writeTo(QIODevice &out)
{
    for (const QByteArray &piece : m_pieces) {
        if (out.write(piece) != piece.size())
            return false;
    }
    return !m_spill || (m_spill->error() == 0 && m_spill->writeTo(out));
}

} // namespace xa
