// A demo panel of the design size: values that change every second, a trend of the last minute and an alarm
// line, with the page side of the scaling contract (JPIC above, setGuiLeft here).
function setGuiLeft(screen) {
    window.guiLeft = screen;
}

(function () {
    var history = [];
    var tick = 0;

    function value(base, swing, period) {
        return base + swing * Math.sin((tick / period) * 2 * Math.PI) + (Math.random() - 0.5) * swing * 0.2;
    }

    function drawGrid() {
        var grid = document.getElementById("grid");
        for (var i = 1; i < 6; ++i) {
            var line = document.createElementNS("http://www.w3.org/2000/svg", "line");
            line.setAttribute("x1", 0);
            line.setAttribute("x2", 776);
            line.setAttribute("y1", i * 50);
            line.setAttribute("y2", i * 50);
            grid.appendChild(line);
        }
    }

    function update() {
        ++tick;
        var temp = value(182, 12, 40);
        document.getElementById("temp").textContent = temp.toFixed(1);
        document.getElementById("pressure").textContent = value(1.25, 0.08, 25).toFixed(2);
        document.getElementById("flow").textContent = value(36, 4, 30).toFixed(1);
        document.getElementById("level").textContent = value(64, 6, 50).toFixed(0);
        document.getElementById("clock").textContent = new Date().toLocaleTimeString("zh-CN");

        history.push(temp);
        if (history.length > 60)
            history.shift();
        var points = history.map(function (t, i) {
            return (i * 776 / 59).toFixed(1) + "," + (300 - (t - 160) * 300 / 45).toFixed(1);
        });
        document.getElementById("trend-line").setAttribute("points", points.join(" "));

        var alarm = document.getElementById("alarm");
        var high = temp > 190;
        alarm.className = high ? "active" : "";
        alarm.textContent = high ? "报警: 锅炉温度过高 (" + temp.toFixed(1) + " °C > 190 °C)" : "报警: 无";
    }

    document.addEventListener("DOMContentLoaded", function () {
        drawGrid();
        for (var i = 0; i < 60; ++i)
            update();
        setInterval(update, 1000);
    });
})();
