# Environment the browser engine needs on these machines (sourced): as root Chromium runs only without its
# sandbox, there is no GPU, and background requests would only knock at a closed network.
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu --disable-background-networking}"
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext=false}"
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -w "${XDG_RUNTIME_DIR}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
fi
chmod 700 "$XDG_RUNTIME_DIR"
