// The box's web page over the CGI program: every request names its action with
// info_select_idx, followed by the action's parameters in their fixed order, all in
// the query string joined by ';'. Values travel as they stand, so ';' and '=' may
// not appear in them.
'use strict';

const CGI = 'cgi-bin/webconf.cgi';

function show(text) {
  document.getElementById('status').textContent = text;
}

// params: [name, value] pairs in the action's order.
async function ask(action, params = [], init = {}) {
  const parts = ['info_select_idx=' + action];
  for (const [name, value] of params) {
    if (/[;=]/.test(value)) throw new Error(name + ' may not contain ; or =');
    parts.push(name + '=' + value);
  }
  const response = await fetch(CGI + '?' + parts.join(';'), init);
  return response.text();
}

// The answer's final word: "OK", "Failed" or nothing.
function outcome(text) {
  return /OK$/.test(text) ? 'saved' : /Failed$/.test(text) ? 'failed' : 'unchanged';
}

async function loadNetwork() {
  const text = await ask(0);
  if (text === 'Failed') return show('Network settings are not available');
  const info = JSON.parse(text);
  const form = document.getElementById('network');
  const net = info.netinfo || {};
  form.ipv4_addr.value = net.ip || '';
  form.ipv4_mask.value = net.netmask || '';
  form.ipv4_gateway.value = net.gateway || '';
  form.ipv4_mac.value = net.mac || '';
  form.TX_ip.value = net.tx_ip || '';
  form.stream_chn.value = net.stream_id ?? 0;
  form.network_mod.value = String(info.network_mod);
  document.getElementById('devicetype').textContent = JSON.stringify(info.devicetype);
}

async function loadResolution() {
  const text = await ask(2);
  if (text !== 'Failed') document.getElementById('res').value = text;
}

async function loadVersion() {
  const text = await ask(4);
  const info = JSON.parse(text.replace(/Failed$/, ''));
  document.getElementById('version').textContent = info.system_info.dev_version;
}

function formParams(form, names) {
  return names.map((name) => [name, form[name].value.trim()]);
}

document.getElementById('network').addEventListener('submit', async (event) => {
  event.preventDefault();
  const params = formParams(event.target, ['ipv4_addr', 'ipv4_mask', 'ipv4_gateway',
    'ipv4_mac', 'TX_ip', 'stream_chn', 'network_mod']);
  show('Network settings ' + outcome(await ask(1, params)));
});

document.getElementById('resolution').addEventListener('submit', async (event) => {
  event.preventDefault();
  show('Resolution ' + outcome(await ask(3, formParams(event.target, ['Resolution']))));
});

document.getElementById('upgrade').addEventListener('submit', async (event) => {
  event.preventDefault();
  const file = event.target.file.files[0];
  const log = document.getElementById('upgrade-log');
  show('Uploading ' + file.name);
  const body = new FormData();
  body.append('file', file);
  if (outcome(await ask(6, [], { method: 'POST', body })) === 'failed') return show('Upload failed');
  show('Installing ' + file.name);
  const text = await ask(7, [['update_file_name', file.name]]);
  log.textContent = text;
  const result = text.match(/\{"upgrade_status":\{"status":"(\w+)"\}\}/);
  show(result && result[1] === 'OK' ? 'Installed; reboot to use it' : 'Install failed');
});

document.getElementById('reset').addEventListener('click', async () => {
  if (!confirm('Restore the default configuration?')) return;
  show('Default configuration ' + (outcome(await ask(5)) === 'saved' ? 'restored' : 'not restored'));
});

document.getElementById('reboot').addEventListener('click', async () => {
  if (!confirm('Reboot the box now?')) return;
  show(/^(OK|Failed)/.test(await ask(8)) ? 'Rebooting' : 'Reboot failed');
});

Promise.all([loadNetwork(), loadResolution(), loadVersion()])
  .catch((error) => show('Error: ' + error.message));
