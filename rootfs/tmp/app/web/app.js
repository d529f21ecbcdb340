// The box's web page over its CGI program. Every request names its action with
// info_select_idx; an action's parameters follow in its fixed order in the query
// string, joined by ';' and taken as they stand. Values are checked by the box
// itself before they are stored (action 12 answers why a value would be refused),
// so the page states no rule of its own. Everything shown comes from the box and
// goes into the page as text, never as markup. Changes go as POST requests (the
// box refuses changes that pages of other sites send), and the page shows itself
// only at the top of its window, never inside another site's frame.
'use strict';

const framed = window.top !== window.self;
if (!framed) document.documentElement.classList.add('unframed');

const CGI = 'cgi-bin/webconf.cgi';
const ACTION = {
  getNetwork: 0, setNetwork: 1, getRes: 2, setRes: 3, systemInfo: 4, reset: 5,
  upload: 6, install: 7, reboot: 8, status: 10, setPassword: 11, check: 12,
};
const NETWORK_FIELDS = ['ipv4_addr', 'ipv4_mask', 'ipv4_gateway', 'ipv4_mac', 'TX_ip', 'stream_chn',
  'network_mod'];
const STATUS_EVERY_MS = 3000;
// Refreshes without an answer before the status is shown as last seen.
const STALE_AFTER = 2;
const ASK_WITHIN_MS = 8000;
// A busy box is asked again this many times, this far apart.
const BUSY_TRIES = 6;
const BUSY_PAUSE_MS = 500;
const REBOOT_WITHIN_MS = 180000;

const $ = (id) => document.getElementById(id);

function setText(id, text, kind) {
  const element = $(id);
  element.textContent = text;
  if (kind !== undefined) element.className = element.className.replace(/\b(ok|bad)\b/g, '').trim()
    + (kind ? ' ' + kind : '');
}

function banner(text, bad) {
  const element = $('banner');
  element.hidden = !text;
  element.textContent = text || '';
  element.classList.toggle('bad', !!bad);
}

// A failure in words: what went wrong between the page and the box.
class BoxError extends Error {}

// The answer's text for an action. init: fetch options; params: [name, value]
// pairs for the query string, in the action's order. A box busy with other
// requests has done nothing with this one, so it is asked again after a pause.
async function ask(action, params = [], init = {}, within = ASK_WITHIN_MS) {
  for (let tries = 1; ; tries++) {
    const text = await askOnce(action, params, init, within);
    if (!busyAnswer(text)) return text;
    if (tries === BUSY_TRIES) throw new BoxError('the box is busy with other requests');
    await new Promise((done) => setTimeout(done, BUSY_PAUSE_MS));
  }
}

// An action that changes the box, sent as POST.
function tell(action, params = [], within = ASK_WITHIN_MS) {
  return ask(action, params, { method: 'POST' }, within);
}

function busyAnswer(text) {
  return /^busy:/.test(text);
}

async function askOnce(action, params, init, within) {
  const query = ['info_select_idx=' + action].concat(params.map(([n, v]) => n + '=' + v)).join(';');
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), within);
  let response;
  try {
    response = await fetch(CGI + '?' + query, Object.assign({ signal: controller.signal, cache: 'no-store' }, init));
    const text = await response.text();
    if (!response.ok) throw new BoxError(httpWords(response.status));
    return text;
  } catch (error) {
    if (error instanceof BoxError) throw error;
    if (error.name === 'AbortError') throw new BoxError('the box did not answer within ' + within / 1000 + ' s');
    throw new BoxError('the box cannot be reached (' + error.message + ')');
  } finally {
    clearTimeout(timer);
  }
}

function httpWords(code) {
  if (code === 401) return 'the box asks for its web password: reload the page and sign in as admin';
  return 'the box\'s web server answered HTTP ' + code;
}

// A JSON answer of the box; what went wrong in words when it is none.
function parsed(text, what) {
  try {
    return JSON.parse(text);
  } catch (error) {
    throw new BoxError('the box sent ' + what + ' the page cannot read');
  }
}

// An action's final word: "OK", "Failed" or "" (the action printed its own answer).
function finalWord(text) {
  return /OK$/.test(text) ? 'OK' : /Failed$/.test(text) ? 'Failed' : '';
}

// The box's reason before a final "Failed" ("" when it gave none), without the
// copy of the type line that an upload's answer starts with.
function reasonOf(text) {
  return text.replace(/^Content-type: [^\r\n]*\r?\n\r?\n/, '').replace(/\s*Failed$/, '').trim();
}

function bodyOf(fields) {
  const body = new URLSearchParams();
  for (const [name, value] of fields) body.append(name, value);
  return body;
}

// ---- Status -------------------------------------------------------------------

// The box's last answer on its time since boot, and when it came.
let lastSeen = null;
// Whether the box asks for a web password, as last seen or set from this page.
let passwordSet = false;
// Set once the defaults are restored from this page, until the next boot.
let defaultsRestored = false;

function duration(seconds) {
  const d = Math.floor(seconds / 86400), h = Math.floor(seconds / 3600) % 24;
  const m = Math.floor(seconds / 60) % 60, s = seconds % 60;
  if (d > 0) return d + ' d ' + h + ' h';
  if (h > 0) return h + ' h ' + m + ' min';
  return m > 0 ? m + ' min ' + s + ' s' : s + ' s';
}

// The status values as last seen, marked so, while the box does not answer; seenAt:
// when the values came, null when none ever did.
function showStale(seenAt) {
  const when = seenAt === null ? '' : new Date(seenAt).toLocaleTimeString();
  for (const value of document.querySelectorAll('#status-view dd')) {
    if (value.dataset.seen === undefined) value.dataset.seen = value.textContent;
    value.classList.remove('live', 'idle');
    value.classList.add('stale');
    value.textContent = value.dataset.seen + (seenAt === null ? '' : ' (last seen ' + when + ')');
  }
  $('st-picture').textContent = seenAt === null ? 'the box is not answering'
    : 'the box is not answering; at ' + when + ' it sent: ' + $('st-picture').dataset.seen;
}

function showFresh() {
  for (const value of document.querySelectorAll('#status-view dd')) {
    if (value.dataset.seen !== undefined && value.id === 'st-type') value.textContent = value.dataset.seen;
    delete value.dataset.seen;
    value.classList.remove('stale');
  }
}

// When the box could not boot with its stored network settings: what it booted
// with instead, why, and the stored value to mend in the settings below.
function showBootedWith(booted) {
  const element = $('st-booted');
  const other = !!booted && booted.settings !== 'stored';
  element.hidden = !other;
  if (!other) return;
  const what = {
    factory_network: 'the factory network settings',
    factory_file: 'the factory configuration',
    none: 'the network it had (neither the stored nor the factory settings could be applied)',
  }[booted.settings] || String(booted.settings);
  element.textContent = 'This box booted with ' + what + ', not with its stored settings: ' + booted.why + '.'
    + (booted.member ? ' Stored ' + booted.member + ': ' + booted.value + '; mend it below and reboot.' : '');
}

function showStatus(st) {
  showFresh();
  showBootedWith(st.booted_with);
  const picture = $('st-picture');
  const pictures = {
    live: 'live picture', no_signal: 'no-signal picture (no source)',
    unsupported: 'unsupported-signal picture (the source\'s format is not supported)',
    none: 'nothing (the streaming application is not running)',
  };
  let text = pictures[st.picture] || 'unknown (' + String(st.picture) + ')';
  if (st.picture === 'live' && st.width) {
    text += ', ' + st.width + '\u00d7' + st.height + (st.fps >= 0 ? ' at ' + st.fps + ' pictures/s' : '');
  }
  picture.textContent = text;
  picture.className = st.picture === 'live' ? 'live' : 'idle';
  const source = st.picture === 'live' || st.picture === 'unsupported';
  setText('st-source', source && st.source_width > 0
    ? st.source_width + '\u00d7' + st.source_height : 'none connected');
  setText('st-hdcp', st.picture !== 'live' ? 'no source' : st.hdcp === 1 ? 'active' : 'not active');
  setText('st-rate', st.kbps >= 0 ? (st.kbps / 1000).toFixed(1) + ' Mbit/s'
    : st.picture === 'live' ? 'not measured yet' : 'only measured for the live picture');
  const players = Array.isArray(st.players) ? st.players : [];
  setText('st-players', players.length ? players.length + ': ' + players.join(', ') : 'none');
  setText('st-link', (st.long_distance ? 'long-distance link (10 Mbit/s)' : 'normal link (100 Mbit/s)')
    + ', network mode ' + st.network_mode + ' (reset button: short press 150, long press 200)');
  setText('st-version', String(st.dev_version));
  setText('st-uptime', duration(Number(st.uptime) || 0));
  showAccess(!!st.web_password);
  setText('st-updated', 'Updated ' + new Date().toLocaleTimeString(), '');
}

async function readStatus() {
  const text = await ask(ACTION.status, [], {}, 4000);
  if (finalWord(text) === 'Failed') throw new BoxError('the box could not report its state');
  const st = parsed(text, 'a state').status;
  if (!st || typeof st !== 'object') throw new BoxError('the box sent a state the page cannot read');
  return st;
}

let rebooting = false;
// Refreshes in a row without an answer, and when the values shown came.
let misses = 0;
let shownAt = null;

function statusSeen(st) {
  misses = 0;
  shownAt = Date.now();
  showStatus(st);
}

// No answer: said at once, and the values shown become last seen at the second.
function statusMissed(error) {
  misses++;
  // A browser that asks for the password holds the request until it is given.
  const hint = passwordSet && !/password/.test(error.message)
    ? ' (a web password is set: if the browser does not ask for it, reload the page)' : '';
  setText('st-updated', 'No state: ' + error.message + hint + '. Trying again.', 'bad');
  if (misses === STALE_AFTER) showStale(shownAt);
  return hint;
}

// The status every few seconds, for as long as the page is open. While a reboot
// is followed, that loop asks instead.
async function refreshStatus() {
  if (!rebooting) {
    try {
      const st = await readStatus();
      statusSeen(st);
      lastSeen = { uptime: st.uptime, at: Date.now() };
      if ($('banner').classList.contains('bad')) banner('');
    } catch (error) {
      const hint = statusMissed(error);
      banner('The box does not answer: ' + error.message + hint + '.', true);
    }
  }
  setTimeout(refreshStatus, STATUS_EVERY_MS);
}

// ---- Settings -----------------------------------------------------------------

function clearReasons(form) {
  for (const input of form.querySelectorAll('input, select')) {
    input.removeAttribute('aria-invalid');
    const reason = $('r-' + input.name);
    if (reason) reason.textContent = '';
  }
}

function showReason(name, text) {
  const input = document.querySelector('[name="' + name + '"]');
  if (input) input.setAttribute('aria-invalid', 'true');
  setText('r-' + name, text);
}

// The box's reasons for values it would refuse, by parameter name; {} when all
// would be stored.
async function refusals(fields) {
  const text = await ask(ACTION.check, [], { method: 'POST', body: bodyOf(fields) });
  const refused = parsed(text, 'a check').refused;
  if (!refused || typeof refused !== 'object') throw new BoxError('the box cannot check the values');
  return refused;
}

// Checks fields with the box and shows its reasons beside the inputs (shownAs:
// the input of a parameter named otherwise); whether all may be sent.
async function checked(form, fields, shownAs = {}) {
  clearReasons(form);
  const refused = await refusals(fields);
  for (const name of Object.keys(refused)) showReason(shownAs[name] || name, refused[name]);
  return Object.keys(refused).length === 0;
}

// After a restore, a save writes the settings from before it back over the
// defaults; the user says whether that is meant.
function saveAfterRestoreMeant() {
  return !defaultsRestored || confirm('The defaults were restored and wait for the next boot. Saving now '
    + 'writes the settings from before the restore back over them, with this change. Save anyway?');
}

function savedWords(text) {
  const word = finalWord(text);
  if (word === 'OK') return ['Saved; applied at the next boot.', 'ok'];
  if (word === 'Failed') return ['Not saved: ' + (reasonOf(text) || 'the box answered "Failed"') + '.', 'bad'];
  return ['The box reported nothing to save.', ''];
}

async function loadNetwork() {
  const text = await ask(ACTION.getNetwork);
  if (finalWord(text) === 'Failed') throw new BoxError('the box has no network settings to show');
  const info = parsed(text, 'network settings');
  const net = info.netinfo || {};
  setText('st-type', info.devicetype === undefined ? '-' : String(info.devicetype));
  const form = $('network');
  const values = [net.ip, net.netmask, net.gateway, net.mac, net.tx_ip, net.stream_id, info.network_mod];
  NETWORK_FIELDS.forEach((name, i) => { form[name].value = values[i] === undefined ? '' : String(values[i]); });
}

async function loadResolution() {
  const text = await ask(ACTION.getRes);
  if (finalWord(text) === 'Failed') throw new BoxError('the box has no resolution code to show');
  $('f-res').value = text;
}

// Runs work with the form's controls disabled; failures are shown in words.
async function busy(form, resultId, work) {
  const controls = form.querySelectorAll('button, input, select');
  controls.forEach((c) => { c.disabled = true; });
  try {
    await work();
  } catch (error) {
    setText(resultId, 'Failed: ' + error.message + '.', 'bad');
  } finally {
    controls.forEach((c) => { c.disabled = false; });
  }
}

$('network').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target;
  const fields = NETWORK_FIELDS.map((name) => [name, form[name].value.trim()]);
  if (!saveAfterRestoreMeant()) return;
  busy(form, 'network-result', async () => {
    setText('network-result', 'Checking\u2026', '');
    if (!await checked(form, fields)) {
      setText('network-result', 'Not sent: the box would refuse the values marked.', 'bad');
      return;
    }
    setText('network-result', 'Saving\u2026', '');
    setText('network-result', ...savedWords(await tell(ACTION.setNetwork, fields)));
  });
});

$('resolution').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target;
  const fields = [['Resolution', form.Resolution.value.trim()]];
  if (!saveAfterRestoreMeant()) return;
  busy(form, 'resolution-result', async () => {
    if (!await checked(form, fields)) {
      setText('resolution-result', 'Not sent: the box would refuse this code.', 'bad');
      return;
    }
    setText('resolution-result', ...savedWords(await tell(ACTION.setRes, fields)));
  });
});

// ---- Upgrade ------------------------------------------------------------------

function megabytes(bytes) {
  return (bytes / 1048576).toFixed(1) + ' MB';
}

// Sends the package (action 6) and shows the bytes sent; resolves with the answer.
function upload(file) {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open('POST', CGI + '?info_select_idx=' + ACTION.upload);
    request.upload.onprogress = (event) => {
      const total = event.lengthComputable ? event.total : file.size;
      const percent = total ? Math.floor(event.loaded * 100 / total) : 0;
      $('upgrade-bar').value = percent;
      setText('upgrade-bytes', megabytes(event.loaded) + ' of ' + megabytes(total) + ' (' + percent + ' %)');
    };
    request.onload = () => {
      if (request.status !== 200) reject(new BoxError(httpWords(request.status)));
      else if (busyAnswer(request.responseText)) reject(new BoxError('the box is busy with other requests; try again'));
      else resolve(request.responseText);
    };
    request.onerror = () => reject(new BoxError('the connection to the box broke off during the upload'));
    request.ontimeout = () => reject(new BoxError('the upload took longer than 10 minutes'));
    request.timeout = 600000;
    const body = new FormData();
    body.append('file', file);
    request.send(body);
  });
}

$('upgrade').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target;
  const file = form.file.files[0];
  $('upgrade-reboot').hidden = true;
  if (!file) {
    clearReasons(form);
    showReason('file', 'choose a package first');
    return;
  }
  busy(form, 'upgrade-result', async () => {
    // The verdict on the package before is gone as soon as this one is sent.
    setText('upgrade-result', 'Checking the name ' + file.name + '\u2026', '');
    const asFile = { update_file_name: 'file', update_file_size: 'file' };
    if (!await checked(form, [['update_file_name', file.name], ['update_file_size', String(file.size)]], asFile)) {
      setText('upgrade-result', 'Not sent: the box would refuse this package.', 'bad');
      return;
    }
    $('upgrade-progress').hidden = false;
    $('upgrade-log').hidden = true;
    setText('upgrade-result', 'Uploading ' + file.name + '\u2026', '');
    const sent = await upload(file);
    if (finalWord(sent) === 'Failed') throw new BoxError(reasonOf(sent) || 'the box could not store the package');
    setText('upgrade-result', 'Installing ' + file.name + '\u2026', '');
    const text = await tell(ACTION.install, [['update_file_name', file.name]], 300000);
    const result = text.match(/\{"upgrade_status":\{"status":"(\w+)"\}\}/);
    const log = $('upgrade-log');
    log.textContent = result ? text.slice(0, result.index) : text;
    log.hidden = false;
    if (result && result[1] === 'OK') {
      setText('upgrade-result', 'Installed. Status: OK.', 'ok');
      $('upgrade-reboot').hidden = false;
      refreshOnce();
    } else {
      setText('upgrade-result', 'Install failed. Status: ' + (result ? result[1] : 'no answer (' + finalWord(text) + ')') + '.', 'bad');
    }
  });
});

async function refreshOnce() {
  try { statusSeen(await readStatus()); } catch (error) { /* the next refresh says it */ }
}

// ---- Device -------------------------------------------------------------------

$('reset').addEventListener('click', () => {
  if (!confirm('Restore the default configuration?\n\nThe defaults take effect at the next boot. '
    + 'Saving any setting before that boot writes the current settings back over them. '
    + 'The web password is removed now.')) return;
  busy($('device-view'), 'device-result', async () => {
    const word = finalWord(await tell(ACTION.reset));
    defaultsRestored = defaultsRestored || word === 'OK';
    setText('device-result', word === 'OK'
      ? 'Defaults restored. Reboot now to use them, without saving any setting first.'
      : 'Not restored: the box answered "Failed" (no default configuration?).', word === 'OK' ? 'ok' : 'bad');
  });
});

// Whether a box answers at address at all (a page of another address may not read
// the answer, only see that there is one).
async function answersAt(address) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 3000);
  try {
    await fetch('http://' + address + '/', { mode: 'no-cors', cache: 'no-store', signal: controller.signal });
    return true;
  } catch (error) {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

// Whether the state st comes from a boot after started: the box has been up for
// less time than it would be without one (its last answer's uptime plus the time
// since, less the rounding of whole seconds), or, with no answer seen before, for
// less time than since started.
function bootedSince(started, st) {
  const now = Date.now();
  if (lastSeen === null) return st.uptime + 1 <= (now - started) / 1000;
  return st.uptime < lastSeen.uptime + (now - lastSeen.at) / 1000 - 1.5;
}

async function reboot() {
  let question = 'Reboot the box now? The picture stops until it is back.';
  let elsewhere = null;
  try {
    const st = await readStatus();
    lastSeen = { uptime: st.uptime, at: Date.now() };
    // The address it boots with, when it is not the one of this page.
    if (st.boot_ip && st.boot_ip !== location.hostname) {
      elsewhere = st.boot_ip;
      question += '\n\nThe box comes back at its new address ' + elsewhere + '; this page follows it there.';
    }
    if (st.unsaved) {
      question += defaultsRestored
        ? '\n\nCareful: a change waits to be saved (such as the version of an installed package). The '
          + 'reboot saves it, and with it the settings from before the restore: the defaults are lost.'
        : '\n\nA change waiting to be saved (such as the version of an installed package) is saved first.';
    }
  } catch (error) {
    // The box may not answer: the reboot is asked for all the same.
  }
  if (!confirm(question)) return;
  rebooting = true;
  const started = Date.now();
  const waitingWords = 'The box is rebooting' + (elsewhere ? ' (to come back at ' + elsewhere + ')' : '') + '\u2026';
  banner(waitingWords);
  let word = '';
  try {
    word = finalWord(await tell(ACTION.reboot, [], 5000));
  } catch (error) {
    // A box that reboots at once may never finish its answer.
  }
  setText('device-result', word === 'OK' ? 'Saved the waiting changes; rebooting.'
    : 'No changes were waiting to be saved; rebooting.', '');
  for (;;) {
    await new Promise((done) => setTimeout(done, 2000));
    const waited = Math.round((Date.now() - started) / 1000);
    try {
      const st = await readStatus();
      statusSeen(st);
      if (bootedSince(started, st)) {
        rebooting = false;
        defaultsRestored = false;
        banner('The box is back (after ' + waited + ' s).');
        setText('device-result', 'Rebooted.', 'ok');
        lastSeen = { uptime: st.uptime, at: Date.now() };
        loadSettings();
        return;
      }
      banner(waitingWords + ' (' + waited + ' s)');
    } catch (error) {
      statusMissed(error);
      banner(waitingWords + ' waiting for it (' + waited + ' s).');
    }
    if (elsewhere && await answersAt(elsewhere)) {
      banner('The box is back at its new address ' + elsewhere + '; opening the page there\u2026');
      location.assign('http://' + elsewhere + '/#rebooted');
      return;
    }
    if (Date.now() - started > REBOOT_WITHIN_MS) {
      rebooting = false;
      banner('The box has not come back after ' + REBOOT_WITHIN_MS / 60000 + ' minutes. '
        + 'Check its power and its network cable, then reload this page.', true);
      return;
    }
  }
}

// The box copies its debug logs into the web tree when asked for its version
// (action 4): a log link asks first, so it opens the log as it stands now.
for (const link of document.querySelectorAll('a.log')) {
  link.addEventListener('click', async (event) => {
    event.preventDefault();
    try {
      await ask(ACTION.systemInfo);
      const opened = window.open(link.href, '_blank');
      if (opened) opened.opener = null;
      else location.assign(link.href);
    } catch (error) {
      setText('device-result', 'No log: ' + error.message + '.', 'bad');
    }
  });
}

$('reboot').addEventListener('click', reboot);
$('reboot-after-upgrade').addEventListener('click', reboot);

// ---- Access -------------------------------------------------------------------

function showAccess(set) {
  passwordSet = set;
  setText('access-state', set
    ? 'A web password is set: the box asks for it.' : 'No web password: anyone on this network may use the page.');
}

async function setPassword(password) {
  const text = await ask(ACTION.setPassword, [], { method: 'POST', body: bodyOf([['web_password', password]]) });
  if (finalWord(text) !== 'OK') throw new BoxError(text.replace(/\s*Failed$/, '') || 'the box refused it');
}

$('access').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target;
  clearReasons(form);
  const password = $('f-pw').value;
  if (password === '') { showReason('web_password', 'type the new password'); return; }
  if (password !== $('f-pw2').value) { setText('r-repeat', 'the two passwords differ'); return; }
  busy(form, 'access-result', async () => {
    await setPassword(password);
    showAccess(true);
    form.reset();
    setText('access-result', 'Password set. The browser will ask for it (user name admin).', 'ok');
  });
});

$('password-off').addEventListener('click', () => {
  if (!confirm('Remove the web password? Anyone on this network may then use the page.')) return;
  busy($('access'), 'access-result', async () => {
    await setPassword('');
    showAccess(false);
    setText('access-result', 'Password removed.', 'ok');
  });
});

// ---- Start --------------------------------------------------------------------

function loadSettings() {
  for (const [load, resultId] of [[loadNetwork, 'network-result'], [loadResolution, 'resolution-result']]) {
    load().catch((error) => setText(resultId, 'Cannot show the settings: ' + error.message + '.', 'bad'));
  }
}

if (location.hash === '#rebooted') {
  banner('The box is back after its reboot, at its new address ' + location.host + '.');
  history.replaceState(null, '', location.pathname);
}
const sdp = new URL('/main_stream.sdp', location.href).href;
const rtsp = 'rtsp://' + location.hostname + '/main_stream';
$('sdp-link').href = sdp;
$('ffplay-line').textContent = 'ffplay ' + rtsp;
$('gst-line').textContent = 'gst-launch-1.0 playbin uri=' + rtsp;
$('mpv-line').textContent = 'mpv ' + rtsp;
$('sdp-line').textContent = 'ffplay ' + sdp;
// Inside another site's frame the page stays hidden and asks nothing.
if (!framed) {
  loadSettings();
  refreshStatus();
}
