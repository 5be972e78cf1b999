// The floor for this engine: a bare Qt WebEngine window showing one URL full screen.
#include <QApplication>
#include <QScreen>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setGeometry(view.screen()->geometry());
    view.load(QUrl(QString::fromLocal8Bit(argv[argc - 1])));
    view.showFullScreen();
    return app.exec();
}
