// Opens the address in a new window, as pages of the service do for detail views.
function openWindow(url) {
    window.popup = window.open(url, "_blank");
}
