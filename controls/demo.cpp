// A row of both panel buttons in their rest and pressed looks, for looking at
// them. With --png the window is saved as a picture and the program ends.

#include "controls/colorbutton.h"
#include "controls/groupcolorbutton.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

using namespace xa;

namespace {

// Delivers one left-button event at the widget's centre. sendEvent calls the handlers directly, so
// their effect on the button's state is complete on return, and the event can live on the stack.
void sendMouse(QWidget *widget, QEvent::Type type)
{
    const QPointF pos = QRectF(widget->rect()).center();
    // Qt's buttons() is the state after the event: a press already includes its button, a release
    // no longer does.
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zeigt die Panel-Knöpfe in Ruhe und gedrückt."));
    parser.addHelpOption();
    const QCommandLineOption pngOption(QStringLiteral("png"),
                                       QStringLiteral("Bild des Fensters in <datei> speichern und beenden."),
                                       QStringLiteral("datei"));
    const QCommandLineOption screenOption(QStringLiteral("bildschirm"),
                                          QStringLiteral("Das Bild vom Bildschirm abgreifen statt vom Widget."));
    const QCommandLineOption zoomOption(QStringLiteral("zoom"),
                                        QStringLiteral("Bild um den Faktor <n> vergrößern (Pixel bleiben scharf)."),
                                        QStringLiteral("n"), QStringLiteral("1"));
    parser.addOptions({pngOption, screenOption, zoomOption});
    // Ends the program itself on --help or an unknown option, so no window is built then.
    parser.process(app);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Panel-Knöpfe"));
    auto *grid = new QGridLayout(&window);

    auto *rest = new TColorButton(&window);
    rest->setObjectName(QStringLiteral("bRuh"));
    rest->SetCaption(QStringLiteral("XML einlesen"));

    auto *held = new TColorButton(&window);
    held->setObjectName(QStringLiteral("bHlt"));
    held->SetCaption(QStringLiteral("Liste umwandeln"));

    auto *up = new TGroupColorButton(&window);
    up->setObjectName(QStringLiteral("bObn"));
    up->SetCaption(QStringLiteral("Strukturklammern"));
    // GroupIndex is still 0, so the setter stores True whatever is passed. Without this call the
    // flag keeps its initial False, and a second click could not release the button.
    up->SetAllowAllUp(true);

    auto *down = new TGroupColorButton(&window);
    down->setObjectName(QStringLiteral("bUnt"));
    down->SetCaption(QStringLiteral("Strukturklammern"));
    down->SetAllowAllUp(true);

    const QList<QPair<TPanel *, QString>> row = {
        {rest, QStringLiteral("Knopf in Ruhe")},
        {held, QStringLiteral("Knopf gedrückt gehalten")},
        {up, QStringLiteral("Umschalter oben")},
        {down, QStringLiteral("Umschalter unten (nach Klick)")},
    };
    for (int column = 0; column < row.size(); ++column) {
        // Fixed, so that a wider label below does not stretch the button with its column.
        row[column].first->setFixedSize(row[column].first->sizeHint());
        grid->addWidget(row[column].first, 0, column);
        grid->addWidget(new QLabel(row[column].second, &window), 1, column, Qt::AlignHCenter);
    }

    window.show();
    // The looks come from real mouse events: a press that is never released,
    // and a whole click that leaves the toggle down.
    sendMouse(held, QEvent::MouseButtonPress);
    sendMouse(down, QEvent::MouseButtonPress);
    // The release runs Click before MouseUp looks at FState: FDown becomes true and FState
    // bsExclusive, so the bevel stays lowered.
    sendMouse(down, QEvent::MouseButtonRelease);

    if (!parser.isSet(pngOption))
        return app.exec();

    const QString path = parser.value(pngOption);
    // Text that is no number converts to 0 and is raised to 1; 40 is cut to 16.
    const int zoom = qBound(1, parser.value(zoomOption).toInt(), 16);
    const bool fromScreen = parser.isSet(screenOption);
    int status = 0;
    // Give the window system time to map and paint the window first.
    QTimer::singleShot(500, &app, [&] {
        // Window id 0 means the screen's contents, cut here to the window's area without its
        // frame; grab() renders the widget itself, whatever covers it.
        QImage image = fromScreen
            ? window.screen()
                  ->grabWindow(0, window.geometry().x(), window.geometry().y(), window.width(), window.height())
                  .toImage()
            : window.grab().toImage();
        // Fast scaling repeats pixels instead of blending them: at zoom 3 each becomes a 3 by 3
        // block.
        if (zoom > 1)
            image = image.scaled(image.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        status = image.save(path) ? 0 : 1;
        app.quit();
    });
    // The timer fires only inside this loop. The lambda holds references to main's locals, which
    // stay alive because main waits here; the exit status comes from the save, not from exec().
    app.exec();
    return status;
}
