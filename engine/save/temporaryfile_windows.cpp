// Temporary files on Windows: marked for deletion, so that the system deletes
// them as their handle closes, whatever ends the program.

#include "save/temporaryfile.h"

#include "engine/listingsave.h"

#include <QDir>

#include <utility>

namespace xa {

namespace {

constexpr DWORD kPieceBytes = 256 * 1024;

// The pointer goes into the string's own buffer, so it holds only while that string lives
// unchanged.
const wchar_t *wide(const QString &name)
{
    return reinterpret_cast<const wchar_t *>(name.utf16());
}

// Works only on a handle opened with DELETE access, which is why create() asks for it.
bool markForDeletion(HANDLE file, bool deleted)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

void removeUnfinishedSaveFiles() noexcept
{
    // The system deletes a temporary file marked for deletion itself.
}

unsigned long TemporaryFile::createSpill()
{
    return create(QDir::tempPath(), FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE);
}

unsigned long TemporaryFile::createBeside(const QString &folder, bool replacesAFile)
{
    // Kept until replace(), which chooses between the two ways of placing the file by it.
    m_replacesAFile = replacesAFile;
    return create(folder, FILE_ATTRIBUTE_NORMAL);
}

unsigned long TemporaryFile::create(const QString &folder, DWORD flags)
{
    // Starts as a name clash so that the loop runs at all; any other error ends it at once.
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        m_name = QDir::toNativeSeparators(folder + u'/' + QString::fromLatin1(uniqueName()));
        m_file
            = CreateFileW(wide(m_name), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, flags, nullptr);
        error = m_file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    }
    if (m_file == INVALID_HANDLE_VALUE) {
        // After 100 clashes the name is that of a file made elsewhere, which abandon() would
        // otherwise delete.
        m_name.clear();
        return error;
    }
    // Where marking fails, m_marked stays false and abandon() deletes the file by name instead.
    m_marked = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0 || markForDeletion(m_file, true);
    m_device.emplace(m_file);
    return ERROR_SUCCESS;
}

bool TemporaryFile::copyTo(QIODevice &out)
{
    // Writing and reading share the handle's position, so reading must first go back to the start.
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(m_file, start, nullptr, FILE_BEGIN))
        return false;
    QByteArray piece(kPieceBytes, Qt::Uninitialized);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(m_file, piece.data(), kPieceBytes, &n, nullptr))
            return false;
        // A read that succeeds with no bytes is the end: 600 KiB come as 256, 256 and 88 KiB, then
        // 0.
        if (n == 0)
            return true;
        if (out.write(piece.constData(), qint64(n)) != qint64(n))
            return false;
    }
}

unsigned long TemporaryFile::sync()
{
    return FlushFileBuffers(m_file) ? ERROR_SUCCESS : GetLastError();
}

unsigned long TemporaryFile::replace(const QString &name)
{
    // Unmarked only now, so that it cannot stay behind before.
    DWORD error = m_marked && !markForDeletion(m_file, false) ? GetLastError() : ERROR_SUCCESS;
    if (error == ERROR_SUCCESS) {
        m_marked = false;
        m_device.reset();
        // Opened without sharing, the file cannot be renamed until this handle is closed.
        CloseHandle(std::exchange(m_file, INVALID_HANDLE_VALUE));
        // ReplaceFileW keeps what the earlier file had, where a move would
        // give the name the temporary file's security and attributes.
        const bool placed = m_replacesAFile
            ? ReplaceFileW(wide(name), wide(m_name), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
            : MoveFileExW(wide(m_name), wide(name), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        error = placed ? ERROR_SUCCESS : GetLastError();
        // After a failed move the name stays set and m_marked is false, so abandon() deletes the
        // file by name.
        if (placed)
            m_name.clear();
    }
    abandon();
    return error;
}

void TemporaryFile::abandon()
{
    m_device.reset();
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(std::exchange(m_file, INVALID_HANDLE_VALUE));
    // A marked file has already gone with its handle. A second call finds no handle and no name,
    // and does nothing.
    if (!m_name.isEmpty() && !m_marked)
        DeleteFileW(wide(m_name));
    m_name.clear();
    m_marked = false;
}

} // namespace xa
