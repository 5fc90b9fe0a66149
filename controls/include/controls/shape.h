#pragma once

// The outlined rectangle TShape, the progress bar's fill.

#include <QColor>
#include <QWidget>

namespace xa {

// A filled rectangle with an outline; width 0 draws nothing.
class TShape : public QWidget
{
    Q_OBJECT

public:
    explicit TShape(QWidget *parent = nullptr);
    void setBrushColor(const QColor &color);
    void setPenColor(const QColor &color);
    // The outline's width in pixels, one until set.
    void setPenWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_brush;
    QColor m_pen;
    int m_penWidth = 1;
};

} // namespace xa
