#pragma once

#include <QRect>

class QDialog;
class QWidget;

// The screen area a dialog must fit in: the available part of its owner's screen (its own without an owner).
QRect DialogArea(const QWidget &dialog);
// Centres a dialog over its owner's window (over its area without an owner), its frame inside the area.
void PlaceOverOwner(QWidget &dialog);
// Fits a dialog being shown into its area and fixes its size: a text too long for the area scrolls inside the
// dialog, and the dialog is placed over its owner. Call once the dialog's own show event has sized it.
void FitToScreen(QDialog &dialog);

// Keeps a dialog above a kiosk's full-screen window: it asks the window manager for no title bar (so no minimise
// or maximise button, whatever the manager) and to be kept above; over a window that bypasses the manager it is
// raised whenever that window covers it, and a dialog iconified anyway is shown again within a moment. Call
// before the dialog is shown.
void KeepOverKiosk(QDialog &dialog);
// True when a dialog over owner keeps over a kiosk: owner's window is full screen (or frameless and on top, as a
// kiosk compositor's maximised full-screen window is).
bool IsKioskOwner(const QWidget *owner);
