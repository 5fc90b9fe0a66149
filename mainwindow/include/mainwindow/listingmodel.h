#pragma once

// The model through which the list view shows the Listing.

#include "engine/listing.h"

#include <QAbstractListModel>

#include <functional>
#include <vector>

namespace xa {

// Shows a Listing in a list view. The engine changes the listing line by
// line, millions of times in a run; the model notes what changed and tells the
// view once, in sync(), which the window calls whenever it lets events through.
// Until then the view keeps the state it was told.
class ListingModel : public QAbstractListModel, public ListingObserver
{
    Q_OBJECT

public:
    explicit ListingModel(Listing &listing, QObject *parent = nullptr);
    ~ListingModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Brings the view up to date with the listing. Replaced and removed lines
    // reach it as moved, changed and removed rows, so that persistent indexes
    // (the view's selection and current line among them) stay on their lines;
    // those of removed lines become invalid. Only an emptied listing resets
    // the model.
    void sync();

    // Runs at the first change of the listing after a sync, before the model
    // notes it: what the view shows then is what the next sync carries over.
    void setBeforeChanges(std::function<void()> hook) { m_beforeChanges = std::move(hook); }

    // Called from the hook above: follows the line at row until the next sync.
    // Unlike a persistent index, a removed line hands over to the line that
    // took its place.
    void follow(int row);
    // After a sync: the row of the followed line, or -1 when nothing was followed.
    int followedRow() const { return m_followedRow; }

private:
    void lineAppended(qsizetype index) override;
    void lineReplaced(qsizetype index) override;
    void lineRemoved(qsizetype index) override;
    void cleared() override;

    // At the first change after a sync: the rows whose lines are followed.
    void beginChanges();
    void noteChanged(qsizetype index);
    // Moves every persistent index to the row its line now has.
    void movePersistentIndexes();

    // A row that had persistent indexes when the changes began, and where its line is now.
    struct Followed
    {
        qsizetype was;
        qsizetype now;
        bool removed = false;
    };

    Listing &m_listing;
    qsizetype m_shownRows = 0; // the row count the view was last told
    bool m_changing = false; // the listing changed since the last sync
    bool m_cleared = false;
    bool m_removed = false;
    qsizetype m_firstChanged = -1; // the first row whose line may differ, or -1
    qsizetype m_lastChanged = -1; // the last one, when no line was removed
    std::vector<Followed> m_persistent;
    qsizetype m_followed = -1; // where the line of follow() is now, or -1
    int m_followedRow = -1;
    std::function<void()> m_beforeChanges;
};

} // namespace xa
