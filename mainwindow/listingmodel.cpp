#include "listingmodel.h"

#include <limits>

namespace xa {

namespace {
// A view cannot address more rows than an int holds.
constexpr qsizetype kMaxRows = std::numeric_limits<int>::max();
}

ListingModel::ListingModel(Listing &listing, QObject *parent)
    : QAbstractListModel(parent), m_listing(listing)
{
    m_shownRows = qMin(m_listing.count(), kMaxRows);
    m_listing.setObserver(this);
}

ListingModel::~ListingModel()
{
    m_listing.setObserver(nullptr);
}

int ListingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shownRows);
}

QVariant ListingModel::data(const QModelIndex &index, int role) const
{
    // Between two syncs the listing may be shorter than the view believes.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_listing.count())
        return {};
    return m_listing.at(index.row());
}

void ListingModel::sync()
{
    const qsizetype rows = qMin(m_listing.count(), kMaxRows);
    if (m_onlyAppended && rows >= m_shownRows) {
        if (rows > m_shownRows) {
            beginInsertRows({}, int(m_shownRows), int(rows - 1));
            m_shownRows = rows;
            endInsertRows();
        }
        if (m_firstChanged >= 0 && m_firstChanged < m_shownRows)
            emit dataChanged(index(int(m_firstChanged)), index(int(qMin(m_lastChanged, m_shownRows - 1))));
    } else {
        beginResetModel();
        m_shownRows = rows;
        endResetModel();
    }
    m_onlyAppended = true;
    m_firstChanged = m_lastChanged = -1;
}

void ListingModel::lineAppended(qsizetype)
{
}

void ListingModel::lineReplaced(qsizetype index)
{
    if (m_firstChanged < 0 || index < m_firstChanged)
        m_firstChanged = index;
    m_lastChanged = qMax(m_lastChanged, index);
}

void ListingModel::lineRemoved(qsizetype)
{
    m_onlyAppended = false;
}

void ListingModel::cleared()
{
    m_onlyAppended = false;
}

} // namespace xa
