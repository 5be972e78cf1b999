// Navigates the frame again; works for a cross-origin frame too, because the parent sets the address.
function reloadFrame() {
    var frame = document.getElementById("frame");
    frame.src = frame.src;
}
