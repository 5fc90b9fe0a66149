#include "mainwindow/progressindicator.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace xa {

TShape::TShape(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TShape::SetBrushColor(const QColor &color)
{
    m_brush = color;
    update();
}

void TShape::SetPenColor(const QColor &color)
{
    m_pen = color;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    if (width() <= 0 || height() <= 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_brush);
    painter.setPen(m_pen);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

namespace {

// Calls pPrzResize whenever the panel changes size.
class ResizeWatcher : public QObject
{
public:
    ResizeWatcher(QObject *parent, ProgressIndicator &indicator) : QObject(parent), m_indicator(indicator) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            m_indicator.pPrzResize();
        return QObject::eventFilter(watched, event);
    }

private:
    ProgressIndicator &m_indicator;
};

} // namespace

ProgressIndicator::ProgressIndicator(QWidget *parent)
    : m_panel(new TPanel(parent)), m_bar(new TShape(m_panel)), m_label(new QLabel(m_panel))
{
    m_panel->setObjectName(QStringLiteral("pPrz"));
    m_panel->SetBevelInner(bvRaised);
    m_panel->SetBevelOuter(bvLowered);
    m_bar->setObjectName(QStringLiteral("sPrz"));
    m_bar->SetBrushColor(QColor(0x00, 0xC0, 0x00));
    m_bar->SetPenColor(QApplication::palette().color(QPalette::Button));
    // The label is created after the bar, so it is drawn over it; it has no
    // background of its own, so the bar shows behind the text.
    m_label->setObjectName(QStringLiteral("lPrz"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_label->setAutoFillBackground(false);
    m_label->setText(QStringLiteral("0 %"));
    m_panel->installEventFilter(new ResizeWatcher(m_panel, *this));
}

void ProgressIndicator::pPrzResize()
{
    // Device-independent pixels: the margins are not scaled with the design.
    const int width = m_panel->width();
    const int height = m_panel->height();
    m_bar->setGeometry(2, 2, 0, qMax(height - 4, 0));
    m_label->setGeometry(2, 2, qMax(width - 4, 0), qMax(height - 4, 0));
    m_label->setText(QStringLiteral(" "));
}

void ProgressIndicator::showPercent(int percent)
{
    m_bar->resize(qMax(percent * m_label->width() / 100, 0), m_bar->height());
    m_label->setText(QString::number(percent) + QStringLiteral(" %"));
}

void ProgressIndicator::processPendingEvents()
{
    if (m_beforeEvents)
        m_beforeEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ProgressIndicator::showFinished()
{
    m_bar->resize(0, m_bar->height());
    m_label->setText(QStringLiteral("Fertig"));
}

} // namespace xa
