#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One runner shows on a display: a second one would fight the first for full screen and F11. The first takes a
// claim on its display that ends with it, even when it is killed: on X11 an X selection named after the screen,
// whose owner the server forgets with the owner's connection; on Wayland a lock file beside the compositor's
// socket, which names the process that holds it. Other platforms have no display to share.
class TDisplayClaim {
  public:
    TDisplayClaim();
    ~TDisplayClaim();
    TDisplayClaim(const TDisplayClaim &) = delete;
    TDisplayClaim &operator=(const TDisplayClaim &) = delete;

    // Takes the claim; false when another runner holds it (or it cannot be taken), with why.
    bool Take(QString *why);

  private:
    bool TakeX11(QString *why);
    bool TakeWayland(QString *why);

    unsigned m_owner = 0; // the X window that owns the selection
    std::unique_ptr<QLockFile> m_lock;
};

// Exit code of a runner that found another one on its display.
constexpr int ExitCodeDisplayTaken = 4;
