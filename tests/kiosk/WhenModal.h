#pragma once

// Answers a modal dialog from inside its own event loop, as a person would once it shows.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

// Runs act on the first visible modal dialog of type T; the poller belongs to owner (a poller that never fired dies
// with it).
template <typename T = QDialog> void WhenModal(QObject &owner, std::function<void(T &)> act)
{
    auto *poll = new QTimer(&owner);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start(20);
}
