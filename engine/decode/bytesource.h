#pragma once

// Where the bytes of an event file come from (the chosen file, or memory) and
// the one read error the import reports for them. Internal to the engine.

#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace xa {

// Where the bytes of an event file come from: the chosen file, or memory.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Reads up to maxSize bytes; 0 at the end, -1 on a read error.
    virtual qint64 read(char *data, qint64 maxSize) = 0;
    // Starts reading from the first byte again; false when that fails.
    virtual bool rewind() = 0;
    // The system's description of the last read error.
    virtual QString errorString() const = 0;
};

class FileByteSource : public ByteSource
{
public:
    explicit FileByteSource(const QString &path) : m_path(path) {}
    // Opens the file; false with errorString() set when that fails.
    bool open();
    qint64 read(char *data, qint64 maxSize) override { return m_file.read(data, maxSize); }
    bool rewind() override { return m_file.seek(0); }
    QString errorString() const override { return m_error.isEmpty() ? m_file.errorString() : m_error; }
    // In bytes, as far as the system knows it; 0 for a pipe or a device.
    qint64 size() const { return m_file.size(); }

private:
    QString m_path;
    QFile m_file;
    QString m_error; // the system's reason when the file could not be opened
};

class MemoryByteSource : public ByteSource
{
public:
    explicit MemoryByteSource(QByteArrayView bytes) : m_bytes(bytes) {}
    qint64 read(char *data, qint64 maxSize) override;
    bool rewind() override
    {
        m_position = 0;
        return true;
    }
    QString errorString() const override { return {}; }

private:
    QByteArrayView m_bytes;
    qsizetype m_position = 0;
};

} // namespace xa
