#pragma once

#include "listing.h"

#include <QAbstractListModel>

namespace xa {

// Shows a Listing in a list view. The engine changes the listing line by
// line, millions of times in a run; the model only notes that something
// changed and tells the view once, in sync(), which the window calls whenever
// it lets events through. Until then the view keeps the state it was told.
class ListingModel : public QAbstractListModel, public ListingObserver
{
public:
    explicit ListingModel(Listing &listing, QObject *parent = nullptr);
    ~ListingModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Brings the view up to date with the listing.
    void sync();

private:
    void lineAppended(qsizetype index) override;
    void lineReplaced(qsizetype index) override;
    void lineRemoved(qsizetype index) override;
    void cleared() override;

    Listing &m_listing;
    qsizetype m_shownRows = 0;       // the row count the view was last told
    bool m_onlyAppended = true;      // since then, lines were only appended
    qsizetype m_firstChanged = -1;   // the first line replaced since then, or -1
    qsizetype m_lastChanged = -1;
};

} // namespace xa
