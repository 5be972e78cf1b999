// The page side of the scaling contract: the window passes its size to setGuiLeft, then reads JPIC.
function setGuiLeft(screen) {
    window.guiLeft = screen;
    showGuiLeft();
}

function showGuiLeft() {
    var shown = document.getElementById("gui-left");
    if (shown && window.guiLeft)
        shown.textContent = "ScrX=" + window.guiLeft.ScrX + ", ScrY=" + window.guiLeft.ScrY;
}

// A box of the design size, so that a screenshot shows how the page was scaled.
document.addEventListener("DOMContentLoaded", function () {
    var design = document.createElement("div");
    design.id = "design";
    design.style.width = JPIC.w + "px";
    design.style.height = JPIC.h + "px";
    design.textContent = "设计尺寸 " + JPIC.w + " x " + JPIC.h + (JPIC.scalemode === 1 ? "（填充）" : "（适应）");
    var left = document.createElement("p");
    left.id = "gui-left";
    design.appendChild(left);
    document.body.appendChild(design);
    showGuiLeft();
});
