#pragma once

// Limits on the namespace declarations in scope and on the distinct names of
// a document, kept on the names as the parser has read them: libxml2 2.9.14
// (Debian 12) looks a prefix up through every declaration in scope, and the
// table of its dictionary of names stops growing at a fixed size, so that a
// file piling up declarations, or giving every tag a name of its own, costs
// time by the square of its size and memory by its size. Event files use a
// few dozen names and no namespaces. Internal to the engine.

#include "engine/errors.h"

#include <cstddef>
#include <vector>

namespace xa {

// The most namespace declarations in scope at any one place.
inline constexpr int kMaxNamespacesInScope = 1000;
// The most entries in the parser's dictionary: the distinct element and
// attribute names, prefixes, namespace names and processing instruction
// targets of the whole file.
inline constexpr std::size_t kMaxDistinctNames = 20000;

// Follows the elements as the parser reports them.
class NameLimits
{
public:
    // A start tag with declarations of its own; dictionaryNames: the entries
    // in the parser's dictionary now. False once a limit is broken.
    bool startElement(int declarations, std::size_t dictionaryNames)
    {
        ++m_depth;
        if (declarations > 0) {
            m_declared.push_back({m_depth, declarations});
            m_inScope += declarations;
            if (m_inScope > kMaxNamespacesInScope) {
                m_fault = LoadFault::TooManyNamespaces;
                return false;
            }
        }
        return names(dictionaryNames);
    }
    void endElement()
    {
        if (!m_declared.empty() && m_declared.back().depth == m_depth) {
            m_inScope -= m_declared.back().count;
            m_declared.pop_back();
        }
        --m_depth;
    }
    // Names read outside a start tag, e.g. a processing instruction's target.
    bool names(std::size_t dictionaryNames)
    {
        if (dictionaryNames <= kMaxDistinctNames)
            return true;
        m_fault = LoadFault::TooManyNames;
        return false;
    }
    // The limit broken.
    LoadFault fault() const { return m_fault; }

private:
    struct Declared
    {
        int depth; // of the element that declares them
        int count;
    };
    std::vector<Declared> m_declared;
    int m_depth = 0;
    int m_inScope = 0;
    LoadFault m_fault = LoadFault::TooManyNames;
};

} // namespace xa
