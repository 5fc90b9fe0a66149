#include "mainwindow/listingview.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>
#include <limits>

namespace xa {

namespace {

// Far enough outside any viewport, yet far from overflowing an int.
constexpr qint64 kFarAway = 1 << 28;

// A line drawn as one row: control characters (the line breaks and
// indentation the import keeps behind a tag) show as blanks instead of
// starting a second line, and no more of a long line is shaped than can be
// scrolled into view.
QString shownText(const QString &line, int extent)
{
    const qsizetype keep = qMin<qsizetype>(line.size(), qMax(extent, 1) * 2);
    QString shown = line.left(keep);
    if (!shown.isEmpty() && shown.back().isHighSurrogate())
        shown.chop(1);
    for (QChar &c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return shown;
}

// Paints a row's background, selection and focus the style's way and its
// text on the view's baseline, so that no glyph is cut by the row's edges.
class ListingDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ListingDelegate(ListingView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {m_view->horizontalExtent(), m_view->rowHeight()};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString text = shownText(item.text, m_view->horizontalExtent());
        item.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        if (text.isEmpty())
            return;

        QPalette::ColorGroup group = QPalette::Normal;
        if (!(item.state & QStyle::State_Enabled))
            group = QPalette::Disabled;
        else if (!(item.state & QStyle::State_Active))
            group = QPalette::Inactive;
        const QPalette::ColorRole role
            = (item.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
        // The style's own text margin, so the text stands where the style would put it.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        painter->save();
        painter->setClipRect(item.rect);
        painter->setFont(item.font);
        painter->setPen(item.palette.color(group, role));
        painter->drawText(QPointF(item.rect.left() + margin, item.rect.top() + m_view->baseline()), text);
        painter->restore();
    }

private:
    ListingView *m_view;
};

// Every letter of Latin-1 and Latin Extended-A and the ASCII characters:
// their ink decides a row's height, not the font's declared ascent, above
// which the dots of capital umlauts stand in some fonts.
QString inkSample()
{
    QString sample;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        sample += QChar(c);
    for (char16_t c = 0xC0; c < 0x180; ++c)
        sample += QChar(c);
    return sample;
}

} // namespace

ListingView::ListingView(QWidget *parent) : QListView(parent)
{
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    setItemDelegate(new ListingDelegate(this));
    measureFont();
}

void ListingView::setHorizontalExtent(int pixels)
{
    m_extent = qMax(pixels, 0);
    updateGeometries();
    viewport()->update();
}

void ListingView::measureFont()
{
    const QFontMetricsF metrics(font());
    const QRectF ink = metrics.tightBoundingRect(inkSample());
    const qreal above = qMax(metrics.ascent(), -ink.top());
    const qreal below = qMax(metrics.descent(), ink.bottom());
    // A pixel to spare on either side: the measure is whole pixels of the
    // unscaled font, and scaled by a fraction (125 %, 150 %) glyphs land up to
    // a pixel off it.
    m_baseline = int(std::ceil(above)) + 1;
    m_rowHeight = qMax(m_baseline + int(std::ceil(below)) + 1, int(std::ceil(metrics.lineSpacing())));
}

int ListingView::rowCount() const
{
    const QAbstractItemModel *itemModel = model();
    return itemModel ? itemModel->rowCount(rootIndex()) : 0;
}

int ListingView::rowWidth() const
{
    return qMax(m_extent, viewport()->width());
}

int ListingView::pageRows() const
{
    return qMax(1, viewport()->height() / m_rowHeight);
}

qint64 ListingView::rowAt(int y) const
{
    // Rounded down, also above the viewport.
    const qint64 steps = y >= 0 ? y / m_rowHeight : -((-qint64(y) + m_rowHeight - 1) / m_rowHeight);
    return verticalScrollBar()->value() + steps;
}

int ListingView::topRow() const
{
    return verticalScrollBar()->value();
}

void ListingView::setTopRow(int row)
{
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(row);
}

void ListingView::setModel(QAbstractItemModel *newModel)
{
    if (newModel == model())
        return;
    disconnect(m_rowsRemoved);
    QListView::setModel(newModel);
    if (newModel) {
        m_rowsRemoved = connect(newModel, &QAbstractItemModel::rowsRemoved, this,
                                [this](const QModelIndex &parent, int first, int) { onRowsRemoved(parent, first); });
    }
}

void ListingView::updateRowsFrom(qint64 row)
{
    const qint64 top = topRow();
    const qint64 y = qMax<qint64>(row - top, 0) * m_rowHeight;
    if (y < viewport()->height())
        viewport()->update(0, int(y), viewport()->width(), viewport()->height() - int(y));
}

void ListingView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // Not QListView's: it lays every row out anew.
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    updateGeometries();
    updateRowsFrom(start);
}

void ListingView::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // Not QListView's: it keeps its own item layout up to date, unused here.
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
}

void ListingView::onRowsRemoved(const QModelIndex &parent, int first)
{
    if (parent != rootIndex())
        return;
    // Rows behind the removed ones have moved up.
    updateGeometries();
    updateRowsFrom(first);
}

void ListingView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent() != rootIndex()) {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // Only the rows in sight are told on: they alone are repainted.
    const int first = qMax(topLeft.row(), topRow());
    const int last = int(qMin<qint64>(bottomRight.row(), qint64(topRow()) + pageRows()));
    if (first > last)
        return;
    const QAbstractItemModel *itemModel = model();
    QAbstractItemView::dataChanged(itemModel->index(first, topLeft.column(), rootIndex()),
                                   itemModel->index(last, bottomRight.column(), rootIndex()), roles);
}

QRect ListingView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return {};
    const qint64 y = (qint64(index.row()) - verticalScrollBar()->value()) * m_rowHeight;
    return QRect(-horizontalOffset(), int(qBound(-kFarAway, y, kFarAway)), rowWidth(), m_rowHeight);
}

void ListingView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn())
        return;
    executeDelayedItemsLayout();
    const int row = index.row();
    const int top = topRow();
    const int page = pageRows();
    int newTop = top;
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            newTop = row;
        else if (row - top >= page)
            newTop = row - page + 1;
        break;
    case PositionAtTop:
        newTop = row;
        break;
    case PositionAtBottom:
        newTop = row - page + 1;
        break;
    case PositionAtCenter:
        newTop = row - page / 2;
        break;
    }
    if (newTop != top)
        verticalScrollBar()->setValue(newTop);
    else
        viewport()->update(visualRect(index));
}

QModelIndex ListingView::indexAt(const QPoint &point) const
{
    if (point.x() < 0 || point.y() < 0 || point.x() + horizontalOffset() >= rowWidth())
        return {};
    const qint64 row = rowAt(point.y());
    if (row >= rowCount())
        return {};
    return model()->index(int(row), modelColumn(), rootIndex());
}

void ListingView::doItemsLayout()
{
    // QListView's layout is skipped: rows stand where their number puts them.
    QAbstractItemView::doItemsLayout();
}

QModelIndex ListingView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return model()->index(0, modelColumn(), rootIndex());
    qint64 row = current.row();
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= pageRows();
        break;
    case MovePageDown:
        row += pageRows();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        return current;
    }
    return model()->index(int(qBound(qint64(0), row, qint64(rows) - 1)), modelColumn(), rootIndex());
}

int ListingView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int ListingView::verticalOffset() const
{
    const qint64 pixels = qint64(verticalScrollBar()->value()) * m_rowHeight;
    return int(qMin<qint64>(pixels, std::numeric_limits<int>::max()));
}

void ListingView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    QItemSelectionModel *selection = selectionModel();
    if (!selection)
        return;
    const QRect area = rect.normalized();
    const int rows = rowCount();
    const qint64 first = qMax<qint64>(rowAt(area.top()), 0);
    const qint64 last = qMin<qint64>(rowAt(area.bottom()), rows - 1);
    QItemSelection chosen;
    if (first <= last && area.right() >= 0 && area.left() + horizontalOffset() < rowWidth()) {
        chosen.select(model()->index(int(first), modelColumn(), rootIndex()),
                      model()->index(int(last), modelColumn(), rootIndex()));
    }
    selection->select(chosen, command);
}

QRegion ListingView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const qint64 firstShown = topRow() - 1;
    const qint64 lastShown = topRow() + pageRows() + 1;
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex() || range.left() > modelColumn()
            || range.right() < modelColumn()) {
            continue;
        }
        const qint64 top = qMax<qint64>(range.top(), firstShown);
        const qint64 bottom = qMin<qint64>(range.bottom(), lastShown);
        if (top > bottom)
            continue;
        const QRect first = visualRect(model()->index(int(top), modelColumn(), rootIndex()));
        const QRect last = visualRect(model()->index(int(bottom), modelColumn(), rootIndex()));
        region += first.united(last);
    }
    return region;
}

void ListingView::updateGeometries()
{
    const int page = pageRows();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setSingleStep(1);
    vertical->setPageStep(page);
    vertical->setRange(0, qMax(0, rowCount() - page));
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setSingleStep(m_rowHeight);
    horizontal->setPageStep(viewport()->width());
    horizontal->setRange(0, qMax(0, m_extent - viewport()->width()));
    QAbstractItemView::updateGeometries();
}

void ListingView::scrollContentsBy(int dx, int dy)
{
    // dy counts rows; a jump of more than a viewport repaints it all anyway.
    const qint64 limit = qint64(viewport()->height()) + m_rowHeight;
    const qint64 pixels = qBound(-limit, qint64(dy) * m_rowHeight, limit);
    QAbstractItemView::scrollContentsBy(dx, int(pixels));
}

void ListingView::paintEvent(QPaintEvent *event)
{
    const QAbstractItemModel *itemModel = model();
    if (!itemModel)
        return;
    const int rows = rowCount();
    const QRect area = event->rect();
    const qint64 first = qMax<qint64>(rowAt(area.top()), 0);
    const qint64 last = qMin<qint64>(rowAt(area.bottom()), rows - 1);
    if (first > last)
        return;

    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel *selection = selectionModel();
    for (qint64 row = first; row <= last; ++row) {
        const QModelIndex index = itemModel->index(int(row), modelColumn(), rootIndex());
        option.rect = visualRect(index);
        option.state = state;
        if (selection && selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        if ((state & QStyle::State_Enabled) && !(itemModel->flags(index) & Qt::ItemIsEnabled)) {
            option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, row == m_hoverRow);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void ListingView::resizeEvent(QResizeEvent *event)
{
    // QListView would wait for a pending layout; here the ranges are cheap now.
    QAbstractItemView::resizeEvent(event);
}

void ListingView::changeEvent(QEvent *event)
{
    QListView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measureFont();
        updateGeometries();
        viewport()->update();
    }
}

bool ListingView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave: {
        const QModelIndex hovered = event->type() == QEvent::HoverLeave
            ? QModelIndex()
            : indexAt(static_cast<QHoverEvent *>(event)->position().toPoint());
        const int row = hovered.isValid() ? hovered.row() : -1;
        if (row != m_hoverRow) {
            if (m_hoverRow >= 0 && m_hoverRow < rowCount())
                viewport()->update(visualRect(model()->index(m_hoverRow, modelColumn(), rootIndex())));
            m_hoverRow = row;
            if (hovered.isValid())
                viewport()->update(visualRect(hovered));
        }
        break;
    }
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

} // namespace xa

#include "listingview.moc"
