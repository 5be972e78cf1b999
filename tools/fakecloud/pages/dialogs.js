// Each button opens one page dialog and shows what the dialog returned, also in window.dialogResult.
function showResult(text) {
    window.dialogResult = text;
    document.getElementById("result").textContent = text;
}

function runAlert() {
    alert("提示：这是一条消息");
    showResult("alert:done");
}

function runConfirm() {
    showResult("confirm:" + confirm("确定要继续吗？"));
}

function runPrompt() {
    showResult("prompt:" + JSON.stringify(prompt("请输入文字", "默认值")));
}
