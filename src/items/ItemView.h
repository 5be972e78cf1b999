#pragma once

#include <QString>

class TpcItem;

// What running an item needs of the window that shows item pages; the window implements it.
class TpcItemView {
  public:
    // True while the window is visible.
    virtual bool IsShown() const = 0;
    // Makes the window visible, or brings it to the front.
    virtual void ShowView() = 0;
    // Shows a logged-in item's page; the window keeps a pointer to the item, not ownership.
    virtual void LoadItem(TpcItem &item) = 0;
    // Tells the user why an item could not be run (an error box).
    virtual void ShowRunError(const QString &text) = 0;

  protected:
    ~TpcItemView() = default;
};
