// Painting of the outlined rectangle TShape.

#include "controls/shape.h"

#include <QPainter>

namespace xa {

TShape::TShape(QWidget *parent) : QWidget(parent)
{
    // Mouse events pass through to whatever lies beneath, so the shape takes no click from its
    // parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::setBrushColor(const QColor &color)
{
    m_brush = color;
    update();
}

void TShape::setPenColor(const QColor &color)
{
    m_pen = color;
    update();
}

void TShape::setPenWidth(int width)
{
    // A negative width counts as 0, which leaves all four strips empty and only the brush visible.
    m_penWidth = qMax(width, 0);
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_brush);
    // The outline lies inside the rectangle, each side m_penWidth pixels.
    const int side = qMin(m_penWidth, qMin(width(), height()));
    // The strips go over the fill. On a 10 by 4 widget with a pen of 6, side is 4 and the top
    // strip alone covers it.
    painter.fillRect(QRect(0, 0, width(), side), m_pen);
    painter.fillRect(QRect(0, height() - side, width(), side), m_pen);
    painter.fillRect(QRect(0, 0, side, height()), m_pen);
    painter.fillRect(QRect(width() - side, 0, side, height()), m_pen);
}

} // namespace xa
