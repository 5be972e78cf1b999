// Page side of the bridge, run in every frame at document creation: Cef1Ext.JSRet(value) turns the value into
// text as the desktop extension did (JSON for objects, else concatenation with "") and hands it to the window.
(function () {
    var log = console.log.bind(console); // taken now: the page may replace console.log later
    function Cef1JSRet(x) {
        log("\u0001Cef1JSRet\u0001" + x);
    }
    var ext = window.Cef1Ext;
    if (!ext) ext = {};
    ext.JSRet = function (a) {
        var x;
        if (typeof (a) == "object") x = JSON.stringify(a);
        else x = a + "";
        Cef1JSRet(x);
    };
    window.Cef1Ext = ext;
    // The engine reports only the main frame's load end; frames report theirs here.
    if (window !== window.top)
        window.addEventListener("load", function () { log("\u0001LoadEnd\u0001"); });
})();
