#pragma once

// The list box lTxt that shows the listing.

#include <QListView>

namespace xa {

class ListingDelegate;
class ListingModel;

// The list box lTxt: a QListView whose rows all have one height and are
// placed by arithmetic. QListView's own item layout visits every row whenever
// rows come or go; during a run over millions of lines that would happen at
// every progress step. Here a change costs no more than the rows in sight.
class ListingView : public QListView
{
    Q_OBJECT

public:
    explicit ListingView(QWidget *parent = nullptr);

    // False when no face of the list's font draws the dots of umlauts apart.
    bool umlautsReadable() const { return m_umlautsReadable; }

    // How far the rows scroll sideways, in pixels; what a line holds beyond
    // that cannot be brought into view.
    void setHorizontalExtent(int pixels);
    int horizontalExtent() const { return m_extent; }

    // Pixels from one row to the next: the font's line spacing, rounded up.
    int rowHeight() const { return m_rowHeight; }
    // Pixels from the top of a row to the baseline of its text: where the ink
    // of every glyph fits the row, dots over capitals and descenders
    // included, it does; else only the lowest descenders reach below it.
    int baseline() const { return m_baseline; }

    // The row shown at the top, and scrolling another one there.
    int topRow() const;
    void setTopRow(int row);

    // Shows the listing of model, which tells the view of changes only when
    // catchUp() asks it to.
    void showListing(ListingModel *model);
    // Brings the rows up to date with the listing, so that the next paint
    // shows them as they are. The line that was at the top when the listing
    // began to change stays at the top, wherever it has moved.
    void catchUp();

    void setModel(QAbstractItemModel *model) override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;

protected:
    // Rows that come, go or change repaint only where they are in sight: a run
    // changes rows at every progress step, mostly far from the rows shown.
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;

    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // Chooses, from the face in use on along the font's families, the first
    // that draws the two dots of "ä" and its kin apart: smoothed, or else
    // unsmoothed where that keeps its stems too; true when it set a font.
    bool keepUmlautsReadable();
    void measureFont();
    int rowCount() const;
    int rowWidth() const;
    // Rows that fit the viewport whole, at least one.
    int pageRows() const;
    // The row under viewport y, not limited to the rows there are.
    qint64 rowAt(int y) const;
    void onRowsRemoved(const QModelIndex &parent, int first);
    // Repaints the rows in sight from row on.
    void updateRowsFrom(qint64 row);

    ListingDelegate *m_delegate = nullptr;
    ListingModel *m_listing = nullptr;
    int m_extent = 0;
    int m_rowHeight = 1;
    bool m_umlautsReadable = true; // no face of the font keeps the dots apart: false
    int m_baseline = 0;
    // How many rows a row's glyphs may reach into above and below it.
    int m_reachUp = 0;
    int m_reachDown = 0;
    int m_hoverRow = -1;
    QMetaObject::Connection m_rowsRemoved;
};

} // namespace xa
