#pragma once

// Bytes held back until they may be written: the listing of an event file
// that has not finished loading, or one that must be whole before a file is
// written over in place.

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>
#include <vector>

namespace xa {

class TemporaryFile;

// Takes bytes as a device: the first megabytes in memory, in the pieces they
// came in, the rest in a file of the system's temporary folder that has no
// name (or loses it at once), readable by the user alone, so that holding a
// huge listing costs no memory and nothing is left behind, whatever ends the
// program. Without such a file, memory takes all.
class HeldBytes : public QIODevice
{
public:
    HeldBytes();
    ~HeldBytes() override;

    // How many bytes it holds.
    qint64 heldSize() const { return m_size; }
    // Throws SaveError naming the temporary folder, with the system's reason,
    // when its file failed to take bytes: then the listing is not whole.
    void checkWhole() const;
    // False when out fails to take the bytes, or the temporary file to give
    // them back: either way the listing did not get written.
    bool writeTo(QIODevice &out);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    std::vector<QByteArray> m_pieces;
    qint64 m_inMemory = 0;
    qint64 m_size = 0;
    std::unique_ptr<TemporaryFile> m_spill; // what memory does not take
    bool m_noSpill = false; // no temporary file could be made: memory takes all
};

} // namespace xa
