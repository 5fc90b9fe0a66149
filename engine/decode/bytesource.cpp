// Reading an event file's bytes from the file or from memory.

#include "decode/bytesource.h"

#include <algorithm>
#include <cstring>

namespace xa {

qint64 MemoryByteSource::read(char *data, qint64 maxSize)
{
    const qsizetype n = std::min<qsizetype>(maxSize, m_bytes.size() - m_position);
    if (n > 0)
        std::memcpy(data, m_bytes.data() + m_position, size_t(n));
    m_position += std::max<qsizetype>(n, 0);
    return n;
}

} // namespace xa
