// The green progress bar and its percentage caption.

#include "mainwindow/progressindicator.h"

#include <QApplication>

namespace xa {

ProgressIndicator::ProgressIndicator(QWidget *parent)
        : m_panel(new TPanel(parent)), m_bar(new TShape(m_panel)), m_label(new QLabel(m_panel))
{
    m_panel->setObjectName(QStringLiteral("pPrz"));
    m_panel->SetBevelInner(bvRaised);
    m_panel->SetBevelOuter(bvLowered);
    m_bar->setObjectName(QStringLiteral("sPrz"));
    m_bar->setBrushColor(QColor(0x00, 0xC0, 0x00));
    m_bar->setPenColor(QApplication::palette().color(QPalette::Button));
    // The label is created after the bar, so it is drawn over it; it has no
    // background of its own, so the bar shows behind the text.
    m_label->setObjectName(QStringLiteral("lPrz"));
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_label->setAttribute(Qt::WA_TranslucentBackground);
    m_label->setAutoFillBackground(false);
    m_label->setText(QStringLiteral("0 %"));
    // The panel may outlive this object (it belongs to its parent), so the
    // connection goes with this object, not with the panel.
    m_resized = QObject::connect(m_panel, &TPanel::resized, [this] { pPrzResize(); });
}

ProgressIndicator::~ProgressIndicator()
{
    QObject::disconnect(m_resized);
}

void ProgressIndicator::pPrzResize()
{
    // Device pixels: the margins are not scaled with the design.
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
