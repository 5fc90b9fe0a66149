// The list box lTxt: uniform rows placed by arithmetic, the selection drawn
// readable, and a font that keeps the umlauts' dots apart.

#include "mainwindow/listingview.h"

#include "mainwindow/listingmodel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>
#include <limits>
#include <vector>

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

// Relative luminance of colour, as WCAG defines it: 0 for black, 1 for white.
double luminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The least contrast between a line's text and its background: WCAG AA for
// text.
constexpr double kReadableContrast = 4.5;

// The colours of the selected line: the system's highlight and highlight
// text, as a list box draws its selection, in an inactive window too. Where
// the two are too alike to read (Qt's own palette outside a desktop gives
// white on a middle blue), the highlight is darkened, or lightened under dark
// text, only as far as reading needs.
std::pair<QColor, QColor> selectionColours(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Active, QPalette::HighlightedText);
    QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    if (contrast(highlight, text) >= kReadableContrast)
        return {highlight, text};
    const bool darken = luminance(text) > luminance(highlight);
    float hue = 0;
    float saturation = 0;
    float lightness = 0;
    highlight.getHslF(&hue, &saturation, &lightness);
    // The lightness that just reads, found by halving: contrast grows
    // steadily as the highlight moves away from the text.
    // Each candidate in whole 8-bit channels, as the screen shows it.
    const auto shade = [&](float level) { return QColor(QColor::fromHslF(hue, saturation, level).rgb()); };
    float readable = darken ? 0.0f : 1.0f;
    float other = lightness;
    for (int step = 0; step < 20; ++step) {
        const float middle = (readable + other) / 2;
        if (contrast(shade(middle), text) >= kReadableContrast)
            readable = middle;
        else
            other = middle;
    }
    return {shade(readable), text};
}

} // namespace

// Paints a row's background and focus the style's way, its selection as a
// list box does, and the text of a row. Text is painted apart from the background: where a font's
// ink reaches beyond its line spacing, a row's glyphs stand over its
// neighbour's edge and are painted there again, over the neighbour's
// background and in the neighbour's colour.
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
        paintBackground(painter, option, index);
        paintText(painter, option, index, option.rect.top());
    }

    void paintBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();
        if (!(item.state & QStyle::State_Selected) || !(item.state & QStyle::State_Enabled)) {
            style(option)->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
            return;
        }
        // Not the style's selection: Windows' style paints it light, under
        // text in the highlight text colour, white. No focus frame either:
        // the dots over a capital stand on the line's top pixel row, where
        // the frame would run through them, and some styles' frame tints
        // the whole line.
        painter->fillRect(item.rect, selectionColours(option.palette).first);
    }

    // Paints the text of index, whose row starts at rowTop, inside the area
    // of option's row and in that row's colour.
    void paintText(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index, int rowTop) const
    {
        const QString text = shownText(index.data(Qt::DisplayRole).toString(), m_view->horizontalExtent());
        if (text.isEmpty())
            return;
        QPalette::ColorGroup group = QPalette::Normal;
        if (!(option.state & QStyle::State_Enabled))
            group = QPalette::Disabled;
        else if (!(option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        const bool selected = (option.state & QStyle::State_Selected) && group != QPalette::Disabled;
        const QColor colour
            = selected ? selectionColours(option.palette).second : option.palette.color(group, QPalette::Text);
        // The style's own text margin, so the text stands where the style would put it.
        const int margin = style(option)->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1;
        painter->save();
        painter->setClipRect(option.rect);
        painter->setFont(option.font);
        painter->setPen(colour);
        painter->drawText(QPointF(option.rect.left() + margin, rowTop + m_view->baseline()), text);
        painter->restore();
    }

private:
    static QStyle *style(const QStyleOptionViewItem &option)
    {
        return option.widget ? option.widget->style() : QApplication::style();
    }

    ListingView *m_view;
};

namespace {

// Every letter of Latin-1 and Latin Extended-A and the ASCII characters:
// their ink decides where the baseline stands, not the font's declared
// ascent, above which the dots of capital umlauts stand in some fonts.
QString inkSample()
{
    QString sample;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        sample += QChar(c);
    for (char16_t c = 0xC0; c < 0x180; ++c)
        sample += QChar(c);
    return sample;
}

// Whether the pixel at x, y of image is nearer to ink than to base.
bool inked(const QImage &image, int x, int y, const QColor &ink, const QColor &base)
{
    const int grey = qGray(image.pixel(x, y));
    return std::abs(grey - qGray(ink.rgb())) < std::abs(grey - qGray(base.rgb()));
}

// The first pixel row of image with ink in it, or its height.
int firstInkedRow(const QImage &image, const QColor &ink, const QColor &base)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inked(image, x, y, ink, base))
                return y;
        }
    }
    return image.height();
}

// How many 8-connected spots of ink image holds above pixel row end.
int inkSpotsAbove(const QImage &image, int end, const QColor &ink, const QColor &base)
{
    const int width = image.width();
    end = qMin(end, image.height());
    const auto isInk = [&](int x, int y) { return inked(image, x, y, ink, base); };
    std::vector<char> seen(size_t(width) * size_t(qMax(end, 0)), 0);
    int spots = 0;
    for (int y = 0; y < end; ++y) {
        for (int x = 0; x < width; ++x) {
            if (seen[size_t(y) * width + x] || !isInk(x, y))
                continue;
            ++spots;
            std::vector<QPoint> open{QPoint(x, y)};
            seen[size_t(y) * width + x] = 1;
            while (!open.empty()) {
                const QPoint at = open.back();
                open.pop_back();
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = at.x() + dx;
                        const int ny = at.y() + dy;
                        if (nx < 0 || ny < 0 || nx >= width || ny >= end || seen[size_t(ny) * width + nx]
                            || !isInk(nx, ny))
                            continue;
                        seen[size_t(ny) * width + nx] = 1;
                        open.emplace_back(nx, ny);
                    }
                }
            }
        }
    }
    return spots;
}

// letter drawn in font in ink on base, as the list draws it, with room
// around it.
QImage drawLetter(const QFont &font, QChar letter, const QColor &ink, const QColor &base)
{
    const QFontMetricsF metrics(font);
    const int height = int(std::ceil(metrics.lineSpacing())) * 2 + 4;
    // Opaque, as the window's backing store is.
    QImage image(int(std::ceil(metrics.maxWidth())) * 2 + 4, height, QImage::Format_RGB32);
    image.fill(base);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QPointF(2, int(std::ceil(metrics.ascent())) + height / 4), QString(letter));
    return image;
}

// Whether the two dots over each of "äöüÄÖÜ", drawn in font as the list draws
// them, come out as two spots of ink above the plain letter's top. Smoothed
// at small sizes, the dots of some faces melt into one faint bar.
bool umlautDotsStayApart(const QFont &font, const QColor &ink, const QColor &base)
{
    const std::pair<char16_t, char16_t> letters[]
        = {{u'a', u'ä'}, {u'o', u'ö'}, {u'u', u'ü'}, {u'A', u'Ä'}, {u'O', u'Ö'}, {u'U', u'Ü'}};
    for (const auto &[plain, marked] : letters) {
        const int top = firstInkedRow(drawLetter(font, plain, ink, base), ink, base);
        if (inkSpotsAbove(drawLetter(font, marked, ink, base), top, ink, base) != 2)
            return false;
    }
    return true;
}

// The leftmost and rightmost pixel columns of image with ink in them.
std::pair<int, int> inkColumns(const QImage &image, const QColor &ink, const QColor &base)
{
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (inked(image, x, y, ink, base)) {
                left = qMin(left, x);
                right = qMax(right, x);
            }
        }
    }
    return {left, right};
}

// Whether unsmoothed draws each of "HNU0" as wide as smoothed does, give or
// take a pixel: some renderers (Wine's, at 13 pixels) drop the right-hand
// stems without smoothing, and "U" reads "L".
bool keepsStems(const QFont &smoothed, const QFont &unsmoothed, const QColor &ink, const QColor &base)
{
    for (const QChar letter : QStringLiteral("HNU0")) {
        const auto [left, right] = inkColumns(drawLetter(smoothed, letter, ink, base), ink, base);
        const auto [leftBare, rightBare] = inkColumns(drawLetter(unsmoothed, letter, ink, base), ink, base);
        if (leftBare > left + 1 || rightBare < right - 1)
            return false;
    }
    return true;
}

} // namespace

ListingView::ListingView(QWidget *parent) : QListView(parent)
{
    setUniformItemSizes(true);
    setVerticalScrollMode(ScrollPerItem);
    setHorizontalScrollMode(ScrollPerPixel);
    m_delegate = new ListingDelegate(this);
    setItemDelegate(m_delegate);
    if (!keepUmlautsReadable())
        measureFont();
}

bool ListingView::keepUmlautsReadable()
{
    const QFont shown = font();
    if (shown.styleStrategy() & QFont::NoAntialias)
        return false; // chosen here, or by whoever set it
    const QColor ink = palette().color(QPalette::Active, QPalette::Text);
    const QColor base = palette().color(QPalette::Active, QPalette::Base);
    // Faces differ from release to release of the renderer: at 10 pixels
    // one system's Liberation Mono keeps its dots apart unsmoothed, another's
    // loses them and its stems, and the next face of the chain must serve.
    const QStringList families = shown.families();
    QStringList tried;
    for (qsizetype i = 0; i < qMax<qsizetype>(1, families.size()); ++i) {
        QFont smoothed = shown;
        if (i > 0)
            smoothed.setFamilies(families.mid(i));
        const QString face = QFontInfo(smoothed).family();
        if (tried.contains(face))
            continue; // not installed: the same face again
        tried << face;
        if (umlautDotsStayApart(smoothed, ink, base)) {
            m_umlautsReadable = true;
            if (i == 0)
                return false;
            setFont(smoothed);
            return true;
        }
        QFont unsmoothed = smoothed;
        unsmoothed.setStyleStrategy(QFont::StyleStrategy(smoothed.styleStrategy() | QFont::NoAntialias));
        if (umlautDotsStayApart(unsmoothed, ink, base) && keepsStems(smoothed, unsmoothed, ink, base)) {
            m_umlautsReadable = true;
            setFont(unsmoothed);
            return true;
        }
    }
    m_umlautsReadable = false;
    return false;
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
    // Rows as dense as the system's list box: one line spacing apart.
    m_rowHeight = qMax(1, int(std::ceil(metrics.lineSpacing())));
    const QRectF ink = metrics.tightBoundingRect(inkSample());
    const int inkAbove = qMax(0, int(std::ceil(-ink.top())));
    const int inkBelow = qMax(0, int(std::ceil(ink.bottom())));
    // The baseline where the font puts it, moved as far as needed for the
    // ink to fit the row; where it cannot, the capitals' accents stay inside
    // and the lowest descenders reach into the row below.
    m_baseline = int(std::ceil(metrics.ascent()));
    if (inkAbove + inkBelow <= m_rowHeight)
        m_baseline = qBound(inkAbove, m_baseline, m_rowHeight - inkBelow);
    else
        m_baseline = inkAbove;
    // A pixel more on either side than measured, for the smoothed edges of
    // strokes: rows within that reach paint their text into a row too.
    m_reachUp = qMax(0, inkAbove + 1 - m_baseline);
    m_reachDown = qMax(0, m_baseline + inkBelow + 1 - m_rowHeight);
    m_reachUp = (m_reachUp + m_rowHeight - 1) / m_rowHeight;
    m_reachDown = (m_reachDown + m_rowHeight - 1) / m_rowHeight;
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

void ListingView::showListing(ListingModel *listing)
{
    setModel(listing);
    m_listing = listing;
    listing->setBeforeChanges([this] { m_listing->follow(topRow()); });
}

void ListingView::catchUp()
{
    if (m_listing)
        m_listing->sync();
    // Paints from now on show the rows as they are, not after a later layout.
    executeDelayedItemsLayout();
    if (m_listing && m_listing->followedRow() >= 0)
        setTopRow(m_listing->followedRow());
}

void ListingView::setModel(QAbstractItemModel *newModel)
{
    if (newModel == model())
        return;
    if (m_listing) {
        m_listing->setBeforeChanges({});
        m_listing = nullptr;
    }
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
    const qint64 y = qMax<qint64>(row - m_reachUp - top, 0) * m_rowHeight;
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
    // The neighbours the changed rows' glyphs reach into.
    if (m_reachUp > 0 || m_reachDown > 0) {
        const qint64 from = qint64(first) - m_reachUp - topRow();
        const qint64 to = qint64(last) + m_reachDown - topRow();
        viewport()->update(0, int(from * m_rowHeight), viewport()->width(), int((to - from + 1) * m_rowHeight));
    }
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
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel *selection = selectionModel();
    const auto indexOf = [&](qint64 row) { return itemModel->index(int(row), modelColumn(), rootIndex()); };
    std::vector<QStyleOptionViewItem> shown;
    shown.reserve(size_t(last - first + 1));
    for (qint64 row = first; row <= last; ++row) {
        const QModelIndex index = indexOf(row);
        QStyleOptionViewItem &option = shown.emplace_back(base);
        option.rect = visualRect(index);
        if (selection && selection->isSelected(index))
            option.state |= QStyle::State_Selected;
        if ((base.state & QStyle::State_Enabled) && !(itemModel->flags(index) & Qt::ItemIsEnabled)) {
            option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        }
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, row == m_hoverRow);
        m_delegate->paintBackground(&painter, option, index);
    }
    // Backgrounds first, so that glyphs reaching over a row's edge are not
    // painted over by the next row.
    for (qint64 row = first; row <= last; ++row) {
        const QStyleOptionViewItem &option = shown[size_t(row - first)];
        const qint64 from = qMax<qint64>(row - m_reachDown, 0);
        const qint64 to = qMin<qint64>(row + m_reachUp, rows - 1);
        for (qint64 source = from; source <= to; ++source)
            m_delegate->paintText(&painter, option, indexOf(source),
                                  option.rect.top() + int(source - row) * m_rowHeight);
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
        // The font set in its place measures itself.
        if (keepUmlautsReadable())
            return;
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
