// The hall: every panel on the plant's broker, live, over MQTT on a WebSocket, with no server of its own. Whatever a
// broker's client wrote (status, errors, replies, panel and group names) is shown as text (textContent), never as
// markup. A classic script after the MQTT library's (global mqtt): Mosquitto's http_dir sends no content type, and a
// module script needs one.
'use strict';
(() => {

const params = new URLSearchParams(location.search);
const root = params.get('root') || 'quvdesk';
const brokerUrl = params.get('broker') || `${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/mqtt`;
const knownStates = ['shown', 'waiting', 'recovering', 'starting', 'offline'];
const stateOrder = { waiting: 0, recovering: 1, starting: 2, offline: 3, shown: 4 };
const commandNames = { reload: 'reload', relogin: 're-login', screenshot: 'screenshot', message: 'message' };
const signedNote = 'takes signed commands only: read-only here (QuvDeskTool send --key)';

const panels = new Map(); // panel id -> { online, status, png, reply, tile, fields }
const sent = new Map(); // command id -> what the hall sent, for its replies
let client = null;
let renderQueued = false;
// A frame draws only the tiles whose panel changed since the last one, and sorts and filters again only when a
// panel came, went or changed what the order and the filter read: a hall of thousands of panels sends its retained
// messages in one burst, and drawing every tile for each of them would hold up the page for seconds.
const changed = new Set();
let orderChanged = true;
const collator = new Intl.Collator();
const sinceTexts = new Map(); // "since" -> its local time, which is slow to format

const $ = (id) => document.getElementById(id);
const text = (value) => (typeof value === 'string' ? value : '');

function randomId() {
    // crypto.randomUUID needs a secure context; a hall on the plant's network may be served over plain http.
    const bytes = crypto.getRandomValues(new Uint8Array(12));
    return 'hall-' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function panel(id) {
    if (!panels.has(id))
        panels.set(id, { online: '', status: null, png: '', reply: null, tile: null });
    return panels.get(id);
}

function stateOf(entry) {
    if (entry.online === '0')
        return 'offline';
    return text(entry.status && entry.status.state) || 'unknown';
}

function groupsOf(entry) {
    const groups = entry.status && entry.status.groups;
    return Array.isArray(groups) ? groups.filter((g) => typeof g === 'string') : [];
}

function signedOnly(entry) {
    return Boolean(entry.status && entry.status.signed_commands === true);
}

function readStatus(payload) {
    try {
        const status = JSON.parse(new TextDecoder().decode(payload));
        return status && typeof status === 'object' && !Array.isArray(status) ? status : null;
    } catch {
        return null;
    }
}

function sinceText(since) {
    const key = text(since);
    if (!sinceTexts.has(key)) {
        const at = new Date(key);
        sinceTexts.set(key, Number.isNaN(at.getTime()) ? null : { at: at.getTime(), local: at.toLocaleString() });
    }
    const known = sinceTexts.get(key);
    if (!known)
        return '';
    const minutes = Math.max(0, Math.round((Date.now() - known.at) / 60000));
    const span = minutes < 60 ? `${minutes} min` : minutes < 2880 ? `${Math.round(minutes / 60)} h`
                                                                   : `${Math.round(minutes / 1440)} days`;
    return `since ${known.local} (${span})`;
}

// What the filters and the sort order read of a panel.
function orderKey(entry) {
    return entry ? `${stateOf(entry)}\n${text(entry.status && entry.status.since)}\n${groupsOf(entry).join('\n')}` : '';
}

function onMessage(topic, payload) {
    if (!topic.startsWith(root + '/'))
        return;
    const levels = topic.slice(root.length + 1).split('/');
    if (levels.length !== 2 || !levels[0])
        return;
    const [id, leaf] = levels;
    const before = orderKey(panels.get(id));
    if (leaf === 'online') {
        panel(id).online = new TextDecoder().decode(payload.slice(0, 8));
    } else if (leaf === 'status') {
        if (payload.length === 0) {
            // A cleared status: the panel was taken off the broker.
            if (panels.delete(id)) {
                orderChanged = true;
                queueRender();
            }
            return;
        }
        panel(id).status = readStatus(payload);
    } else if (leaf === 'screenshot') {
        const entry = panel(id);
        if (entry.png)
            URL.revokeObjectURL(entry.png);
        entry.png = URL.createObjectURL(new Blob([payload], { type: 'image/png' }));
    } else if (leaf === 'reply') {
        const reply = readStatus(payload);
        const command = reply && sent.get(reply.id);
        if (!command || !panels.has(id))
            return; // another administrator's command
        panel(id).reply = { ok: reply.ok === true, text: `${commandNames[command.cmd]} (${command.to}): ` +
                                                         (reply.ok === true ? 'ok' : text(reply.error) || 'failed') };
    } else {
        return;
    }
    if (orderKey(panels.get(id)) !== before)
        orderChanged = true;
    changed.add(id);
    queueRender();
}

// Draws what changed at the next frame; every tile when all is true (the connection or the time changed).
function queueRender(all = false) {
    if (all) {
        for (const id of panels.keys())
            changed.add(id);
        orderChanged = true;
    }
    if (renderQueued)
        return;
    renderQueued = true;
    requestAnimationFrame(() => {
        renderQueued = false;
        render();
    });
}

function visibleIds() {
    const state = $('filter-state').value;
    const group = $('filter-group').value;
    const ids = [...panels.keys()].filter((id) => {
        const entry = panels.get(id);
        return (!state || stateOf(entry) === state) && (!group || groupsOf(entry).includes(group));
    });
    const sort = $('sort').value;
    const since = (id) => Date.parse(text(panels.get(id).status && panels.get(id).status.since)) || Infinity;
    ids.sort((a, b) => {
        if (sort === 'state') {
            const order = (id) => stateOrder[stateOf(panels.get(id))] ?? 5;
            return order(a) - order(b) || collator.compare(a, b);
        }
        if (sort === 'since')
            return since(a) - since(b) || collator.compare(a, b);
        return collator.compare(a, b);
    });
    return ids;
}

function makeTile(id) {
    const tile = $('tile').content.firstElementChild.cloneNode(true);
    tile.dataset.panel = id;
    tile.querySelector('.panel').textContent = id;
    return tile;
}

// Sets an element's text only when it differs, so that an unchanged tile costs the page no new layout.
function setText(element, value) {
    if (element.textContent !== value)
        element.textContent = value;
}

function updateTile(id, entry) {
    if (!entry.tile) {
        entry.tile = makeTile(id);
        const find = (selector) => entry.tile.querySelector(selector);
        entry.fields = { state: find('.state'), item: find('.item'), since: find('.since'), error: find('.error'),
                         groups: find('.groups'), thumbnail: find('.thumbnail'), note: find('.note'),
                         reply: find('.reply'), controls: [...entry.tile.querySelectorAll('.actions button, .actions input')] };
    }
    const { tile, fields } = entry;
    const status = entry.status || {};
    const state = stateOf(entry);
    const className = 'tile state-' + (knownStates.includes(state) ? state : 'unknown');
    if (tile.className !== className)
        tile.className = className;
    setText(fields.state, state);
    const item = status.item && typeof status.item === 'object' ? status.item : {};
    setText(fields.item, text(item.name) + (text(item.type) ? ` (${text(item.type)})` : ''));
    setText(fields.since, sinceText(status.since));
    setText(fields.error, text(status.error));
    const groups = groupsOf(entry);
    setText(fields.groups, groups.length ? 'groups: ' + groups.join(', ') : '');
    fields.thumbnail.hidden = !entry.png;
    if (entry.png && fields.thumbnail.src !== entry.png)
        fields.thumbnail.src = entry.png;
    // A command is no retained message: one for a panel that is offline would be lost.
    const readOnly = signedOnly(entry);
    const disabled = readOnly || state === 'offline' || !connected();
    for (const control of fields.controls)
        control.disabled = disabled;
    setText(fields.note, readOnly ? 'This panel ' + signedNote : '');
    setText(fields.reply, entry.reply ? entry.reply.text : '');
    fields.reply.classList.toggle('failed', Boolean(entry.reply && !entry.reply.ok));
}

function updateGroupChoices() {
    const select = $('filter-group');
    const groups = [...new Set([...panels.values()].flatMap(groupsOf))].sort();
    const shown = [...select.options].slice(1).map((o) => o.value);
    if (groups.join('\n') === shown.join('\n'))
        return;
    const chosen = select.value;
    select.length = 1;
    for (const group of groups)
        select.add(new Option(group, group)); // Option sets its text as text
    select.value = groups.includes(chosen) ? chosen : '';
}

// The group bar commands the group chosen in the filter, or every panel; read-only when one of them needs a signature.
function updateGroupBar() {
    const group = $('filter-group').value;
    $('group-target').textContent = group ? `Group ${group}` : 'Every panel';
    const members = [...panels.values()].filter((entry) => !group || groupsOf(entry).includes(group));
    const readOnly = members.some(signedOnly);
    for (const control of document.querySelectorAll('#group-bar button, #group-bar input'))
        control.disabled = readOnly || !connected();
    $('group-note').textContent = readOnly ? `A panel here ${signedNote}` : '';
}

function render() {
    updateGroupChoices();
    for (const id of changed) {
        if (panels.has(id))
            updateTile(id, panels.get(id));
    }
    changed.clear();
    if (orderChanged) {
        orderChanged = false;
        const container = $('tiles');
        const wanted = visibleIds().map((id) => {
            const entry = panels.get(id);
            if (!entry.tile)
                updateTile(id, entry);
            return entry.tile;
        });
        // Takes out the tiles no longer wanted, then moves only what is out of place, so that a field being typed in
        // keeps its focus; walking the siblings costs no search through the container's children.
        const keep = new Set(wanted);
        for (const tile of [...container.children]) {
            if (!keep.has(tile))
                tile.remove();
        }
        let next = container.firstElementChild;
        for (const tile of wanted) {
            if (tile === next)
                next = next.nextElementSibling;
            else
                container.insertBefore(tile, next);
        }
    }
    const counts = {};
    for (const entry of panels.values())
        counts[stateOf(entry)] = (counts[stateOf(entry)] || 0) + 1;
    $('counts').textContent = `${panels.size} panels: ` +
                              Object.entries(counts).map(([state, n]) => `${n} ${state}`).join(', ');
    updateGroupBar();
}

function connected() {
    return Boolean(client && client.connected);
}

function send(topic, to, cmd, input, panelIds) {
    const command = { cmd, id: randomId() };
    if (cmd === 'message') {
        command.text = input.value.trim();
        if (!command.text)
            return void input.focus();
    }
    sent.set(command.id, { cmd, to });
    client.publish(topic, JSON.stringify(command), { qos: 1 });
    if (cmd === 'message')
        input.value = '';
    for (const id of panelIds) {
        if (panels.has(id)) {
            panels.get(id).reply = { ok: true, text: `${commandNames[cmd]} (${to}): sent` };
            changed.add(id);
        }
    }
    queueRender();
}

function sendToGroup(cmd) {
    const group = $('filter-group').value;
    const topic = group ? `${root}/group/${group}/cmd` : `${root}/all/cmd`;
    const members = [...panels.keys()].filter((id) => !group || groupsOf(panels.get(id)).includes(group));
    send(topic, group ? `group ${group}` : 'every panel', cmd, $('group-message'), members);
}

function setConnection(state, words) {
    const span = $('connection');
    span.className = 'connection ' + state;
    span.textContent = words;
}

function connect(username, password) {
    if (client)
        client.end(true);
    const options = { clientId: randomId(), protocolVersion: 4, reconnectPeriod: 2000, connectTimeout: 10000 };
    if (username) {
        options.username = username;
        options.password = password;
    }
    setConnection('', `connecting to ${brokerUrl}…`);
    client = mqtt.connect(brokerUrl, options);
    client.on('connect', () => {
        $('login').hidden = true;
        setConnection('up', `connected to ${brokerUrl} (topics under ${root}/)`);
        client.subscribe([`${root}/+/online`, `${root}/+/status`, `${root}/+/reply`, `${root}/+/screenshot`],
                         { qos: 0 });
        queueRender(true);
    });
    client.on('message', onMessage);
    client.on('close', () => {
        setConnection('down', `no connection to ${brokerUrl}: retrying`);
        queueRender(true);
    });
    client.on('error', (error) => {
        // A refused login (bad user name or password, not authorised) is not retried: the form asks again.
        if (error && (error.code === 4 || error.code === 5)) {
            client.end(true);
            $('login').hidden = false;
            setConnection('down', `the broker refused the login: ${error.message}`);
        }
    });
}

$('login').addEventListener('submit', (event) => {
    event.preventDefault();
    connect($('user').value, $('password').value);
    $('password').value = '';
});
for (const id of ['filter-state', 'filter-group', 'sort']) {
    $(id).addEventListener('change', () => {
        orderChanged = true;
        render();
    });
}
// One listener for every tile's buttons: a hall of thousands of tiles is made faster without one on each.
$('tiles').addEventListener('click', (event) => {
    const button = event.target.closest('button[data-cmd]');
    const tile = button && button.closest('.tile');
    if (!tile || button.disabled)
        return;
    const id = tile.dataset.panel;
    send(`${root}/${id}/cmd`, id, button.dataset.cmd, tile.querySelector('input.message'), [id]);
});
for (const button of document.querySelectorAll('#group-bar button[data-cmd]'))
    button.addEventListener('click', () => sendToGroup(button.dataset.cmd));
setInterval(() => queueRender(true), 30000); // "since" keeps counting
$('user').value = params.get('user') || '';
if (params.get('user')) {
    $('login').hidden = false;
    setConnection('', 'log in to the broker');
} else {
    connect('', '');
}
})();
