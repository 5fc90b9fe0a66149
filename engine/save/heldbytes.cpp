// Holds a listing's bytes in memory and, beyond a few megabytes, in a
// temporary file that no one sees.

#include "save/heldbytes.h"

#include "common/systemreason.h"
#include "engine/errors.h"
#include "engine/messages.h"
#include "save/temporaryfile.h"

#include <QDir>

namespace xa {

namespace {

constexpr qint64 kMemoryBytes = 8 * 1024 * 1024;

} // namespace

HeldBytes::HeldBytes()
{
    open(QIODevice::WriteOnly);
}

HeldBytes::~HeldBytes() = default;

qint64 HeldBytes::writeData(const char *data, qint64 size)
{
    if (m_inMemory + size > kMemoryBytes && !m_spill && !m_noSpill) {
        m_spill = std::make_unique<TemporaryFile>();
        if (m_spill->createSpill() != 0) {
            m_spill.reset();
            m_noSpill = true;
        }
    }
    if (m_spill) {
        // Once a write has failed, the rest is dropped: the bytes are not whole.
        m_spill->device().write(data, size);
    } else {
        m_pieces.emplace_back(data, qsizetype(size));
        m_inMemory += size;
    }
    m_size += size;
    return size;
}

void HeldBytes::checkWhole() const
{
    if (m_spill && m_spill->device().error() != 0)
        throw SaveError(cannotHoldMessage(QDir::tempPath(), systemReason(m_spill->device().error())));
}

bool HeldBytes::writeTo(QIODevice &out)
{
    for (const QByteArray &piece : m_pieces) {
        if (out.write(piece) != piece.size())
            return false;
    }
    return !m_spill || (m_spill->device().error() == 0 && m_spill->copyTo(out));
}

} // namespace xa
