#pragma once

// A temporary file that leaves nothing behind, for the save's replacement
// beside its target and for the held listing's spill file. Internal to the
// engine; one source a platform.

#include "save/filewritedevice.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <optional>

namespace xa {

#ifdef Q_OS_WIN
// A folder and a file in it by their full native names.
using NativeFolder = QString;
using NativeName = QString;
#else
// A folder as an open descriptor (O_PATH will do) that outlives the file, and
// a name in it, as the system's bytes.
using NativeFolder = int;
using NativeName = QByteArray;
struct NamedSlot;
#endif

// Nameless where the system allows: on Linux O_TMPFILE, on Windows a file
// marked for deletion, which the system deletes whatever ends the program.
// Else it has a unique hidden name that is removed on every failure and, for
// a replacement, through removeUnfinishedSaveFiles() on the signals that end
// the program. A spill file loses such a name at once.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile() { abandon(); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Makes a file in the system's temporary folder, readable by the user
    // alone, whose bytes copyTo() gives back: 0, or the system's error.
    unsigned long createSpill();
    // Makes a file in folder that replace() puts in the place of a name
    // there: when replacesAFile, readable by the user alone until it takes
    // the earlier file's rights; else with the rights a new file gets. 0, or
    // the system's error.
    unsigned long createBeside(const NativeFolder &folder, bool replacesAFile);

    NativeFile file() const { return m_file; }
    // Takes the bytes; valid once a create succeeded.
    FileWriteDevice &device() { return *m_device; }
    // Writes the bytes from the start to out; false when either fails.
    bool copyTo(QIODevice &out);
    // Writes the bytes through to the disk: 0, or the system's error.
    unsigned long sync();
    // Puts the file in the place of name (for createBeside) and closes it:
    // 0, or the system's error.
    unsigned long replace(const NativeName &name);
    // Removes the file, if it has a name still, and closes it.
    void abandon();

private:
    // A hidden name, random enough to be unique.
    static QByteArray uniqueName()
    {
        return ".xml-auswerter-" + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
    }
#ifdef Q_OS_WIN
    static inline const HANDLE kNoFile = INVALID_HANDLE_VALUE;
    unsigned long create(const QString &folder, DWORD flags);
    QString m_name; // its full name, until it takes the target's
    bool m_marked = false; // for deletion as its handle closes
    bool m_replacesAFile = false;
#else
    static constexpr int kNoFile = -1;
    unsigned long create(int folder, int mode, bool nameless);
    unsigned long takeName();
    void dropName();
    int m_folder = -1;
    NamedSlot *m_slot = nullptr; // while the file has a name
#endif
    NativeFile m_file = kNoFile;
    std::optional<FileWriteDevice> m_device;
};

} // namespace xa
