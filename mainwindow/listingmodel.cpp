// The list view's model over the Listing, following its changes.

#include "mainwindow/listingmodel.h"

#include <algorithm>
#include <limits>

namespace xa {

namespace {
// A view cannot address more rows than an int holds.
constexpr qsizetype kMaxRows = std::numeric_limits<int>::max();
} // namespace

ListingModel::ListingModel(Listing &listing, QObject *parent) : QAbstractListModel(parent), m_listing(listing)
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

void ListingModel::follow(int row)
{
    m_followed = row;
}

void ListingModel::beginChanges()
{
    m_changing = true;
    m_followed = -1;
    m_persistent.clear();
    if (m_beforeChanges)
        m_beforeChanges();
    // Few: the view's current, selected, hovered and pressed rows.
    const QModelIndexList persistent = persistentIndexList();
    for (const QModelIndex &index : persistent) {
        const qsizetype row = index.row();
        if (std::none_of(m_persistent.begin(), m_persistent.end(), [row](const Followed &f) { return f.was == row; }))
            m_persistent.push_back({row, row});
    }
}

void ListingModel::noteChanged(qsizetype index)
{
    if (m_firstChanged < 0 || index < m_firstChanged)
        m_firstChanged = index;
    m_lastChanged = qMax(m_lastChanged, index);
}

void ListingModel::lineAppended(qsizetype index)
{
    if (!m_changing)
        beginChanges();
    if (index < m_shownRows)
        noteChanged(index);
}

void ListingModel::lineReplaced(qsizetype index)
{
    if (!m_changing)
        beginChanges();
    noteChanged(index);
}

void ListingModel::lineRemoved(qsizetype index)
{
    if (!m_changing)
        beginChanges();
    m_removed = true;
    noteChanged(index);
    for (Followed &f : m_persistent) {
        if (f.now > index)
            --f.now;
        else if (f.now == index)
            f.removed = true;
    }
    // The line behind it moves up into its place and is followed from now on.
    if (m_followed > index)
        --m_followed;
}

void ListingModel::cleared()
{
    if (!m_changing)
        beginChanges();
    m_cleared = true;
    m_persistent.clear();
    m_followed = -1;
}

void ListingModel::movePersistentIndexes()
{
    const bool moved = std::any_of(m_persistent.begin(), m_persistent.end(),
                                   [](const Followed &f) { return f.removed || f.now != f.was; });
    if (!moved)
        return;
    emit layoutAboutToBeChanged();
    // Taken after the signal: the views' handlers may have added indexes of
    // their own (the selection model does), on rows already followed.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &index : from) {
        const auto line = std::find_if(m_persistent.begin(), m_persistent.end(),
                                       [&index](const Followed &f) { return f.was == index.row(); });
        if (line == m_persistent.end())
            to << index;
        else if (line->removed)
            to << QModelIndex();
        else
            to << this->index(int(line->now));
    }
    changePersistentIndexList(from, to);
    emit layoutChanged();
}

void ListingModel::sync()
{
    const qsizetype rows = qMin(m_listing.count(), kMaxRows);
    m_followedRow = -1;
    if (m_cleared) {
        beginResetModel();
        m_shownRows = rows;
        endResetModel();
    } else if (m_changing) {
        movePersistentIndexes();
        const qsizetype shownBefore = m_shownRows;
        if (rows < m_shownRows) {
            beginRemoveRows({}, int(rows), int(m_shownRows - 1));
            m_shownRows = rows;
            endRemoveRows();
        } else if (rows > m_shownRows) {
            beginInsertRows({}, int(m_shownRows), int(rows - 1));
            m_shownRows = rows;
            endInsertRows();
        }
        // Behind a removed line every line has moved up by one.
        const qsizetype last = qMin(m_removed ? rows - 1 : m_lastChanged, qMin(shownBefore, rows) - 1);
        if (m_firstChanged >= 0 && m_firstChanged <= last)
            emit dataChanged(index(int(m_firstChanged)), index(int(last)));
        if (m_followed >= 0 && rows > 0)
            m_followedRow = int(qMin(m_followed, rows - 1));
    }
    m_changing = m_cleared = m_removed = false;
    m_firstChanged = m_lastChanged = -1;
    m_persistent.clear();
    m_followed = -1;
}

} // namespace xa
